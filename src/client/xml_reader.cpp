/*
 * Runs expat over a response body and forwards element starts, ends and text to an XmlEvents;
 * XMLDelegate is the receiver for the data service's answers. A Context given to expat as user
 * data links the C callbacks to both the receiver and the parser, so a throwing receiver can stop
 * the parse. XMLDelegate keeps a stack of open element names plus the current text. It files that
 * text by the element's direct parent when the element ends.
 */
#include "client/xml_reader.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "core/text.h"

namespace vok {

namespace {

struct FreeParser {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};
using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeParser>;

struct Context {
  XmlEvents* delegate;
  XML_Parser parser;
  bool inCdata = false;
};

// Handlers are called from C: nothing may be thrown through them.
template <class Fn>
void guarded(void* data, Fn fn) {
  auto* ctx = static_cast<Context*>(data);
  try {
    fn(*ctx);
  } catch (...) {
    // Stopping makes XML_Parse return an error, so walkXml returns and what was delivered before
    // is kept.
    XML_StopParser(ctx->parser, XML_FALSE);
  }
}

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  guarded(data, [&](Context& ctx) { ctx.delegate->startElement(name); });
}

void XMLCALL onEnd(void* data, const XML_Char* name) {
  guarded(data, [&](Context& ctx) { ctx.delegate->endElement(name); });
}

void XMLCALL onText(void* data, const XML_Char* s, int len) {
  guarded(data, [&](Context& ctx) {
    // CDATA sections contribute nothing, like comments and processing instructions.
    if (!ctx.inCdata) ctx.delegate->characters(std::string_view(s, static_cast<std::size_t>(len)));
  });
}

void XMLCALL onCdataStart(void* data) { static_cast<Context*>(data)->inCdata = true; }
void XMLCALL onCdataEnd(void* data) { static_cast<Context*>(data)->inCdata = false; }

}  // namespace

void XMLDelegate::parse(std::string_view body) { walkXml(body, *this); }

void walkXml(std::string_view body, XmlEvents& events) {
  Parser parser(XML_ParserCreate(nullptr));
  if (!parser) return;
  XML_Parser p = parser.get();
  // No external entity handler is set, so external entities are never loaded; expat's
  // amplification limits end an entity-expansion bomb with an error.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  Context ctx{&events, p};
  XML_SetUserData(p, &ctx);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetCdataSectionHandler(p, onCdataStart, onCdataEnd);

  constexpr std::size_t kChunk = std::size_t{1} << 20;  // XML_Parse takes an int length
  do {
    std::size_t n = std::min(kChunk, body.size());
    // Only the last chunk is marked final; an empty body still makes one call, marked final, with
    // no bytes.
    bool last = n == body.size();
    const char* bytes = body.empty() ? "" : body.data();
    if (XML_Parse(p, bytes, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) return;
    body.remove_prefix(n);
  } while (!body.empty());
}

void XMLDelegate::startElement(std::string_view name) {
  stack_.emplace_back(name);
  text_.clear();
}

void XMLDelegate::characters(std::string_view data) { text_.append(data); }

void XMLDelegate::endElement(std::string_view name) {
  // The ending element is still on top, so its parent is second from the top: <Session><Key> abc
  // </Key></Session> sets sessionKey to "abc".
  std::string_view parent = stack_.size() >= 2 ? std::string_view(stack_[stack_.size() - 2]) : std::string_view();
  if (parent == "Session") {
    if (name == "Key") {
      sessionKey = std::string(trimWhitespace(text_));
    } else if (name == "Error") {
      sessionError = std::string(trimWhitespace(text_));
    }
  } else if (parent == "Callsign") {
    // Unlike the session fields, this text is kept untrimmed, and names are compared in full,
    // prefix included.
    callsign.emplace_back(std::string(name), text_);
  }
  if (!stack_.empty()) stack_.pop_back();
  text_.clear();
}

}  // namespace vok

#pragma once
// Reads the three things the client needs out of a service answer: the session key, the
// session error and the Callsign element's children as (name, text) pairs.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/failure.h"

namespace vok {

// The parser's events, for a reader of another answer's shape.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  virtual void startElement(std::string_view name) = 0;
  virtual void characters(std::string_view data) = 0;
  virtual void endElement(std::string_view name) = 0;
};

// Walks body once, as XMLDelegate::parse does (no DTD fetched, entity expansion bounded);
// a body that is not XML stops the walk where the parser stopped.
void walkXml(std::string_view body, XmlEvents& events);

class XMLDelegate : public XmlEvents {
 public:
  std::optional<std::string> sessionKey;    // trimmed text of the last Key directly in Session
  std::optional<std::string> sessionError;  // trimmed text of the last Error directly in Session
  Pairs callsign;                           // every element ending directly in a Callsign

  // Walks the body once. A body that is not XML, is empty or breaks off leaves what was
  // gathered before the parser stopped. No DTD is fetched and entity expansion is bounded.
  void parse(std::string_view body);

  // The parser's events.
  void startElement(std::string_view name) override;
  void characters(std::string_view data) override;
  void endElement(std::string_view name) override;

 private:
  std::vector<std::string> stack_;
  std::string text_;
};

}  // namespace vok

/*
 * Splits an ADIF log into items: an optional header closed by <EOH>, then records closed by <EOR>,
 * with a broken stretch cut as one malformed item up to the next <EOR>. Reader pulls bytes from
 * source_ into buffer_, and next asks cutHeader once, then cutRecord, for the item at the front of
 * the unread bytes. A nullopt answer means the item may go on past the buffer, so fill reads more
 * and the same item is cut again from its start. readTag reads each tag, and dataEnd finds each
 * field's data, whose length may count bytes or UTF-8 characters.
 */
#include "adi/adi_reader.h"

#include <algorithm>

#include "plain/plain_text.h"
#include "terminal/utf8.h"

namespace vok::adi {

namespace {

// Longer than any field name and TYPE: a "<" this far from its ">" opens no tag.
constexpr std::size_t kMaxTagBytes = 256;
// Nine digits keep a length below 10^9, so the digit loop in readTag cannot overflow.
constexpr std::size_t kMaxLengthDigits = 9;
// The smallest read: fill reads more when the pending item already holds more.
constexpr std::size_t kReadChunk = 64 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

using plain::upper;

// A view that is too short fails the size test: "<EO" at the buffer's end is no match.
bool equalsUpper(std::string_view text, std::string_view upperWord) {
  return text.size() == upperWord.size() &&
         std::equal(text.begin(), text.end(), upperWord.begin(),
                    [](char a, char b) { return upper(a) == b; });
}

// Returns the offset of the "<" of the first case-insensitive "<EOR>" at or after from, or npos.
std::size_t findEor(std::string_view buffer, std::size_t from) {
  for (std::size_t lt = buffer.find('<', from); lt != std::string_view::npos;
       lt = buffer.find('<', lt + 1)) {
    if (equalsUpper(buffer.substr(lt, 5), "<EOR>")) return lt;
  }
  return std::string_view::npos;
}

// field is "<NAME:LEN>" or "<NAME:LEN:TYPE>"; bare is "<NAME>"; broken carries problem; needMore
// means the buffer ends inside the tag while more bytes may come.
struct Tag {
  enum class Kind { field, bare, broken, needMore } kind = Kind::broken;
  std::size_t nameBegin = 0, nameEnd = 0, typeBegin = 0, typeEnd = 0, end = 0;
  std::size_t length = 0;
  const char* problem = "";
};

Tag broken(const char* problem) {
  Tag tag;
  tag.problem = problem;
  return tag;
}

Tag needMore() {
  Tag tag;
  tag.kind = Tag::Kind::needMore;
  return tag;
}

// Reads the tag whose "<" is at lt.
Tag readTag(std::string_view b, std::size_t lt, bool atEnd) {
  const char* const neverCloses = "a tag that never closes";
  const std::size_t limit = std::min(b.size(), lt + kMaxTagBytes);
  // True only when the scan stopped at the buffer's end rather than at the 256-byte limit, and the
  // log is not over.
  auto stop = [&](std::size_t i) { return i == limit && limit == b.size() && !atEnd; };
  Tag tag;
  std::size_t i = lt + 1;
  tag.nameBegin = i;
  while (i < limit && b[i] != ':' && b[i] != '>' && b[i] != '<') ++i;
  if (stop(i)) return needMore();
  // Reaching limit here means 256 bytes without a ">", or the log ending inside the tag.
  if (i == limit || b[i] == '<') return broken(neverCloses);
  tag.nameEnd = i;
  if (tag.nameEnd == tag.nameBegin) return broken("a tag without a name");
  if (b[i] == '>') {
    tag.kind = Tag::Kind::bare;
    tag.end = i + 1;
    return tag;
  }
  std::size_t j = ++i;
  while (j < limit && b[j] >= '0' && b[j] <= '9') ++j;
  if (stop(j)) return needMore();
  // Rejects no digits, more than nine digits, or digits that run to the limit, as in "<CALL:>".
  if (j == i || j - i > kMaxLengthDigits || j == limit) return broken("an unreadable field length");
  for (std::size_t k = i; k < j; ++k) tag.length = tag.length * 10 + static_cast<std::size_t>(b[k] - '0');
  // A second colon opens the type, e.g. "<QSO_DATE:8:D>" gives the type "D".
  if (b[j] == ':') {
    tag.typeBegin = ++j;
    while (j < limit && b[j] != '>' && b[j] != '<') ++j;
    if (stop(j)) return needMore();
    if (j == limit || b[j] == '<') return broken(neverCloses);
    tag.typeEnd = j;
  }
  // Anything else after the digits, as in "<CALL:5x>", is broken.
  if (b[j] != '>') return broken(neverCloses);
  tag.kind = Tag::Kind::field;
  tag.end = j + 1;
  return tag;
}

enum class Data { ok, needMore, pastEnd };

// Where the data of a field ends. The format counts bytes, and so do most programs; some
// count the characters of UTF-8 data. When the two ends differ, the one followed by what
// can follow a field ("<", white space, the end of the log) wins, bytes when both are.
Data dataEnd(std::string_view b, std::size_t begin, std::size_t length, bool atEnd,
             std::size_t& end, bool& characters) {
  characters = false;
  const std::size_t byteEnd = begin + length;
  // Compared this way round, begin + length is never computed past the buffer.
  if (length > b.size() - begin) return atEnd ? Data::pastEnd : Data::needMore;
  const bool ascii = std::all_of(b.begin() + static_cast<std::ptrdiff_t>(begin),
                                 b.begin() + static_cast<std::ptrdiff_t>(byteEnd),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  end = byteEnd;
  // In ASCII, bytes and characters agree, so the byte end stands.
  if (ascii) return Data::ok;

  std::size_t charEnd = begin;
  bool valid = true;
  // Decodes length characters from begin. Example: "<NAME:6>Müller<" ends six bytes in at "r",
  // which cannot follow a field, while six characters end at "<", so the character end wins.
  for (std::size_t n = 0; n < length; ++n) {
    if (charEnd == b.size()) {
      if (!atEnd) return Data::needMore;
      valid = false;
      break;
    }
    if (decodeUtf8(b, charEnd) < 0) {
      // An undecodable sequence with fewer than four bytes left may be a cut-off character, so
      // wait for more.
      if (!atEnd && b.size() - charEnd < 4) return Data::needMore;
      valid = false;
      break;
    }
  }
  const auto plausible = [&](std::size_t at) {
    return at == b.size() ? atEnd : b[at] == '<' || isSpace(b[at]);
  };
  // While the log is not over, an end at the buffer's edge has an unknown follower, so wait.
  if ((byteEnd == b.size() || (valid && charEnd == b.size())) && !atEnd) return Data::needMore;
  if (!plausible(byteEnd) && valid && plausible(charEnd)) {
    end = charEnd;
    characters = true;
  }
  return Data::ok;
}

// Cuts from the item's start to just past the next <EOR> after at, or to the end of the log when
// it has none; before the end of the log a missing <EOR> means waiting for more bytes.
std::optional<Cut> malformedFrom(std::string_view b, std::size_t at, bool atEnd,
                                 std::string problem) {
  const std::size_t eor = findEor(b, at + 1);
  if (eor == std::string_view::npos && !atEnd) return std::nullopt;
  Cut cut;
  cut.length = eor == std::string_view::npos ? b.size() : eor + 5;
  cut.item.kind = Item::Kind::malformed;
  cut.item.problemOffset = at;
  cut.item.problem = std::move(problem);
  return cut;
}

enum class Ends { header, record };

// The item at the front of b: fields up to the closing tag.
std::optional<Cut> cut(std::string_view b, bool atEnd, Ends ends) {
  Cut cut;
  Item& item = cut.item;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t lt = b.find('<', pos);
    if (lt == std::string_view::npos) {
      if (!atEnd) return std::nullopt;
      if (ends == Ends::header) return Cut{};
      cut.length = b.size();
      // Text after the last record with no fields is handed out as it stands.
      if (item.fields.empty()) return cut;  // a tail
      item.kind = Item::Kind::malformed;
      item.problemOffset = item.fields.front().tagBegin;
      item.problem = "a record without <EOR>";
      return cut;
    }
    const Tag tag = readTag(b, lt, atEnd);
    if (tag.kind == Tag::Kind::needMore) return std::nullopt;
    if (tag.kind == Tag::Kind::broken) {
      if (ends == Ends::header) return Cut{};
      return malformedFrom(b, lt, atEnd, tag.problem);
    }
    const std::string_view name = b.substr(tag.nameBegin, tag.nameEnd - tag.nameBegin);
    if (tag.kind == Tag::Kind::bare) {
      // A record's end before any <EOH>: the log has no header, and need not be read
      // to its end to find that out.
      if (ends == Ends::header && equalsUpper(name, "EOR")) return Cut{};
      if (equalsUpper(name, ends == Ends::header ? "EOH" : "EOR")) {
        item.kind = ends == Ends::header ? Item::Kind::header : Item::Kind::record;
        item.eorBegin = lt;
        cut.length = tag.end;
        return cut;
      }
      // Other bare tags are skipped, and the search goes on from just after their "<".
      pos = lt + 1;  // "<" in text between fields
      continue;
    }
    Field field;
    field.name = upper(name);
    field.tagBegin = lt;
    field.nameBegin = tag.nameBegin;
    field.nameLength = tag.nameEnd - tag.nameBegin;
    field.typeBegin = tag.typeBegin;
    field.typeLength = tag.typeEnd - tag.typeBegin;
    field.dataBegin = tag.end;
    const Data data = dataEnd(b, tag.end, tag.length, atEnd, field.dataEnd, field.countedCharacters);
    if (data == Data::needMore) return std::nullopt;
    if (data == Data::pastEnd) {
      if (ends == Ends::header) return Cut{};
      return malformedFrom(b, lt, atEnd, "a length past the end of the log");
    }
    // The search resumes after the data, so a "<" inside data is never taken as a tag.
    pos = field.dataEnd;
    item.fields.push_back(std::move(field));
  }
}

}  // namespace

const Field* Item::find(std::string_view upperName) const {
  for (const auto& field : fields) {
    if (field.name == upperName) return &field;
  }
  return nullptr;
}

std::optional<Cut> cutHeader(std::string_view buffer, bool atEnd) {
  // An empty log at its end has an empty header; before its end, wait.
  if (buffer.empty()) return atEnd ? std::optional<Cut>(Cut{}) : std::nullopt;
  // A log that starts with a tag has no header.
  if (buffer.front() == '<') return Cut{};
  return cut(buffer, atEnd, Ends::header);
}

std::optional<Cut> cutRecord(std::string_view buffer, bool atEnd) {
  return cut(buffer, atEnd, Ends::record);
}

bool Reader::fill() {
  // Compacts only once the read part is at least half the buffer, so the erase cost stays linear
  // overall.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  // An item longer than a chunk is cut again from its start after each read: reading as
  // much again as is held keeps that linear.
  const std::size_t had = buffer_.size();
  // Asking for at least as much as the pending item holds doubles the buffer for long items.
  const std::size_t want = std::max(kReadChunk, had - start_);
  buffer_.resize(had + want);
  const long got = source_(buffer_.data() + had, want);
  // A failed read (negative) trims the buffer back to what it held.
  buffer_.resize(had + static_cast<std::size_t>(std::max(got, 0L)));
  if (got < 0) {
    failed_ = true;
    return false;
  }
  // A zero read marks the end, after which every cut settles instead of waiting.
  if (got == 0) atEnd_ = true;
  return true;
}

bool Reader::next(Item& item) {
  for (;;) {
    const std::string_view view = std::string_view(buffer_).substr(start_);
    if (atEnd_ && view.empty()) return false;
    auto cut = headerDone_ ? cutRecord(view, atEnd_) : cutHeader(view, atEnd_);
    if (!cut) {
      if (!fill()) return false;
      continue;
    }
    if (!headerDone_) {
      headerDone_ = true;
      // A zero-length header cut means no header: loop to cut the first record from the same
      // bytes.
      if (cut->length == 0) continue;
    }
    item = std::move(cut->item);
    item.bytes.assign(view.substr(0, cut->length));
    item.offset = consumed_;
    // Offsets are made absolute in the log by adding what earlier items consumed.
    item.problemOffset += consumed_;
    // Stays set once any field in the log was found counted in characters.
    for (const auto& field : item.fields) countsCharacters_ |= field.countedCharacters;
    start_ += cut->length;
    consumed_ += cut->length;
    return true;
  }
}

// An undecodable byte, a C0 or C1 control, "<" or ">" each becomes one space, so the text can open
// no tag.
std::string logText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t begin = i;
    const std::int32_t c = decodeUtf8(text, i);
    if (c < 0) {
      ++i;
      safe += ' ';
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == '<' || c == '>') {
      safe += ' ';
    } else {
      safe.append(text, begin, i - begin);
    }
  }
  return safe;
}

std::string fieldText(std::string_view name, std::string_view rawData, bool characters,
                      std::string_view type) {
  const std::string data = logText(rawData);
  std::size_t length = data.size();
  if (characters) {
    length = 0;
    // Counts non-continuation bytes, i.e. characters, since logText leaves only valid UTF-8:
    // "Müller" gives 6 instead of 7.
    for (const char c : data) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  std::string text;
  text.reserve(name.size() + data.size() + type.size() + 16);
  text += '<';
  text += name;
  text += ':';
  text += std::to_string(length);
  if (!type.empty()) {
    text += ':';
    text += type;
  }
  text += '>';
  text += data;
  return text;
}

}  // namespace vok::adi

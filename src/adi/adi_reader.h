#pragma once
// ADI logs cut into the header and records, each kept as the exact bytes read, with the
// position of every field inside them. Reading is streamed: one item in memory at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vok::adi {

struct Field {
  std::string name;  // upper-cased
  std::size_t tagBegin = 0;  // "<" of the tag, within Item::bytes
  std::size_t nameBegin = 0;
  std::size_t nameLength = 0;
  std::size_t typeBegin = 0;  // the TYPE indicator after the length, if any
  std::size_t typeLength = 0;
  std::size_t dataBegin = 0;
  std::size_t dataEnd = 0;
  // The length counted characters of UTF-8 data rather than bytes.
  bool countedCharacters = false;
};

struct Item {
  enum class Kind {
    header,     // through <EOH>
    record,     // through <EOR>
    malformed,  // copied unchanged; problem says why
    tail,       // text after the last record, without fields
  };
  Kind kind = Kind::tail;
  std::string bytes;
  std::vector<Field> fields;
  std::size_t eorBegin = 0;   // "<" of <EOR> within bytes, for records
  std::uint64_t offset = 0;   // of bytes[0] in the log
  std::uint64_t problemOffset = 0;  // in the log, for malformed items
  std::string problem;

  const Field* find(std::string_view upperName) const;
  std::string_view data(const Field& field) const {
    return std::string_view(bytes).substr(field.dataBegin, field.dataEnd - field.dataBegin);
  }
};

// One step of the reader over buffered bytes: the length of the item at the front, or
// nothing when more bytes are needed to tell (never when atEnd).
struct Cut {
  std::size_t length = 0;
  Item item;  // bytes left empty: the caller takes them from the buffer
};
std::optional<Cut> cutHeader(std::string_view buffer, bool atEnd);
std::optional<Cut> cutRecord(std::string_view buffer, bool atEnd);

class Reader {
 public:
  // read fills up to size bytes and returns how many; 0 at the end, -1 on an error.
  using Source = std::function<long(char* into, std::size_t size)>;
  explicit Reader(Source source) : source_(std::move(source)) {}

  // False at the end of the log, or when reading failed (failed() tells).
  bool next(Item& item);
  bool failed() const { return failed_; }
  std::uint64_t bytesRead() const { return consumed_; }
  // Some field of the log so far counted characters of UTF-8 data.
  bool countsCharacters() const { return countsCharacters_; }

 private:
  bool fill();

  Source source_;
  std::string buffer_;
  std::size_t start_ = 0;  // buffer_ before start_ is already handed out
  std::uint64_t consumed_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
  bool headerDone_ = false;
  bool countsCharacters_ = false;
};

// Text from outside made safe for a log: each "<", ">", control character (C0, DEL, C1)
// and malformed UTF-8 sequence becomes a space, so that no reader, whichever way it
// counts lengths, finds a tag in it.
std::string logText(std::string_view text);

// The field "<NAME:LENGTH>DATA", LENGTH in bytes or, with characters, in UTF-8 characters;
// DATA as logText makes it.
std::string fieldText(std::string_view name, std::string_view data, bool characters = false,
                      std::string_view type = {});

}  // namespace vok::adi

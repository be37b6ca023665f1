// The ADI reader. Whatever the bytes and however they arrive, the items are the same and
// together are exactly the input; every field lies inside its item; a record with fields
// filled in reads back with those values and with everything else where it was.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "adi/adi_reader.h"
#include "adi/record_edit.h"
#include "check.h"

namespace {

std::vector<vok::adi::Item> readAll(std::string_view log, std::size_t chunk) {
  std::size_t at = 0;
  vok::adi::Reader reader([&](char* into, std::size_t size) -> long {
    const std::size_t n = std::min({size, chunk, log.size() - at});
    std::memcpy(into, log.data() + at, n);
    at += n;
    return static_cast<long>(n);
  });
  std::vector<vok::adi::Item> items;
  vok::adi::Item item;
  while (reader.next(item)) items.push_back(item);
  VOK_CHECK(!reader.failed());
  return items;
}

void checkFields(const vok::adi::Item& item) {
  std::size_t after = 0;
  for (const auto& field : item.fields) {
    VOK_CHECK(field.tagBegin >= after);
    VOK_CHECK(item.bytes[field.tagBegin] == '<');
    VOK_CHECK(field.dataBegin <= field.dataEnd && field.dataEnd <= item.bytes.size());
    after = field.dataEnd;
  }
  if (item.kind == vok::adi::Item::Kind::record) {
    VOK_CHECK(item.eorBegin >= after && item.eorBegin + 5 == item.bytes.size());
  }
}

bool endsField(const vok::adi::Item& item, std::size_t at) {
  if (at == item.bytes.size()) return true;
  const char c = item.bytes[at];
  return c == '<' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A value filled in reads back as written wherever what follows it could follow a field;
// right before other text, non-ASCII data counted in bytes may read as counted in characters.
void checkFill(const vok::adi::Item& record) {
  const std::vector<std::pair<std::string, std::string>> values = {
      {"NAME", "J\u00fcrgen <EOR>"}, {"GRIDSQUARE", "JO30"}};
  for (const auto& value : values) {
    const auto* field = record.find(value.first);
    if (field && !endsField(record, field->dataEnd)) return;
  }
  const auto edit = vok::adi::fillFields(record, values, true, false);
  const auto again = vok::adi::cutRecord(edit.bytes, true);
  VOK_CHECK(again && again->length == edit.bytes.size());
  VOK_CHECK(again->item.kind == vok::adi::Item::Kind::record);
  vok::adi::Item item = again->item;
  item.bytes = edit.bytes;
  std::size_t fields = record.fields.size();
  for (const auto& value : values) fields += record.find(value.first) == nullptr;
  VOK_CHECK(item.fields.size() == fields);
  for (const auto& [name, value] : values) {
    const auto* field = item.find(name);
    VOK_CHECK(field != nullptr);
    VOK_CHECK_TEXT_EQ(item.data(*field), vok::adi::logText(value));  // tags in it made text
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  const auto whole = readAll(log, size + 1);
  const auto trickled = readAll(log, 5);
  VOK_CHECK(whole.size() == trickled.size());
  std::string joined;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    VOK_CHECK(whole[i].bytes == trickled[i].bytes);
    VOK_CHECK(whole[i].kind == trickled[i].kind);
    VOK_CHECK(whole[i].fields.size() == trickled[i].fields.size());
    checkFields(whole[i]);
    joined += whole[i].bytes;
  }
  VOK_CHECK(joined == log);
  for (const auto& item : whole) {
    if (item.kind == vok::adi::Item::Kind::record) checkFill(item);
  }
  return 0;
}

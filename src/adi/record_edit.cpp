/*
 * Writes a record again with new field values by splicing text into its original bytes. A changed
 * existing field becomes one splice over its tag through its data. All absent fields are gathered
 * into one insertion at the record's <EOR>. The splices are then sorted by start and copied in
 * order with the untouched bytes between them.
 */
#include "adi/record_edit.h"

#include <algorithm>
#include <string_view>

namespace vok::adi {

namespace {

// Empty data counts as blank, so an empty field is filled the same way as one that holds only
// white space.
bool isBlank(std::string_view data) {
  return std::all_of(data.begin(), data.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  });
}

struct Splice {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

}  // namespace

Edit fillFields(const Item& record, const std::vector<std::pair<std::string, std::string>>& values,
                bool overwrite, bool characters) {
  Edit edit;
  std::vector<Splice> splices;
  std::string appended;
  for (const auto& [name, rawValue] : values) {
    // Compared as it would be written: a value that differs only in what logText
    // replaces changes nothing.
    const std::string value = logText(rawValue);
    // A value that logText turns into nothing but spaces adds nothing and changes nothing.
    if (isBlank(value)) continue;
    const Field* field = record.find(name);
    if (!field) {
      appended += fieldText(name, value, characters);
      ++edit.added;
      continue;
    }
    const std::string_view data = record.data(*field);
    const bool blank = isBlank(data);
    // Data equal to the new value needs no rewrite and is counted in neither added nor replaced.
    if ((!blank && !overwrite) || data == value) continue;
    // The field keeps its spelling, TYPE and way of counting.
    const std::string_view bytes(record.bytes);
    splices.push_back({field->tagBegin, field->dataEnd,
                       fieldText(bytes.substr(field->nameBegin, field->nameLength), value,
                                 characters || field->countedCharacters,
                                 bytes.substr(field->typeBegin, field->typeLength))});
    // Filling a field that held only white space counts as adding it, not as replacing it.
    ++(blank ? edit.added : edit.replaced);
  }
  if (!appended.empty()) splices.push_back({record.eorBegin, record.eorBegin, std::move(appended)});
  // The insertion at eorBegin is pushed last, and fields come in the order of values, not of
  // bytes. The copy loop below needs the splices in byte order.
  std::sort(splices.begin(), splices.end(),
            [](const Splice& a, const Splice& b) { return a.begin < b.begin; });

  edit.bytes.reserve(record.bytes.size() + 256);
  std::size_t at = 0;
  for (const auto& splice : splices) {
    // Copies the untouched bytes from the end of the previous splice up to the start of this one.
    edit.bytes.append(record.bytes, at, splice.begin - at);
    edit.bytes += splice.text;
    at = splice.end;
  }
  // The rest after the last splice, including the <EOR> and anything after it.
  edit.bytes.append(record.bytes, at);
  return edit;
}

}  // namespace vok::adi

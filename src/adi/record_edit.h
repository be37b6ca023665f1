#pragma once
// A record with fields filled in: every byte of the record kept, the new fields inserted
// before its <EOR>, and a replaced field rewritten where it stood.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "adi/adi_reader.h"

namespace vok::adi {

struct Edit {
  std::string bytes;  // the record as it is to be written
  std::size_t added = 0;     // fields that were absent or empty
  std::size_t replaced = 0;  // fields whose value was overwritten
};

// values: upper-case field names and their new data, in the order to add them, written
// as logText makes them (left out when that is blank). A field with data other than
// white space keeps it unless overwrite. characters: lengths of new fields count UTF-8
// characters instead of bytes.
Edit fillFields(const Item& record, const std::vector<std::pair<std::string, std::string>>& values,
                bool overwrite, bool characters);

}  // namespace vok::adi

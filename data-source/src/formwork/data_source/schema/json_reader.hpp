#pragma once
// A JSON reader for schema texts: refuses nesting beyond a given number of arrays
// and objects while parsing (so a hostile text never reaches a recursive walk),
// allows only white space around the value, and can record which objects repeat
// a member name (the record readers reject those; maps keep the last value).
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formwork/common/json.hpp"
#include "formwork/common/result.hpp"

namespace formwork::data_source::schema_json {

// The first repeated member name of each object that repeats one, keyed by the
// address of the object's member storage (stable for the life of the value).
using DuplicateIndex = std::unordered_map<const Json::object_t*, std::string>;

// Parses one JSON value. `max_depth` is the most arrays and objects that may be
// open at once. Errors carry the reader's description of the problem.
Result<Json, std::string> parse_json(std::string_view text, std::size_t max_depth,
                                     DuplicateIndex* duplicates = nullptr);

// Checks that the text is one JSON value as `parse_json` reads it (the same errors),
// without building the value.
Result<bool, std::string> check_json(std::string_view text, std::size_t max_depth);

}  // namespace formwork::data_source::schema_json

#pragma once
// A small JSON tree for the strict readers of the embedded documents. Unlike the
// project's order-keeping Json value it keeps every member of an object, repeats
// included, and remembers how each number was written, so that readers can report
// duplicate fields and refuse 22.0 where an integer is required.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/result.hpp"

namespace formwork::data_source::strict_json {

struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t int_value = 0;    // Kind::Int (negative integers)
  std::uint64_t uint_value = 0;  // Kind::UInt (non-negative integers)
  double float_value = 0;        // Kind::Float
  std::string text;              // Kind::String: the value; Kind::Float: the source text
  std::string key;               // member name when this node is an object member
  std::vector<Node> items;       // array elements, or object members in document order
  std::size_t end = 0;           // byte offset where the reader finished the value
};

// Nesting accepted by `parse`; deeper input is a parse error.
inline constexpr std::size_t MAX_DEPTH = 128;

// Parses exactly one JSON value; only white space may surround it. At most `max_depth`
// arrays and objects may be open at once. The error is the reader's message.
Result<Node, std::string> parse(std::string_view text, std::size_t max_depth = MAX_DEPTH);

// Short description of a value for "invalid type" messages ("string \"x\"", "map", ...).
std::string describe(const Node& node);

// "invalid type: <describe(node)>, expected <expected>"
std::string invalid_type(const Node& node, std::string_view expected);

// Reads a record: an object whose members are `fields` (each at most once), or an array
// of exactly fields.size() values in declaration order. `read_field(i, value)` reads the
// value of field i and returns an error text or nothing. With `reject_unknown` an
// unrecognised member is an error; otherwise it is skipped whatever its value.
using FieldFn = std::function<std::optional<std::string>(std::size_t, const Node&)>;
std::optional<std::string> read_record(const Node& node, std::string_view record_name,
                                       std::span<const std::string_view> fields,
                                       bool reject_unknown, const FieldFn& read_field);

// Value readers; each returns an error text or fills `out`.
std::optional<std::string> read_string(const Node& node, std::string& out);
std::optional<std::string> read_string_list(const Node& node, std::vector<std::string>& out);
std::optional<std::string> read_u16(const Node& node, std::uint16_t& out);
std::optional<std::string> read_u64(const Node& node, std::uint64_t& out);

// Parses `text` and reads its top-level record with read_record.
std::optional<std::string> read_document(std::string_view text, std::string_view record_name,
                                         std::span<const std::string_view> fields,
                                         bool reject_unknown, const FieldFn& read_field);

}  // namespace formwork::data_source::strict_json

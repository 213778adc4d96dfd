/*
 * Parses JSON text into a tree of Node values and reads records out of that tree by means of a
 * table of field names. The parser drives TreeBuilder through callbacks, while CountingIterator
 * reports the current position so that nodes can store where they end. read_document() joins the
 * two halves: parse() builds the tree, then read_record() hands each field to a callback that
 * typically uses the read_ functions. Those functions return an error message, or nullopt when
 * they succeed.
 */
#include "formwork/data_source/strict_json.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace formwork::data_source::strict_json {

namespace {

// An input iterator over the text that publishes how far the reader has got, so that
// every node can record where it ends.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The parser works on copies of the iterator, so the position is written through a pointer that
  // all copies share.
  CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    // Publishes the position just past the byte consumed. The end iterator is built with a null
    // cursor, so it has nothing to publish.
    if (cursor_ != nullptr) *cursor_ = at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.at_ == b.at_;
  }
  friend bool operator!=(const CountingIterator& a, const CountingIterator& b) {
    return a.at_ != b.at_;
  }

 private:
  const char* at_;
  const char** cursor_;
};

// Builds the tree iteratively: open containers live on `stack_`; a finished container
// is moved into its parent. No recursion on input depth.
class TreeBuilder {
 public:
  using json = nlohmann::json;

  // Takes a pointer to the cursor variable and not its value, since the variable moves on while
  // parsing.
  TreeBuilder(std::size_t max_depth, const char* begin, const char* const* cursor)
      : max_depth_(max_depth), begin_(begin), cursor_(cursor) {}

  bool null() { return add(Node{}); }
  bool boolean(bool v) {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = v;
    return add(std::move(n));
  }
  bool number_integer(json::number_integer_t v) {
    Node n;
    n.kind = Node::Kind::Int;
    n.int_value = v;
    return add(std::move(n));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Node n;
    n.kind = Node::Kind::UInt;
    n.uint_value = v;
    return add(std::move(n));
  }
  // Keeps the source text beside the value, so that messages can quote the number as it was
  // written.
  bool number_float(json::number_float_t v, const json::string_t& source) {
    Node n;
    n.kind = Node::Kind::Float;
    n.float_value = v;
    n.text = source;
    return add(std::move(n));
  }
  bool string(json::string_t& v) {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(v);
    return add(std::move(n));
  }
  bool binary(json::binary_t& /*unused*/) { return fail("binary values are not JSON"); }
  bool start_object(std::size_t /*unused*/) { return open(Node::Kind::Object); }
  bool key(json::string_t& k) {
    // Stored in the slot of the innermost open object and picked up by add() when the value for
    // this key is complete.
    pending_keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t /*unused*/) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!what.empty() && what.front() == '[') {
      const auto close_bracket = what.find("] ");
      if (close_bracket != std::string::npos) what.erase(0, close_bracket + 2);
    }
    return fail(what);
  }

  std::optional<std::string> error;
  Node root;

 private:
  // Keeps the first message only. The false it returns goes back through the callback and stops
  // the parser.
  bool fail(std::string message) {
    if (!error) error = std::move(message);
    return false;
  }
  bool open(Node::Kind kind) {
    // Checked before the new container is pushed: with a limit of 1, [] is accepted and [[]] is
    // refused.
    if (stack_.size() >= max_depth_) {
      return fail(fmt::format("nesting deeper than {} levels", max_depth_));
    }
    Node n;
    n.kind = kind;
    stack_.push_back(std::move(n));
    pending_keys_.emplace_back();
    return true;
  }
  bool close() {
    // The container must be popped before add() runs, so that the top of the stack is its parent
    // and not itself.
    Node done = std::move(stack_.back());
    stack_.pop_back();
    pending_keys_.pop_back();
    return add(std::move(done));
  }
  bool add(Node n) {
    // For a container this runs at its closing bracket. In [true] the inner node ends at 5 and the
    // array at 6.
    n.end = static_cast<std::size_t>(*cursor_ - begin_);
    // An empty stack means the value is not inside any container, so it is the root.
    if (stack_.empty()) {
      root = std::move(n);
      return true;
    }
    Node& parent = stack_.back();
    // In {"a":{"b":1}} the key a waits in the outer slot while b is used for the number. When the
    // inner object closes, its slot is gone and a is on top again.
    if (parent.kind == Node::Kind::Object) n.key = std::move(pending_keys_.back());
    parent.items.push_back(std::move(n));
    return true;
  }

  std::size_t max_depth_;
  const char* begin_;
  const char* const* cursor_;
  std::vector<Node> stack_;
  // Parallel to stack_, with one slot per open container. Arrays get one too, which stays unused
  // but keeps the two the same length.
  std::vector<std::string> pending_keys_;
};

std::string join_fields(std::span<const std::string_view> fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) out += ", ";
    out += fmt::format("`{}`", fields[i]);
  }
  return out;
}

}  // namespace

Result<Node, std::string> parse(std::string_view text, std::size_t max_depth) {
  const char* cursor = text.data();
  TreeBuilder builder(max_depth, text.data(), &cursor);
  // Strict mode makes anything but whitespace after the value an error.
  const bool ok = nlohmann::json::sax_parse(
      CountingIterator(text.data(), &cursor), CountingIterator(text.data() + text.size(), nullptr),
      &builder, nlohmann::json::input_format_t::json, /*strict=*/true);
  if (!ok || builder.error) {
    return make_err(builder.error.value_or(std::string("invalid JSON")));
  }
  // The move is explicit because root is a member of a local object, which a plain return would
  // copy.
  return std::move(builder.root);
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", node.boolean);
    case Node::Kind::Int: return fmt::format("integer `{}`", node.int_value);
    case Node::Kind::UInt: return fmt::format("integer `{}`", node.uint_value);
    case Node::Kind::Float: return fmt::format("floating point `{}`", node.text);
    case Node::Kind::String: return fmt::format("string \"{}\"", node.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  // Reached only if kind holds none of the listed values.
  return "value";
}

std::string invalid_type(const Node& node, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(node), expected);
}

// Accepts a record as an array, with the values in the order of `fields`, or as an object with
// members in any order. Every field is required in both forms. read_field gets the index into
// `fields`, so its cases must follow that order. It may already have stored some fields when a
// later one fails.
std::optional<std::string> read_record(const Node& node, std::string_view record_name,
                                       std::span<const std::string_view> fields,
                                       bool reject_unknown, const FieldFn& read_field) {
  if (node.kind == Node::Kind::Array) {
    if (node.items.size() != fields.size()) {
      return fmt::format("invalid length {}, expected struct {} with {} elements",
                         node.items.size(), record_name, fields.size());
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto err = read_field(i, node.items[i])) return err;
    }
    return std::nullopt;
  }
  if (node.kind != Node::Kind::Object) {
    return invalid_type(node, fmt::format("struct {}", record_name));
  }
  std::vector<bool> seen(fields.size(), false);
  for (const Node& member : node.items) {
    // The size of the table stands for "not found", as no valid index reaches it.
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == member.key) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) {
      if (!reject_unknown) continue;
      if (fields.size() == 1) {
        return fmt::format("unknown field `{}`, expected `{}`", member.key, fields[0]);
      }
      return fmt::format("unknown field `{}`, expected one of {}", member.key,
                         join_fields(fields));
    }
    // Tested before read_field, so the second value never replaces the first.
    if (seen[index]) return fmt::format("duplicate field `{}`", member.key);
    seen[index] = true;
    if (auto err = read_field(index, member)) return err;
  }
  // Only the first missing field is reported, in table order.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i]) return fmt::format("missing field `{}`", fields[i]);
  }
  return std::nullopt;
}

std::optional<std::string> read_string(const Node& node, std::string& out) {
  if (node.kind != Node::Kind::String) return invalid_type(node, "a string");
  out = node.text;
  return std::nullopt;
}

std::optional<std::string> read_string_list(const Node& node, std::vector<std::string>& out) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
  // Earlier contents are replaced. If an element is not a string, out keeps the elements read
  // before it.
  out.clear();
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    if (item.kind != Node::Kind::String) return invalid_type(item, "a string");
    out.push_back(item.text);
  }
  return std::nullopt;
}

std::optional<std::string> read_u64(const Node& node, std::uint64_t& out) {
  switch (node.kind) {
    case Node::Kind::UInt:
      out = node.uint_value;
      return std::nullopt;
    // The parser reports only numbers with a minus sign as signed, so this case refuses negative
    // values. A fraction such as 3.0 goes to the default branch.
    case Node::Kind::Int:
      return fmt::format("invalid value: integer `{}`, expected u64", node.int_value);
    default:
      return invalid_type(node, "u64");
  }
}

std::optional<std::string> read_u16(const Node& node, std::uint16_t& out) {
  switch (node.kind) {
    case Node::Kind::UInt:
      // 65535 is the largest value accepted. Testing before the cast matters, because 65536 would
      // otherwise wrap to 0.
      if (node.uint_value > std::numeric_limits<std::uint16_t>::max()) {
        return fmt::format("invalid value: integer `{}`, expected u16", node.uint_value);
      }
      out = static_cast<std::uint16_t>(node.uint_value);
      return std::nullopt;
    case Node::Kind::Int:
      return fmt::format("invalid value: integer `{}`, expected u16", node.int_value);
    default:
      return invalid_type(node, "u16");
  }
}

std::optional<std::string> read_document(std::string_view text, std::string_view record_name,
                                         std::span<const std::string_view> fields,
                                         bool reject_unknown, const FieldFn& read_field) {
  auto tree = parse(text);
  // A parse error is returned before read_field has been called at all, so the caller's output is
  // untouched in that case.
  if (!tree) return std::move(tree).error();
  return read_record(*tree, record_name, fields, reject_unknown, read_field);
}

}  // namespace formwork::data_source::strict_json

/*
 * Converts compiled schema records to JSON and back. On the way out, the to_json overloads call
 * one another through small helpers that decide whether an empty member is written. On the way in,
 * a Cursor walks the text token by token, and a Reader on top of it matches member names and fills
 * the records, recursing wherever a schema holds further schemas. Reader and Cursor share one
 * position, so each read function must consume exactly the value it was called for. Any mismatch
 * throws ReadFailure, which the entry points turn into a SchemaReadError result.
 */
#include "formwork/common/text.hpp"
#include "formwork/data_source/schema/schema_json.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "formwork/data_source/schema/json_reader.hpp"

namespace formwork::data_source::schema_json {

using compiled_schema::Box;
using compiled_schema::DependencyMap;
using compiled_schema::NameList;
using compiled_schema::PropMap;

// ---------------------------------------------------------------- writing

namespace {

// Starts from an explicit array, so an empty list is written as [] and not as null, the value a
// default Json would have.
Json names_json(const NameList& names) {
  Json out = Json::array();
  for (const auto& n : names) out.push_back(n);
  return out;
}

Json values_json(const std::vector<Json>& values) {
  Json out = Json::array();
  for (const auto& v : values) out.push_back(v);
  return out;
}

// Recurses through to_json(PropSchema), so nested properties are written to whatever depth the
// record has. An empty map gives {}.
Json props_json(const PropMap& props) {
  Json out = Json::object();
  for (const auto& [name, schema] : props) out[name] = to_json(schema);
  return out;
}

Json deps_json(const DependencyMap& deps) {
  Json out = Json::object();
  for (const auto& [name, names] : deps) out[name] = names_json(names);
  return out;
}

// The to_json overload is picked by T, so one template serves the lists of property schemas,
// conditions and conditionals.
template <typename T>
Json list_json(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& i : items) out.push_back(to_json(i));
  return out;
}

// The put_ helpers leave the key out when there is nothing to write. The reader then leaves the
// member at its default, so leaving out an empty member and reading it back agree.
void put_names(Json& out, const char* key, const NameList& names) {
  if (!names.empty()) out[key] = names_json(names);
}

void put_values(Json& out, const char* key, const std::vector<Json>& values) {
  if (!values.empty()) out[key] = values_json(values);
}

void put_deps(Json& out, const char* key, const DependencyMap& deps) {
  if (!deps.empty()) out[key] = deps_json(deps);
}

void put_props(Json& out, const char* key, const PropMap& props) {
  if (!props.empty()) out[key] = props_json(props);
}

template <typename T>
void put_list(Json& out, const char* key, const std::vector<T>& items) {
  if (!items.empty()) out[key] = list_json(items);
}

// Tests presence and not value: a min_length of 0 or a unique_items of false is still written, and
// only an unset optional is dropped.
template <typename T>
void put_opt(Json& out, const char* key, const std::optional<T>& v) {
  if (v) out[key] = *v;
}

}  // namespace

// A single type is written as a bare string and any other as an array, the two forms opt_type()
// tells apart when reading. A single type without a name becomes an empty string, which avoids
// calling front() on an empty list.
Json to_json(const PropType& type) {
  if (type.is_single()) return Json(type.names.empty() ? std::string() : type.names.front());
  return names_json(type.names);
}

// The keys here must stay the same as the names compared in Reader::prop(). The reader skips
// unknown members, so a key renamed on one side only would lose its value without an error.
Json to_json(const PropSchema& s) {
  Json out = Json::object();
  put_opt(out, "ref_name", s.ref_name);
  // The type and the nested schemas need their own to_json call, so they are tested here and do
  // not go through put_opt, which assigns the value as it is.
  if (s.type) out["type"] = to_json(*s.type);
  put_values(out, "enum", s.enum_values);
  put_values(out, "enum_case_insensitive", s.enum_case_insensitive);
  put_values(out, "not_enum", s.not_enum);
  if (s.const_value) out["const"] = *s.const_value;
  put_opt(out, "pattern", s.pattern);
  put_opt(out, "minimum", s.minimum);
  put_opt(out, "maximum", s.maximum);
  put_opt(out, "exclusive_minimum", s.exclusive_minimum);
  put_opt(out, "exclusive_maximum", s.exclusive_maximum);
  put_opt(out, "multiple_of", s.multiple_of);
  put_opt(out, "min_length", s.min_length);
  put_opt(out, "max_length", s.max_length);
  put_opt(out, "min_items", s.min_items);
  put_opt(out, "max_items", s.max_items);
  put_opt(out, "unique_items", s.unique_items);
  put_opt(out, "format", s.format);
  put_opt(out, "min_properties", s.min_properties);
  put_opt(out, "max_properties", s.max_properties);
  put_props(out, "properties", s.properties);
  put_names(out, "required", s.required);
  put_opt(out, "additional_properties", s.additional_properties);
  put_props(out, "pattern_properties", s.pattern_properties);
  if (s.items) out["items"] = to_json(*s.items);
  put_list(out, "all_of", s.all_of);
  put_list(out, "any_of", s.any_of);
  put_list(out, "one_of", s.one_of);
  put_list(out, "if_then_else", s.if_then_else);
  put_deps(out, "dependent_required", s.dependent_required);
  put_deps(out, "dependent_excluded", s.dependent_excluded);
  put_names(out, "required_or", s.required_or);
  put_names(out, "required_xor", s.required_xor);
  return out;
}

// Counterpart of Reader::condition(). An empty condition is written as {}, which the reader
// accepts.
Json to_json(const ConditionSchema& c) {
  Json out = Json::object();
  put_props(out, "properties", c.properties);
  put_names(out, "required", c.required);
  put_names(out, "absent", c.absent);
  if (c.type) out["type"] = to_json(*c.type);
  put_list(out, "any_of", c.any_of);
  put_list(out, "one_of", c.one_of);
  if (c.not_schema) out["not"] = to_json(*c.not_schema);
  return out;
}

// The condition is written even when it is empty, because Reader::conditional() fails on a record
// without that member. The two branches are left out when unset.
Json to_json(const IfThenElse& c) {
  Json out = Json::object();
  out["condition"] = to_json(c.condition);
  if (c.then_schema) out["then_schema"] = to_json(*c.then_schema);
  if (c.else_schema) out["else_schema"] = to_json(*c.else_schema);
  return out;
}

// The members assigned directly appear even when empty, while those passed to a put_ helper vanish
// when empty or unset. Changing one kind into the other changes the shape of the written document.
Json to_json(const CompiledSchema& s) {
  Json out = Json::object();
  out["type_name"] = s.type_name;
  out["properties"] = props_json(s.properties);
  out["definitions"] = props_json(s.definitions);
  out["required"] = names_json(s.required);
  // An unset value is written as null, which keeps it distinct from false. opt_bool() turns that
  // null back into an unset optional.
  out["additional_properties"] =
      s.additional_properties ? Json(*s.additional_properties) : Json(nullptr);
  out["read_only_properties"] = names_json(s.read_only_properties);
  put_names(out, "write_only_properties", s.write_only_properties);
  put_names(out, "create_only_properties", s.create_only_properties);
  put_names(out, "deprecated_properties", s.deprecated_properties);
  put_names(out, "conditional_create_only_properties", s.conditional_create_only_properties);
  put_names(out, "primary_identifier", s.primary_identifier);
  put_opt(out, "replacement_strategy", s.replacement_strategy);
  put_opt(out, "documentation_url", s.documentation_url);
  put_opt(out, "source_url", s.source_url);
  put_list(out, "all_of", s.all_of);
  put_list(out, "any_of", s.any_of);
  put_list(out, "one_of", s.one_of);
  put_list(out, "if_then_else", s.if_then_else);
  put_deps(out, "dependent_required", s.dependent_required);
  put_deps(out, "dependent_excluded", s.dependent_excluded);
  put_names(out, "required_or", s.required_or);
  put_names(out, "required_xor", s.required_xor);
  return out;
}

Json to_json(const CompiledSchemaMap& schemas) {
  Json out = Json::object();
  for (const auto& [name, schema] : schemas) out[name] = to_json(schema);
  return out;
}

// ---------------------------------------------------------------- reading
//
// The text is first checked whole (syntax, encoding and nesting, as the strict JSON reader
// does, without building anything), then read a second time straight into the records: no
// generic JSON tree is built except for the values a record keeps as JSON (`enum`, `const`).

namespace {

// Thrown from any depth of the recursive read and caught in read_checked_text(), so the functions
// in between need no error returns.
struct ReadFailure {
  std::string message;
};

// Being noreturn lets functions such as opt_count() and opt_type() end in a call to it without a
// return statement.
[[noreturn]] void fail(std::string message) { throw ReadFailure{std::move(message)}; }

// Signed and unsigned integers share one word, since the difference comes only from how number()
// stores them and means nothing to the reader of a message.
const char* kind_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

// Reads tokens of a text already checked to be one well-formed JSON value.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  // Skips whitespace and returns the next character without consuming it, or '\0' at the end of
  // the text. Calling it again changes nothing, so the other methods also call it just to move
  // pos_ onto the next token.
  char peek() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  bool at_null() { return peek() == 'n'; }

  // The kind of the value ahead, in the words of the error messages.
  const char* kind() {
    switch (peek()) {
      case 'n': return "null";
      case 't':
      case 'f': return "boolean";
      case '"': return "string";
      case '[': return "array";
      case '{': return "object";
      default: {
        // A number has to be parsed to tell an integer from a floating point value. The position
        // is put back afterwards, so asking for the kind does not consume the value.
        const std::size_t keep = pos_;
        const Json n = number();
        pos_ = keep;
        return kind_of(n);
      }
    }
  }

  // Decodes the string ahead and leaves the position after its closing quote. The loops do not
  // test for the end of the text: they rely on the closing quote and on complete escapes being
  // there.
  std::string string() {
    peek();
    ++pos_;  // opening quote
    std::string out;
    while (true) {
      // Everything up to the next quote or backslash is appended in one piece, so a string without
      // escapes takes a single copy.
      const std::size_t run = pos_;
      while (s_[pos_] != '"' && s_[pos_] != '\\') ++pos_;
      out.append(s_.data() + run, pos_ - run);
      if (s_[pos_] == '"') {
        ++pos_;
        return out;
      }
      ++pos_;  // backslash
      const char e = s_[pos_++];
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            pos_ += 2;  // "\u" of the low half
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
          }
          unicode::append_utf8(out, cp);
          break;
        }
        default: out += e; break;  // '"', '\\', '/'
      }
    }
  }

  // Keeps whole numbers exact where they fit: a leading minus gives a signed 64-bit value, no
  // minus an unsigned one. A fraction or an exponent makes it a double, so 5 is unsigned, -5
  // signed, and both 5.0 and 1e2 are doubles. opt_count() depends on this choice.
  Json number() {
    peek();
    const std::size_t start = pos_;
    bool integral = true;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '.' || c == 'e' || c == 'E') integral = false;
      else if (!(c == '-' || c == '+' || (c >= '0' && c <= '9'))) break;
      ++pos_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    if (integral) {
      if (*first == '-') {
        std::int64_t i = 0;
        // Both tests are needed: the error code catches overflow, and the end pointer confirms
        // that all digits were used. When either fails, control drops to the double conversion
        // below.
        if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return Json(i);
      } else {
        std::uint64_t u = 0;
        if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return Json(u);
      }
    }
    // Also reached by integers too large for 64 bits: 18446744073709551616 is one above the
    // unsigned maximum and is kept as an approximate double.
    double d = 0;
    std::from_chars(first, last, d);
    return Json(d);
  }

  // Literals true, false, null.
  Json literal() {
    const char c = peek();
    // The word false has five letters, true and null have four. The first letter is enough to tell
    // them apart in well-formed text.
    pos_ += c == 'f' ? 5 : 4;
    if (c == 'n') return Json(nullptr);
    return Json(c == 't');
  }

  // Calls `member(key)` for each member of the object ahead; `member` reads the value.
  template <class F>
  void object(F&& member) {
    // The callback must consume the member's value completely. The character looked at after it is
    // taken to be a comma or the closing brace, so a value left half read would put every later
    // token out of step.
    peek();
    ++pos_;
    // The empty object is handled first because the loop expects a key straight away.
    if (peek() == '}') {
      ++pos_;
      return;
    }
    while (true) {
      std::string key = string();
      peek();
      ++pos_;  // ':'
      member(std::move(key));
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      ++pos_;  // '}'
      return;
    }
  }

  // Calls `element()` for each element of the array ahead; `element` reads the value.
  template <class F>
  void array(F&& element) {
    // Follows the same contract as object(): each call of the callback consumes one element, and
    // the empty array is dealt with before the loop.
    peek();
    ++pos_;
    if (peek() == ']') {
      ++pos_;
      return;
    }
    while (true) {
      element();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      ++pos_;  // ']'
      return;
    }
  }

  // The value ahead as JSON (repeated keys keep the first position and the last value).
  Json value() {
    // Objects and arrays recurse into value() once per nesting level, so the depth of the text
    // decides how much stack is used.
    switch (peek()) {
      case '{': {
        Json out = Json::object();
        object([&](std::string key) { out[std::move(key)] = value(); });
        return out;
      }
      case '[': {
        Json out = Json::array();
        array([&] { out.push_back(value()); });
        return out;
      }
      case '"': return Json(string());
      case 't':
      case 'f':
      case 'n': return literal();
      default: return number();
    }
  }

  // Steps over the value ahead without keeping it.
  void skip() {
    // Counts open brackets instead of recursing. For {"a":[1]} the depth goes 1, 2 at the inner
    // bracket, back to 1 and then 0, which ends the loop. A plain scalar leaves it at 0, so the
    // loop stops after one token.
    std::size_t depth = 0;
    do {
      switch (peek()) {
        case '{':
        case '[':
          ++depth;
          ++pos_;
          break;
        case '}':
        case ']':
          --depth;
          ++pos_;
          break;
        case ',':
        case ':': ++pos_; break;
        // Strings are read as whole tokens so that a bracket or comma inside one is not mistaken
        // for structure.
        case '"': string(); break;
        case 't':
        case 'f':
        case 'n': literal(); break;
        default: number(); break;
      }
    } while (depth != 0);
  }

 private:
  // Reads four hexadecimal digits, four bits each with the highest first. The last branch takes
  // the character to be A to F without testing it, which holds only for text with valid escapes.
  std::uint32_t hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else v |= static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return v;
  }

  // A view, not a copy: the text must outlive the cursor.
  std::string_view s_;
  // Index of the next byte not yet consumed.
  std::size_t pos_ = 0;
};

// Must be called while the offending value is still ahead, because kind() looks at it for the
// message. A string given for minimum yields: invalid type: string in `minimum`, expected a
// number.
[[noreturn]] void wrong(Cursor& c, std::string_view key, std::string_view expected) {
  fail(fmt::format("invalid type: {} in `{}`, expected {}", c.kind(), key, expected));
}

// The member names of one record object met so far; a repeated one fails the read.
class SeenMembers {
 public:
  // Compares against a plain list while there are few names and moves to a hash set when the 17th
  // distinct one arrives. From then on index_ is not empty, which is what selects the second path,
  // and keys_ no longer grows.
  void add(const std::string& key) {
    if (index_.empty()) {
      for (const auto& k : keys_)
        if (k == key) fail(fmt::format("duplicate field `{}`", key));
      keys_.push_back(key);
      if (keys_.size() > 16)
        for (const auto& k : keys_) index_.insert(k);
      return;
    }
    if (!index_.insert(key).second) fail(fmt::format("duplicate field `{}`", key));
  }

 private:
  // Holds the names only until the switch to index_.
  std::vector<std::string> keys_;
  std::unordered_set<std::string> index_;
};

// Each function reads one kind of value at the cursor: it looks at the first character, fails if
// the kind is wrong, and otherwise consumes the value. The `key` arguments serve only to name the
// member in error messages.
class Reader {
 public:
  // `refuse_repeats` off only for text known to repeat no member (the embedded document).
  explicit Reader(Cursor& c, bool refuse_repeats = true) : c_(c), refuse_repeats_(refuse_repeats) {}

  // Visits the members of one record object, refusing repeated members.
  template <class F>
  void members(std::string_view record, F&& visit) {
    // Each record has its own SeenMembers, so a nested record may use the same member names as the
    // one around it.
    if (c_.peek() != '{') fail(fmt::format("invalid type: {}, expected {}", c_.kind(), record));
    SeenMembers seen;
    c_.object([&](std::string k) {
      // Runs before the visitor, so a repeated member is refused even when its name is unknown and
      // its value would be skipped.
      if (refuse_repeats_) seen.add(k);
      // The visitor returns true when it has consumed the value. On false the value is still ahead
      // and has to be stepped over here.
      if (!visit(k)) c_.skip();
    });
  }

  std::string text(std::string_view key) {
    if (c_.peek() != '"') wrong(c_, key, "a string");
    return c_.string();
  }
  std::optional<std::string> opt_text(std::string_view key) {
    if (c_.at_null()) return null_of<std::string>();
    return text(key);
  }
  std::optional<double> opt_number(std::string_view key) {
    if (c_.at_null()) return null_of<double>();
    if (!is_number_ahead()) wrong(c_, key, "a number");
    // Integers are accepted too and converted, so a minimum of 5 is stored as 5.0.
    return c_.number().get<double>();
  }
  std::optional<std::uint64_t> opt_count(std::string_view key) {
    if (c_.at_null()) return null_of<std::uint64_t>();
    if (!is_number_ahead()) wrong(c_, key, "a non-negative integer");
    const Json v = c_.number();
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // Reached by numbers written with a minus. Only -0 passes, as zero; -1 falls through to the
    // failure below, and so does a floating point value such as 2.0.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    fail(fmt::format("invalid value: {} in `{}`, expected a non-negative integer", v.dump(), key));
  }
  std::optional<bool> opt_bool(std::string_view key) {
    if (c_.at_null()) return null_of<bool>();
    const char p = c_.peek();
    if (p != 't' && p != 'f') wrong(c_, key, "a boolean");
    return c_.literal().get<bool>();
  }
  std::vector<Json> values(std::string_view key) {
    if (c_.peek() != '[') wrong(c_, key, "a sequence");
    std::vector<Json> out;
    c_.array([&] { out.push_back(c_.value()); });
    return out;
  }
  // Null is refused here, as in the other list and map readers; only the opt_ functions take it to
  // mean absent.
  NameList names(std::string_view key) {
    if (c_.peek() != '[') wrong(c_, key, "a sequence of strings");
    NameList out;
    c_.array([&] { out.push_back(text(key)); });
    return out;
  }
  DependencyMap deps(std::string_view key) {
    if (c_.peek() != '{') wrong(c_, key, "a map");
    DependencyMap out;
    // Passes on the outer key, so a bad entry is reported under a name such as dependent_required
    // and not under the property it belongs to.
    c_.object([&](std::string k) { out[std::move(k)] = names(key); });
    return out;
  }
  // Accepts null, one string, or an array of strings. An array of one name stays a list and is not
  // turned into a single type.
  std::optional<PropType> opt_type() {
    if (c_.at_null()) return null_of<PropType>();
    if (c_.peek() == '"') return PropType::single(c_.string());
    if (c_.peek() == '[') {
      NameList out;
      c_.array([&] {
        if (c_.peek() != '"') fail("data did not match any variant of untagged enum PropType");
        out.push_back(c_.string());
      });
      return PropType::list(std::move(out));
    }
    fail("data did not match any variant of untagged enum PropType");
  }

  // Calls prop() for each entry, and prop() comes back here for nested properties; this is the
  // main recursion of the reader.
  PropMap props(std::string_view key) {
    if (c_.peek() != '{') wrong(c_, key, "a map");
    PropMap out;
    c_.object([&](std::string k) { out[std::move(k)] = prop(); });
    return out;
  }

  // Calls read_one once per element. It must consume exactly one value, as Cursor::array()
  // requires.
  template <typename T, typename F>
  std::vector<T> records(std::string_view key, F read_one) {
    if (c_.peek() != '[') wrong(c_, key, "a sequence");
    std::vector<T> out;
    c_.array([&] { out.push_back(read_one()); });
    return out;
  }

  // Starts from a default PropSchema and overwrites only the members present. Null is accepted for
  // the members read by an opt_ function and for const and items; for lists and maps it is an
  // error.
  PropSchema prop() {
    PropSchema s;
    // Wrapped in a lambda because records() needs something it can call without an object, and
    // prop() is a member function.
    auto read_prop = [this] { return prop(); };
    members("struct PropSchema", [&](const std::string& k) {
      if (k == "ref_name") s.ref_name = opt_text(k);
      else if (k == "type") s.type = opt_type();
      else if (k == "enum") s.enum_values = values(k);
      else if (k == "enum_case_insensitive") s.enum_case_insensitive = values(k);
      else if (k == "not_enum") s.not_enum = values(k);
      else if (k == "const") { if (c_.at_null()) c_.skip(); else s.const_value.emplace(c_.value()); }
      else if (k == "pattern") s.pattern = opt_text(k);
      else if (k == "minimum") s.minimum = opt_number(k);
      else if (k == "maximum") s.maximum = opt_number(k);
      else if (k == "exclusive_minimum") s.exclusive_minimum = opt_number(k);
      else if (k == "exclusive_maximum") s.exclusive_maximum = opt_number(k);
      else if (k == "multiple_of") s.multiple_of = opt_number(k);
      else if (k == "min_length") s.min_length = opt_count(k);
      else if (k == "max_length") s.max_length = opt_count(k);
      else if (k == "min_items") s.min_items = opt_count(k);
      else if (k == "max_items") s.max_items = opt_count(k);
      else if (k == "unique_items") s.unique_items = opt_bool(k);
      else if (k == "format") s.format = opt_text(k);
      else if (k == "min_properties") s.min_properties = opt_count(k);
      else if (k == "max_properties") s.max_properties = opt_count(k);
      else if (k == "properties") s.properties = props(k);
      else if (k == "required") s.required = names(k);
      else if (k == "additional_properties") s.additional_properties = opt_bool(k);
      else if (k == "pattern_properties") s.pattern_properties = props(k);
      else if (k == "items") { if (c_.at_null()) c_.skip(); else s.items.emplace(prop()); }
      else if (k == "all_of") s.all_of = records<PropSchema>(k, read_prop);
      else if (k == "any_of") s.any_of = records<PropSchema>(k, read_prop);
      else if (k == "one_of") s.one_of = records<PropSchema>(k, read_prop);
      else if (k == "if_then_else") s.if_then_else = records<IfThenElse>(k, [this] { return conditional(); });
      else if (k == "dependent_required") s.dependent_required = deps(k);
      else if (k == "dependent_excluded") s.dependent_excluded = deps(k);
      else if (k == "required_or") s.required_or = names(k);
      else if (k == "required_xor") s.required_xor = names(k);
      else return false;
      // Tells members() that one of the branches above has consumed the value.
      return true;
    });
    return s;
  }

  // Reads a condition, which can nest through any_of, one_of and not. All its members are
  // optional, so {} is a valid condition.
  ConditionSchema condition() {
    ConditionSchema c;
    auto read_condition = [this] { return condition(); };
    members("struct ConditionSchema", [&](const std::string& k) {
      if (k == "properties") c.properties = props(k);
      else if (k == "required") c.required = names(k);
      else if (k == "absent") c.absent = names(k);
      else if (k == "type") c.type = opt_type();
      else if (k == "any_of") c.any_of = records<ConditionSchema>(k, read_condition);
      else if (k == "one_of") c.one_of = records<ConditionSchema>(k, read_condition);
      else if (k == "not") { if (c_.at_null()) c_.skip(); else c.not_schema.emplace(condition()); }
      else return false;
      return true;
    });
    return c;
  }

  IfThenElse conditional() {
    IfThenElse c;
    // Needed because a condition read from {} looks just like one never given; the flag tells the
    // two apart for the check after the loop.
    bool has_condition = false;
    members("struct IfThenElse", [&](const std::string& k) {
      if (k == "condition") {
        c.condition = condition();
        has_condition = true;
      } else if (k == "then_schema") {
        if (c_.at_null()) c_.skip();
        else c.then_schema.emplace(prop());
      } else if (k == "else_schema") {
        if (c_.at_null()) c_.skip();
        else c.else_schema.emplace(prop());
      } else {
        return false;
      }
      return true;
    });
    // Can only be decided once all members have been seen, since they may come in any order.
    if (!has_condition) fail("missing field `condition`");
    return c;
  }

  // Reads the top-level record of one type. No member is required, so one that is missing keeps
  // the default of CompiledSchema, while type_name, if given, must be a string and not null.
  CompiledSchema schema() {
    CompiledSchema s;
    auto read_prop = [this] { return prop(); };
    members("struct CompiledSchema", [&](const std::string& k) {
      if (k == "type_name") s.type_name = text(k);
      else if (k == "properties") s.properties = props(k);
      else if (k == "definitions") s.definitions = props(k);
      else if (k == "required") s.required = names(k);
      else if (k == "additional_properties") s.additional_properties = opt_bool(k);
      else if (k == "read_only_properties") s.read_only_properties = names(k);
      else if (k == "write_only_properties") s.write_only_properties = names(k);
      else if (k == "create_only_properties") s.create_only_properties = names(k);
      else if (k == "deprecated_properties") s.deprecated_properties = names(k);
      else if (k == "conditional_create_only_properties") s.conditional_create_only_properties = names(k);
      else if (k == "primary_identifier") s.primary_identifier = names(k);
      else if (k == "replacement_strategy") s.replacement_strategy = opt_text(k);
      else if (k == "documentation_url") s.documentation_url = opt_text(k);
      else if (k == "source_url") s.source_url = opt_text(k);
      else if (k == "all_of") s.all_of = records<PropSchema>(k, read_prop);
      else if (k == "any_of") s.any_of = records<PropSchema>(k, read_prop);
      else if (k == "one_of") s.one_of = records<PropSchema>(k, read_prop);
      else if (k == "if_then_else") s.if_then_else = records<IfThenElse>(k, [this] { return conditional(); });
      else if (k == "dependent_required") s.dependent_required = deps(k);
      else if (k == "dependent_excluded") s.dependent_excluded = deps(k);
      else if (k == "required_or") s.required_or = names(k);
      else if (k == "required_xor") s.required_xor = names(k);
      else return false;
      return true;
    });
    return s;
  }

  // Lets read_compiled_schemas() walk the outer map itself and still share the position with the
  // record functions.
  Cursor& cursor() { return c_; }

 private:
  // Consumes the null ahead and answers "absent".
  template <class T>
  std::optional<T> null_of() {
    // The null has to be consumed even though it carries no value, or the enclosing object() would
    // find it where it expects a comma.
    c_.skip();
    return std::nullopt;
  }
  // A JSON number can only begin with a minus or a digit, so one character decides.
  bool is_number_ahead() {
    const char p = c_.peek();
    return p == '-' || (p >= '0' && p <= '9');
  }

  // Borrowed from read_checked_text(), where both objects live for the duration of one read.
  Cursor& c_;
  bool refuse_repeats_;
};

// The boundary between exceptions and results: only ReadFailure is caught, anything else passes
// through to the caller. `read` gets a Reader at the start of the text and returns the finished
// record.
template <typename T, typename F>
Result<T, SchemaReadError> read_checked_text(std::string_view text, F read, bool refuse_repeats = true) {
  try {
    Cursor cursor(text);
    Reader reader(cursor, refuse_repeats);
    return read(reader);
  } catch (const ReadFailure& f) {
    return make_err(SchemaReadError{f.message});
  }
}

// The reader walks the text as it finds it: only text that passed the strict syntax check
// (or is strict JSON by construction) is handed to it.
template <typename T, typename F>
Result<T, SchemaReadError> read_text(std::string_view text, F read) {
  // The depth limit also bounds the recursion of the second pass, because each step down into a
  // nested record or value enters at least one more array or object.
  auto checked = check_json(text, DOCUMENT_DEPTH_LIMIT);
  if (!checked.ok()) return make_err(SchemaReadError{std::move(checked.error())});
  return read_checked_text<T>(text, read);
}

}  // namespace

Result<CompiledSchemaMap, SchemaReadError> read_compiled_schemas(std::string_view text) {
  return read_text<CompiledSchemaMap>(text, [](Reader& r) {
    Cursor& c = r.cursor();
    // The outer object is a map and not a record, so it bypasses Reader::members(): a type name
    // given twice does not fail, and the later schema replaces the earlier one.
    if (c.peek() != '{') wrong(c, "COMPILED_SCHEMAS", "a map");
    CompiledSchemaMap out;
    c.object([&](std::string key) { out[std::move(key)] = r.schema(); });
    return out;
  });
}

Result<CompiledSchema, SchemaReadError> read_compiled_schema(std::string_view text) {
  return read_text<CompiledSchema>(text, [](Reader& r) { return r.schema(); });
}

Result<CompiledSchema, SchemaReadError> read_embedded_compiled_schema(std::string_view text) {
  // Goes straight to the second pass, so the text must already be well-formed. Wrong member types
  // are still reported as errors.
  return read_checked_text<CompiledSchema>(text, [](Reader& r) { return r.schema(); }, /*refuse_repeats=*/false);
}

Result<PropSchema, SchemaReadError> read_prop_schema(std::string_view text) {
  return read_text<PropSchema>(text, [](Reader& r) { return r.prop(); });
}

// Fails when the record has no condition, unlike the other single-record readers, which accept {}.
Result<IfThenElse, SchemaReadError> read_if_then_else(std::string_view text) {
  return read_text<IfThenElse>(text, [](Reader& r) { return r.conditional(); });
}

Result<ConditionSchema, SchemaReadError> read_condition_schema(std::string_view text) {
  return read_text<ConditionSchema>(text, [](Reader& r) { return r.condition(); });
}

}  // namespace formwork::data_source::schema_json

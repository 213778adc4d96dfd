// Caller rule files: an exact JSON reader that reports line and column, the file and rule
// records, the rule checks and the compilation of each expression.
#include "formwork/cel_engine/custom_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/common/log.hpp"
#include "formwork/common/text.hpp"
#include "formwork/rules/helpers.hpp"

namespace formwork::cel_engine {

namespace {

// ---- the reader -----------------------------------------------------------------------------

// Line (1-based) and column (bytes consumed on that line) after the reader's last step.
struct Pos {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

struct Node {
  enum class Kind : std::uint8_t { Null, Bool, Int, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;                 // a string's value, a number as written
  std::vector<Node> items;          // kept array elements or object member values
  std::vector<std::string> keys;    // kept object member names
  std::vector<Pos> key_ends;        // where each kept member name ends
  std::size_t count = 0;            // elements or members, kept or not
  Pos end;                          // where the value ends
};

struct ReadError {
  std::string message;
  Pos at;
  std::string text() const { return fmt::format("{} at line {} column {}", message, at.line, at.column); }
};

// Open arrays and objects accepted at once; deeper input is an error.
constexpr std::size_t kMaxFileNesting = 128;

// Which values the reader stores: a child of `parent` (an open container at `depth`, the
// document being depth 0) with member name `key` (empty in an array) is kept when this
// answers true. Values not kept are still read and checked, but cost no memory, so that
// members nobody reads cannot make the tree many times larger than the text.
using KeepFn = bool (*)(std::size_t depth, const Node& parent, std::string_view key);

// One JSON document: exactly one value surrounded only by white space. Iterative: open
// containers live on an explicit stack.
class Reader {
 public:
  Reader(std::string_view text, KeepFn keep) : text_(text), keep_(keep) {}

  Result<Node, ReadError> read() {
    std::vector<Frame> stack;
    Node done;
    bool have_value = false;
    bool keep_next = true;  // whether the value about to be read is kept
    for (;;) {
      if (!have_value) {
        skip_ws();
        if (eof()) return fail(stack.empty() ? "EOF while parsing a value" : eof_message(stack.back().node));
        const char c = peek();
        if (c == '[' || c == '{') {
          step();
          if (stack.size() >= kMaxFileNesting) return fail("recursion limit exceeded");
          Frame open;
          open.node.kind = c == '[' ? Node::Kind::Array : Node::Kind::Object;
          open.kept = keep_next;
          stack.push_back(std::move(open));
          skip_ws();
          if (eof()) return fail(eof_message(stack.back().node));
          if (peek() == (c == '[' ? ']' : '}')) {
            step();
            done = close(stack);
            have_value = true;
            continue;
          }
          if (c == '{') {
            if (auto err = read_key(stack.back())) return make_err(std::move(*err));
          }
          keep_next = wants(stack);
          continue;
        }
        auto scalar = read_scalar(keep_next);
        if (!scalar) return make_err(std::move(scalar).error());
        done = std::move(*scalar);
        have_value = true;
        continue;
      }
      if (stack.empty()) break;
      Frame& top = stack.back();
      if (wants(stack)) {
        top.node.items.push_back(std::move(done));
        if (top.node.kind == Node::Kind::Object) {
          top.node.keys.push_back(std::move(top.key));
          top.node.key_ends.push_back(top.key_end);
        }
      }
      ++top.node.count;
      skip_ws();
      if (eof()) return fail(eof_message(top.node));
      const bool array = top.node.kind == Node::Kind::Array;
      const char c = peek();
      step();
      if (c == ',') {
        skip_ws();
        if (!eof() && peek() == (array ? ']' : '}')) {
          step();
          return fail("trailing comma");
        }
        if (!array) {
          if (eof()) return fail(eof_message(top.node));
          if (auto err = read_key(top)) return make_err(std::move(*err));
        }
        keep_next = wants(stack);
        have_value = false;
        continue;
      }
      if (c == (array ? ']' : '}')) {
        done = close(stack);
        continue;
      }
      return fail(array ? "expected `,` or `]`" : "expected `,` or `}`");
    }
    skip_ws();
    if (!eof()) {
      step();
      return fail("trailing characters");
    }
    return done;
  }

 private:
  bool eof() const { return i_ >= text_.size(); }
  char peek() const { return text_[i_]; }
  void step() {
    if (text_[i_] == '\n') {
      ++pos_.line;
      pos_.column = 0;
    } else {
      ++pos_.column;
    }
    ++i_;
  }
  void skip_ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) step();
  }
  Err<ReadError> fail(std::string message) const { return make_err(ReadError{std::move(message), pos_}); }
  static const char* eof_message(const Node& open) {
    return open.kind == Node::Kind::Array ? "EOF while parsing a list" : "EOF while parsing an object";
  }
  struct Frame {
    Node node;
    bool kept = true;     // the container itself is kept
    std::string key;      // the member being read (objects)
    Pos key_end;
  };

  // Whether the value being read inside the innermost open container is kept.
  bool wants(const std::vector<Frame>& stack) const {
    const Frame& top = stack.back();
    return top.kept && keep_(stack.size() - 1, top.node, top.key);
  }

  Node close(std::vector<Frame>& stack) {
    Node n = std::move(stack.back().node);
    stack.pop_back();
    n.end = pos_;
    return n;
  }

  // At the first character of a member name: the name, then ':'.
  std::optional<ReadError> read_key(Frame& object) {
    if (peek() != '"') {
      step();
      return ReadError{"key must be a string", pos_};
    }
    step();
    object.key.clear();
    if (auto err = read_string_body(&object.key)) return err;
    object.key_end = pos_;
    skip_ws();
    if (eof()) return ReadError{"EOF while parsing an object", pos_};
    if (peek() != ':') {
      step();
      return ReadError{"expected `:`", pos_};
    }
    step();
    return std::nullopt;
  }

  Result<Node, ReadError> read_scalar(bool keep) {
    Node n;
    const char c = peek();
    if (c == '"') {
      step();
      n.kind = Node::Kind::String;
      if (auto err = read_string_body(keep ? &n.text : nullptr)) return make_err(std::move(*err));
    } else if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      for (char w : word) {
        if (eof()) return fail("EOF while parsing a value");
        if (peek() != w) {
          step();
          return fail("expected ident");
        }
        step();
      }
      n.kind = c == 'n' ? Node::Kind::Null : Node::Kind::Bool;
      n.boolean = c == 't';
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      if (auto err = read_number(n)) return make_err(std::move(*err));
      if (!keep) n.text.clear();
    } else {
      step();
      return fail("expected value");
    }
    n.end = pos_;
    return n;
  }

  std::optional<ReadError> read_number(Node& n) {
    const std::size_t start = i_;
    auto digits = [&]() {
      std::size_t count = 0;
      while (!eof() && peek() >= '0' && peek() <= '9') {
        step();
        ++count;
      }
      return count;
    };
    bool is_float = false;
    if (peek() == '-') step();
    if (eof()) return ReadError{"EOF while parsing a value", pos_};
    if (peek() == '0') {
      step();
      if (!eof() && peek() >= '0' && peek() <= '9') {
        step();
        return ReadError{"invalid number", pos_};
      }
    } else if (digits() == 0) {
      if (!eof()) step();
      return ReadError{"invalid number", pos_};
    }
    if (!eof() && peek() == '.') {
      step();
      is_float = true;
      if (digits() == 0) return ReadError{eof() ? "EOF while parsing a value" : "invalid number", pos_};
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      step();
      is_float = true;
      if (!eof() && (peek() == '+' || peek() == '-')) step();
      if (digits() == 0) return ReadError{eof() ? "EOF while parsing a value" : "invalid number", pos_};
    }
    n.kind = is_float ? Node::Kind::Float : Node::Kind::Int;
    n.text = std::string(text_.substr(start, i_ - start));
    return std::nullopt;
  }

  // After the opening quote: the value up to and including the closing quote, decoded into
  // `out` unless it is null.
  std::optional<ReadError> read_string_body(std::string* out) {
    for (;;) {
      if (eof()) return ReadError{"EOF while parsing a string", pos_};
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        step();
        return std::nullopt;
      }
      if (c < 0x20) {
        step();
        return ReadError{"control character (\\u0000-\\u001F) found while parsing a string", pos_};
      }
      if (c == '\\') {
        step();
        if (auto err = read_escape(out)) return err;
        continue;
      }
      if (c < 0x80) {
        if (out != nullptr) out->push_back(static_cast<char>(c));
        step();
        continue;
      }
      const std::size_t len = utf8_sequence_length(text_.substr(i_));
      if (len == 0) {
        step();
        return ReadError{"invalid unicode code point", pos_};
      }
      if (out != nullptr) out->append(text_.substr(i_, len));
      for (std::size_t k = 0; k < len; ++k) step();
    }
  }

  // The length of the well-formed UTF-8 sequence that starts `s`, or 0.
  static std::size_t utf8_sequence_length(std::string_view s) {
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    char32_t min = 0;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, min = 0x80, cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
      return 0;
    }
    if (s.size() < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[k]);
      if ((b & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
  }

  std::optional<ReadError> read_hex4(char32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return ReadError{"EOF while parsing a string", pos_};
      const char h = peek();
      step();
      int v = -1;
      if (h >= '0' && h <= '9') v = h - '0';
      else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
      if (v < 0) return ReadError{"invalid escape", pos_};
      out = (out << 4) | static_cast<char32_t>(v);
    }
    return std::nullopt;
  }

  // After the backslash.
  std::optional<ReadError> read_escape(std::string* out) {
    std::string ignored;
    std::string& to = out != nullptr ? *out : ignored;
    if (eof()) return ReadError{"EOF while parsing a string", pos_};
    const char e = peek();
    step();
    switch (e) {
      case '"': to.push_back('"'); return std::nullopt;
      case '\\': to.push_back('\\'); return std::nullopt;
      case '/': to.push_back('/'); return std::nullopt;
      case 'b': to.push_back('\b'); return std::nullopt;
      case 'f': to.push_back('\f'); return std::nullopt;
      case 'n': to.push_back('\n'); return std::nullopt;
      case 'r': to.push_back('\r'); return std::nullopt;
      case 't': to.push_back('\t'); return std::nullopt;
      case 'u': break;
      default: return ReadError{"invalid escape", pos_};
    }
    char32_t cp = 0;
    if (auto err = read_hex4(cp)) return err;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return ReadError{"lone leading surrogate in hex escape", pos_};
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i_ + 1 >= text_.size() || text_[i_] != '\\' || text_[i_ + 1] != 'u') {
        return ReadError{"unexpected end of hex escape", pos_};
      }
      step();
      step();
      char32_t low = 0;
      if (auto err = read_hex4(low)) return err;
      if (low < 0xDC00 || low > 0xDFFF) return ReadError{"lone leading surrogate in hex escape", pos_};
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(to, cp);
    return std::nullopt;
  }

  std::string_view text_;
  KeepFn keep_;
  std::size_t i_ = 0;
  Pos pos_;
};

// ---- the records ----------------------------------------------------------------------------

std::string describe(const Node& n) {
  switch (n.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", n.boolean);
    case Node::Kind::Int: return fmt::format("integer `{}`", n.text);
    case Node::Kind::Float: return fmt::format("floating point `{}`", n.text);
    case Node::Kind::String: return fmt::format("string \"{}\"", n.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

ReadError invalid_type(const Node& n, std::string_view expected) {
  return ReadError{fmt::format("invalid type: {}, expected {}", describe(n), expected), n.end};
}

// A rule as written, before its checks.
struct RuleDef {
  std::string rule_id;
  std::optional<std::string> resource_type;
  std::string expression;
  std::string message;
  std::optional<std::string> prop_path;
  std::optional<std::string> suggested_fix;
  rules::Severity severity = rules::Severity::Info;
  std::optional<std::string> category;
};

constexpr std::array<std::string_view, 8> kRuleFields = {
    "rule_id", "resource_type", "expression", "message", "prop_path", "suggested_fix", "severity", "category"};
constexpr std::array<bool, 8> kRuleFieldRequired = {true, false, true, true, false, false, true, false};

std::optional<ReadError> read_rule_field(std::size_t field, const Node& value, RuleDef& def) {
  if (field == 6) {
    if (value.kind != Node::Kind::String) return invalid_type(value, "variant identifier");
    auto severity = rules::severity_from_document(value.text);
    if (!severity) return ReadError{std::move(severity).error(), value.end};
    def.severity = *severity;
    return std::nullopt;
  }
  std::optional<std::string>* optional_slot = nullptr;
  std::string* required_slot = nullptr;
  switch (field) {
    case 0: required_slot = &def.rule_id; break;
    case 1: optional_slot = &def.resource_type; break;
    case 2: required_slot = &def.expression; break;
    case 3: required_slot = &def.message; break;
    case 4: optional_slot = &def.prop_path; break;
    case 5: optional_slot = &def.suggested_fix; break;
    default: optional_slot = &def.category; break;
  }
  if (optional_slot != nullptr && value.kind == Node::Kind::Null) {
    optional_slot->reset();
    return std::nullopt;
  }
  if (value.kind != Node::Kind::String) return invalid_type(value, "a string");
  if (optional_slot != nullptr) *optional_slot = value.text;
  else *required_slot = value.text;
  return std::nullopt;
}

std::optional<ReadError> read_rule(const Node& node, RuleDef& def) {
  if (node.kind == Node::Kind::Array) {
    if (node.count != kRuleFields.size()) {
      return ReadError{fmt::format("invalid length {}, expected struct CustomRuleDef with {} elements",
                                   node.count, kRuleFields.size()),
                       node.end};
    }
    for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
      if (auto err = read_rule_field(i, node.items[i], def)) return err;
    }
    return std::nullopt;
  }
  if (node.kind != Node::Kind::Object) return invalid_type(node, "struct CustomRuleDef");
  std::array<bool, kRuleFields.size()> seen{};
  for (std::size_t m = 0; m < node.keys.size(); ++m) {
    std::size_t field = kRuleFields.size();
    for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
      if (kRuleFields[i] == node.keys[m]) field = i;
    }
    if (field == kRuleFields.size()) continue;
    if (seen[field]) return ReadError{fmt::format("duplicate field `{}`", kRuleFields[field]), node.key_ends[m]};
    seen[field] = true;
    if (auto err = read_rule_field(field, node.items[m], def)) return err;
  }
  for (std::size_t i = 0; i < kRuleFields.size(); ++i) {
    if (kRuleFieldRequired[i] && !seen[i]) {
      return ReadError{fmt::format("missing field `{}`", kRuleFields[i]), node.end};
    }
  }
  return std::nullopt;
}

std::optional<ReadError> read_rules_list(const Node& node, std::vector<RuleDef>& out) {
  if (node.kind != Node::Kind::Array) return invalid_type(node, "a sequence");
  out.reserve(node.items.size());
  for (const Node& item : node.items) {
    RuleDef def;
    if (auto err = read_rule(item, def)) return err;
    out.push_back(std::move(def));
  }
  return std::nullopt;
}

// The reader keeps the rules list (the member "rules", or the first element of the array
// form), each rule, and each rule's declared members; nothing below a member's value.
bool keep_in_rule_file(std::size_t depth, const Node& parent, std::string_view key) {
  const bool array = parent.kind == Node::Kind::Array;
  switch (depth) {
    case 0: return array ? parent.count == 0 : key == "rules";
    case 1: return true;
    case 2:
      if (array) return parent.count < kRuleFields.size();
      for (std::string_view field : kRuleFields)
        if (field == key) return true;
      return false;
    default: return false;
  }
}

Result<std::vector<RuleDef>, std::string> read_rule_file(std::string_view content) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);  // a byte-order mark
  auto tree = Reader(content, keep_in_rule_file).read();
  if (!tree) return make_err(tree.error().text());
  const Node& root = *tree;
  std::vector<RuleDef> defs;
  std::optional<ReadError> err;
  if (root.kind == Node::Kind::Array) {
    if (root.count != 1) {
      err = ReadError{fmt::format("invalid length {}, expected struct CustomRuleFile with 1 element", root.count),
                      root.end};
    } else {
      err = read_rules_list(root.items[0], defs);
    }
  } else if (root.kind == Node::Kind::Object) {
    bool seen = false;
    for (std::size_t m = 0; m < root.keys.size() && !err; ++m) {
      if (root.keys[m] != "rules") continue;
      if (seen) {
        err = ReadError{"duplicate field `rules`", root.key_ends[m]};
        break;
      }
      seen = true;
      err = read_rules_list(root.items[m], defs);
    }
    if (!err && !seen) err = ReadError{"missing field `rules`", root.end};
  } else {
    err = invalid_type(root, "struct CustomRuleFile");
  }
  if (err) return make_err(err->text());
  return defs;
}

// ---- the checks -----------------------------------------------------------------------------

bool is_blank(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_unicode_white_space(decode_utf8_at(text, i))) return false;
  }
  return true;
}

bool is_identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

Result<CustomRule, std::string> check_and_compile(RuleDef def) {
  if (is_blank(def.rule_id)) return make_err(std::string("Custom rule has an empty 'rule_id'"));
  if (!rules::is_valid_custom_rule_id(def.rule_id)) {
    return make_err(fmt::format(
        "Custom rule '{}' has an invalid 'rule_id': only letters, digits, and the separators '_', '.', '-' are allowed",
        def.rule_id));
  }
  if (is_blank(def.message)) return make_err(fmt::format("Custom rule '{}' has an empty 'message'", def.rule_id));
  if (is_blank(def.expression)) return make_err(fmt::format("Custom rule '{}' has an empty 'expression'", def.rule_id));
  auto program = cel::compile(def.expression);
  if (!program.ok()) {
    return make_err(
        fmt::format("Failed to compile CEL expression for rule '{}': {}", def.rule_id, program.error().text()));
  }
  for (const std::string& fn : program.value().functions()) {
    if (is_identifier(fn) && !is_allowed_custom_function(fn)) {
      return make_err(fmt::format("Custom rule '{}' references unknown function '{}'", def.rule_id, fn));
    }
  }
  return CustomRule{std::move(def.rule_id),     std::move(def.resource_type), std::move(def.message),
                    std::move(def.prop_path),   std::move(def.suggested_fix), def.severity,
                    std::move(def.category),    std::move(program.value()),   rules::RuleOrigin::Custom};
}

}  // namespace

bool is_allowed_custom_function(std::string_view name) {
  static const std::unordered_set<std::string_view> allowed = {
      "has",           "all",        "exists",       "existsOne",      "exists_one",     "map",
      "filter",        "contains",   "size",         "max",            "min",            "startsWith",
      "endsWith",      "string",     "bytes",        "double",         "int",            "uint",
      "matches",       "duration",   "timestamp",    "getFullYear",    "getMonth",       "getDayOfYear",
      "getDayOfMonth", "getDate",    "getDayOfWeek", "getHours",       "getMinutes",     "getSeconds",
      "getMilliseconds", "type"};
  return allowed.contains(name);
}

Result<std::vector<CustomRule>, std::string> load_custom_rules(
    const std::vector<validation_engine::ExternalRuleSource>& sources) {
  std::vector<CustomRule> loaded;
  for (const auto& source : sources) {
    auto defs = read_rule_file(source.content);
    if (!defs) return make_err(fmt::format("Failed to load rules from {}: {}", source.name, defs.error()));
    for (RuleDef& def : *defs) {
      auto rule = check_and_compile(std::move(def));
      if (!rule) return make_err(fmt::format("Failed to load rules from {}: {}", source.name, rule.error()));
      loaded.push_back(std::move(*rule));
    }
    log::info("cel_engine::engine", "Loaded {} custom rules from {}", defs->size(), source.name);
  }
  return loaded;
}

}  // namespace formwork::cel_engine

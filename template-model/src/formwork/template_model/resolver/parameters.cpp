/*
 * Reads the Parameters section of a template into typed parameter records, and collects a defect
 * for each declaration or property that breaks the rules. Validation and reading are separate
 * passes over the same declaration: a bad property is reported, yet the record is still built from
 * whatever can be read. Scalars are reduced to text first, so defaults and allowed values share
 * one form however they were written. Another function turns such a text into JSON according to
 * the parameter's type.
 */
#include "formwork/template_model/resolver/parameters.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "formwork/common/json.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/utf8.hpp"

namespace formwork::template_model::resolver {

namespace {

constexpr std::string_view PARAMETERS_LOG_TARGET = "template_model::resolver";

// The eleven property keys a parameter declaration accepts, in message order.
const std::vector<std::string>& accepted_keys() {
  // Built once and used for the message about unknown keys. A key added here also needs a branch
  // in validate_property, or the message would list a key that is itself refused.
  static const std::vector<std::string> keys = {
      "AllowedPattern", "AllowedValues", "ConstraintDescription", "Default",
      "Description",    "MaxLength",     "MinLength",             "MaxValue",
      "MinValue",       "NoEcho",        "Type"};
  return keys;
}

bool parameter_all_digits(std::string_view s) {
  // Empty text is not a number, which also rules out a lone sign once the readers below have
  // removed it.
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Optional "+", then digits only; no spaces, no overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view s) {
  // from_chars does not accept a leading plus, so it is removed here. "+5" gives 5, while "+",
  // "+-5" and " 5" give none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!parameter_all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Text of digits only can still be too large for 64 bits; from_chars then reports an error and
  // the answer is none, not a clipped value.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Optional "+" or "-", then digits only; no spaces, no overflow.
std::optional<std::int64_t> read_signed(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!parameter_all_digits(s)) return std::nullopt;
  // Parse with the sign so that the most negative value reads.
  std::string text = negative ? "-" + std::string(s) : std::string(s);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

// A finite float in decimal or exponent notation; none otherwise (inf and nan spellings
// read but are not finite, so they give none as well).
std::optional<double> read_finite_float(std::string_view s) {
  // The plus is removed only when no second sign follows. Otherwise "+-5" would turn into "-5" and
  // be accepted; left as it is, from_chars refuses it.
  if (s.size() >= 2 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// A negative length gives none, whether it is written as a number or as a string, so the field
// stays unset.
std::optional<std::uint64_t> read_length(const Node& node) {
  if (const auto* i = node.get_if<Node::Int>()) {
    if (i->value >= 0) return static_cast<std::uint64_t>(i->value);
    return std::nullopt;
  }
  if (const auto* s = node.get_if<Node::String>()) return read_unsigned(s->value);
  return std::nullopt;
}

// Bounds are held as whole numbers: the number 5 and the string "+5" both give 5, while a Float or
// the string "1.5" gives none.
std::optional<std::int64_t> read_bound(const Node& node) {
  if (const auto* i = node.get_if<Node::Int>()) return i->value;
  if (const auto* s = node.get_if<Node::String>()) return read_signed(s->value);
  return std::nullopt;
}

// Accepts a boolean or the word true in any ASCII letter case, so "True" counts. Everything else
// means false, including values that validate_property reports.
bool read_no_echo(const Node& node) {
  if (const auto* b = node.get_if<Node::Bool>()) return b->value;
  if (const auto* s = node.get_if<Node::String>()) {
    const std::string& t = s->value;
    // Besides refusing other words early, this keeps the fixed four-character loop below inside
    // the string.
    if (t.size() != 4) return false;
    static constexpr char kTrue[] = "true";
    for (std::size_t i = 0; i < 4; ++i) {
      char c = t[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kTrue[i]) return false;
    }
    return true;
  }
  return false;
}

// The E2001 message for one property of a declaration, or none when it is valid.
std::optional<std::string> validate_property(std::string_view name, std::string_view key,
                                             const Node& value) {
  // Null is tested ahead of the type in most branches so that it gets its own message.
  // AllowedValues has no such test, and a null there is reported as not being an array.
  const bool is_null = value.is_null();
  if (key == "Type") {
    if (is_null) return fmt::format("Parameter '{}': Type must not be null", name);
    if (!value.is<Node::String>()) return fmt::format("Parameter '{}': Type must be a string", name);
    return std::nullopt;
  }
  if (key == "NoEcho") {
    if (is_null) return fmt::format("Parameter '{}': NoEcho must not be null", name);
    if (!node_matches_param_type(value, "boolean")) {
      return fmt::format("Parameter '{}': NoEcho must be a boolean", name);
    }
    return std::nullopt;
  }
  if (key == "MinValue" || key == "MaxValue") {
    if (is_null) return fmt::format("Parameter '{}': {} must not be null", name, key);
    if (!node_matches_param_type(value, "number")) {
      return fmt::format("Parameter '{}': {} must be a number", name, key);
    }
    return std::nullopt;
  }
  if (key == "MinLength" || key == "MaxLength") {
    if (is_null) return fmt::format("Parameter '{}': {} must not be null", name, key);
    if (!node_matches_param_type(value, "integer")) {
      return fmt::format("Parameter '{}': {} must be an integer", name, key);
    }
    return std::nullopt;
  }
  if (key == "AllowedValues") {
    if (!value.is<Node::Array>()) {
      return fmt::format("Parameter '{}': AllowedValues must be an array", name);
    }
    return std::nullopt;
  }
  if (key == "Default" || key == "Description" || key == "AllowedPattern" ||
      key == "ConstraintDescription") {
    if (is_null) return fmt::format("Parameter '{}': {} must not be null", name, key);
    // Despite the message, numbers, booleans and arrays pass here; only maps and intrinsics are
    // refused. A Default of 5 is therefore valid and is later read as the text 5.
    if (value.is<Node::Object>() || value.is<Node::Intrinsic>()) {
      return fmt::format("Parameter '{}': {} must be a string", name, key);
    }
    return std::nullopt;
  }
  return fmt::format("Parameter '{}': '{}' is not one of {}", name, key,
                     message::render_str_list(accepted_keys()));
}

// Fills a record from the properties it can read and leaves the rest at their initial values. It
// does not rely on validation having succeeded, since extract_parameters calls it for declarations
// with defects too.
ParameterInfo build_info(const Arena& arena, const Node::Object& obj) {
  ParameterInfo info;
  auto first = [&obj](std::string_view key) -> std::optional<NodeId> { return obj.find(key); };

  if (auto id = first("Type")) {
    if (const auto* s = arena.node(*id).as_string()) info.param_type = *s;
  }
  if (auto id = first("Default")) info.default_value = scalar_text(arena.node(*id));
  if (auto id = first("AllowedValues")) {
    if (arena.contains(*id)) {
      if (const auto* arr = arena.node(*id).as_array()) {
        std::vector<std::string> values;
        for (NodeId item : arr->items) {
          // Items without a scalar text, such as null or a map, are skipped. The list is set even
          // when nothing remains, so an empty list stays distinct from an absent AllowedValues.
          if (auto t = scalar_text(arena.node(item))) values.push_back(std::move(*t));
        }
        info.allowed_values = std::move(values);
      }
    }
  }
  if (auto id = first("AllowedPattern")) {
    if (const auto* s = arena.node(*id).as_string()) info.allowed_pattern = *s;
  }
  if (auto id = first("MinLength")) info.min_length = read_length(arena.node(*id));
  if (auto id = first("MaxLength")) info.max_length = read_length(arena.node(*id));
  if (auto id = first("MinValue")) info.min_value = read_bound(arena.node(*id));
  if (auto id = first("MaxValue")) info.max_value = read_bound(arena.node(*id));
  if (auto id = first("Description")) {
    if (const auto* s = arena.node(*id).as_string()) info.description = *s;
  }
  if (auto id = first("NoEcho")) info.no_echo = read_no_echo(arena.node(*id));

  // Has to come after Type and Default have been read, because the match depends on both. Without
  // a default, or when the engine cannot decide, default_matches_allowed_pattern stays unset,
  // which is not the same as false.
  if (info.allowed_pattern) {
    info.allowed_pattern_valid = formwork::patterns::ecma::is_service_valid(*info.allowed_pattern);
    if (info.default_value) {
      const int answer = formwork::patterns::ecma::default_matches_pattern(
          *info.allowed_pattern, *info.default_value, is_list_param_type(info.param_type));
      // 2: undecided (the anchored pattern does not compile, or the engine gave up).
      if (answer == 0 || answer == 1) info.default_matches_allowed_pattern = answer == 1;
    }
  }
  return info;
}

}  // namespace

bool is_list_param_type(std::string_view param_type) noexcept {
  // Looks only at the start of the type, so List<Number> is a list. A name shorter than five
  // characters is fine, as substr then returns what there is.
  return param_type == "CommaDelimitedList" || param_type.substr(0, 5) == "List<";
}

std::string float_scalar_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest fixed text of any double is under 400 characters (the largest finite
  // value has 309 integer digits; the smallest denormal 326 characters).
  std::array<char, 512> buf;
  // Fixed notation without a precision gives the shortest digits that read back to the same value,
  // and no exponent: 1.0 becomes 1, 0.1 stays 0.1, and 1e21 becomes a 1 with 21 zeros.
  auto [p, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf.data(), p);
}

// The number 1 and the string "1" give the same text, as do true and "true". Null, arrays, maps
// and intrinsics have none.
std::optional<std::string> scalar_text(const Node& node) {
  switch (node.kind()) {
    case Node::Kind::Bool:
      return std::string(node.get_if<Node::Bool>()->value ? "true" : "false");
    case Node::Kind::Int:
      return std::to_string(node.get_if<Node::Int>()->value);
    case Node::Kind::Float:
      return float_scalar_text(node.get_if<Node::Float>()->value);
    case Node::Kind::String:
      return node.get_if<Node::String>()->value;
    default:
      return std::nullopt;
  }
}

// A value of the matching kind passes at once, and a whole number also counts as a number, though
// a Float never counts as an integer. Strings are left to the coercion rules, which judge whether
// the text can stand for the type.
bool node_matches_param_type(const Node& node, std::string_view json_type) {
  if (json_type == "integer" && node.is<Node::Int>()) return true;
  if (json_type == "boolean" && node.is<Node::Bool>()) return true;
  if (json_type == "number" && (node.is<Node::Int>() || node.is<Node::Float>())) return true;
  if (const auto* s = node.get_if<Node::String>()) {
    return coercion::type_compatible(Json(s->value), json_type);
  }
  return false;
}

Json param_string_to_json(std::string_view text, std::string_view param_type) {
  if (is_list_param_type(param_type)) {
    Json out = Json::array();
    std::size_t start = 0;
    while (true) {
      // Each comma ends a piece, and the piece after the last comma is added too. "a, b," gives
      // "a", "b" and an empty string, and empty text gives a list of one empty string. Pieces stay
      // strings whatever the list's element type.
      const std::size_t comma = text.find(',', start);
      const std::string_view piece =
          text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      out.push_back(std::string(utf8::trim_white_space(piece)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return out;
  }
  // Whole numbers are tried first so that "5" becomes the integer 5 and not 5.0. "1.5" and "1e3"
  // become floats, and text that is neither falls through and is kept as a string.
  if (param_type == "Number") {
    if (auto i = read_signed(text)) return Json(*i);
    if (auto f = read_finite_float(text)) return Json(*f);
  }
  return Json(std::string(text));
}

ExtractedParameters extract_parameters(const TemplateIR& ir) {
  ExtractedParameters out;
  const Arena& arena = ir.arena;
  if (ir.parameters == NO_NODE || !arena.contains(ir.parameters)) return out;
  const auto* section = arena.node(ir.parameters).as_object();
  if (section == nullptr) return out;

  for (const auto& member : section->members) {
    const std::string& name = member.key;
    const SpannedNode& slot = arena.get(member.value);
    const std::string param_path = fmt::format("Parameters/{}", name);
    // A null declaration is reported and dropped. One that is neither null nor a map is dropped
    // just below without a defect from this function.
    if (slot.node.is_null()) {
      out.defects.push_back(make_parse_defect_at(
          "E2001", fmt::format("Parameter '{}': None is not of type 'object'", name), slot.span,
          param_path));
      continue;
    }
    const auto* obj = slot.node.as_object();
    if (obj == nullptr) continue;

    // Type is searched for separately because the validation loop sees only the properties that
    // are present. A missing Type is reported, but the parameter is still read and kept.
    bool has_type = false;
    for (const auto& prop : obj->members) {
      if (prop.key == "Type") {
        has_type = true;
        break;
      }
    }
    if (!has_type) {
      out.defects.push_back(make_parse_defect_at(
          "E2001", fmt::format("Parameter '{}': 'Type' is a required property", name), slot.span,
          param_path));
    }
    // Every property is checked, so one declaration can yield several defects, each with the
    // property's own span and path.
    for (const auto& prop : obj->members) {
      const SpannedNode& value = arena.get(prop.value);
      if (auto msg = validate_property(name, prop.key, value.node)) {
        out.defects.push_back(make_parse_defect_at("E2001", std::move(*msg), value.span,
                                                   fmt::format("Parameters/{}/{}", name, prop.key)));
      }
    }
    out.parameters.insert_or_assign(name, build_info(arena, *obj));
  }

  // These counts serve only the log line below.
  std::size_t with_allowed = 0;
  std::size_t with_default = 0;
  for (const auto& [n, info] : out.parameters) {
    if (info.allowed_values) ++with_allowed;
    if (info.default_value) ++with_default;
  }
  log::debug(PARAMETERS_LOG_TARGET, "Extracted {} parameters ({} with AllowedValues, {} with Default)",
             out.parameters.size(), with_allowed, with_default);
  return out;
}

}  // namespace formwork::template_model::resolver

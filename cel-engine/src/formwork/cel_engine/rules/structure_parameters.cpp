// Parameter declarations: names and types, defaults among the allowed values, numbers of
// Number parameters, parameters feeding image ids, password-like parameters, and defaults
// within the parameter's own constraints.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <re2/re2.h>

#include "formwork/cel_engine/rules/resources_helpers.hpp"
#include "formwork/cel_engine/rules/structure_steps.hpp"
#include "formwork/cel_engine/rules/structure_support.hpp"
#include "formwork/common/text.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/resolver/parameters.hpp"

namespace formwork::cel_engine::rules::structure {
namespace {

using detail::NameSet;
using detail::report;
using template_model::resolver::ParameterInfo;

constexpr std::size_t MAX_PARAMETER_NAME_BYTES = 255;
constexpr std::size_t APPROACHING_PARAMETER_NAME_BYTES = 229;

std::string param_path(std::string_view name) { return std::string("Parameters/").append(name); }

bool unwrap(std::string_view text, std::string_view prefix, std::string_view& inner) {
  if (text.size() < prefix.size() + 1 || !text.starts_with(prefix) || !text.ends_with('>')) return false;
  inner = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return true;
}

enum class TypeVerdict { Documented, Undocumented, Invalid };

// A type outside the documented list is accepted when it wraps (in "List<...>" or the SSM
// parameter wrapper, with at most one more "List<...>" inside) an AWS type name of at least
// three non-empty "::"-separated pieces, or when it is "List<String>", which CloudFormation
// deploys as a list of texts. The documented list is short: it is scanned, not made into a
// set for every template.
TypeVerdict judge_type(std::string_view type, const std::vector<std::string>& documented) {
  if (std::find(documented.begin(), documented.end(), type) != documented.end()) return TypeVerdict::Documented;
  if (type == "List<String>") return TypeVerdict::Undocumented;
  std::string_view inner;
  if (!unwrap(type, "AWS::SSM::Parameter::Value<", inner) && !unwrap(type, "List<", inner)) {
    return TypeVerdict::Invalid;
  }
  std::string_view innermost;
  if (unwrap(inner, "List<", innermost)) inner = innermost;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = inner.find("::"); at != std::string_view::npos; at = inner.find("::", start)) {
    parts.push_back(inner.substr(start, at - start));
    start = at + 2;
  }
  parts.push_back(inner.substr(start));
  if (parts.size() < 3 || parts.front() != "AWS") return TypeVerdict::Invalid;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty()) return TypeVerdict::Invalid;
  }
  return TypeVerdict::Undocumented;
}

NameSet name_set(const std::vector<std::string>& names) {
  NameSet set;
  set.reserve(names.size());
  for (const auto& n : names) set.insert(n);
  return set;
}

bool contains_exact(const std::vector<std::string>& values, std::string_view v) {
  for (const auto& x : values) {
    if (x == v) return true;
  }
  return false;
}

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t i = begin;
    if (!is_unicode_white_space(unicode::decode_utf8_at(s, i))) break;
    begin = i;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the first byte of the last character.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::size_t i = lead;
    const char32_t c = unicode::decode_utf8_at(s, i);
    if (i != end || !is_unicode_white_space(c)) break;
    end = lead;
  }
  return s.substr(begin, end - begin);
}

std::uint64_t char_count(std::string_view s) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    unicode::decode_utf8_at(s, i);
    ++n;
  }
  return n;
}

// A decimal integer: one optional sign, then digits only, within the signed 64-bit range.
std::optional<std::int64_t> read_integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void step_parameter_names(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const std::vector<std::string>& documented = ctx.cached.rule_tables.valid_parameter_types;
  for (const auto& [name, info] : ctx.model->parameters) {
    const std::string path = param_path(name);
    if (!is_alphanumeric(name)) {
      report(out, ctx, "F2003", fmt::format("Parameter name '{}' must be alphanumeric", name), path);
    }
    if (name.size() > MAX_PARAMETER_NAME_BYTES) {
      report(out, ctx, "F2011", fmt::format("Parameter name '{}' exceeds maximum length of 255", name), path);
    } else if (name.size() > APPROACHING_PARAMETER_NAME_BYTES) {
      report(out, ctx, "I2011", fmt::format("Parameter name '{}' is approaching maximum length of 255", name),
             path);
    }
    switch (judge_type(info.param_type, documented)) {
      case TypeVerdict::Documented:
        break;
      case TypeVerdict::Undocumented:
        report(out, ctx, "W2002",
               fmt::format("Parameter '{}' Type '{}' is accepted by CloudFormation but is not officially "
                           "documented; CloudFormation will not validate its values",
                           name, info.param_type),
               path + "/Type");
        break;
      case TypeVerdict::Invalid:
        report(out, ctx, "F2002", fmt::format("Parameter '{}' has invalid Type '{}'", name, info.param_type),
               path + "/Type");
        break;
    }
  }
}

void step_parameter_allowed_values(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, info] : ctx.model->parameters) {
    if (!info.default_value || !info.allowed_values || info.allowed_values->empty()) continue;
    const std::vector<std::string>& allowed = *info.allowed_values;
    const std::string& def = *info.default_value;
    std::optional<std::string_view> bad;
    if (template_model::resolver::is_list_param_type(info.param_type)) {
      for (std::string_view piece : split_all(def, ',')) {
        const std::string_view item = trim_white_space(piece);
        if (!contains_exact(allowed, item)) {
          bad = item;
          break;
        }
      }
    } else if (!contains_exact(allowed, def)) {
      bad = def;
    }
    if (!bad) continue;
    report(out, ctx, "F2012",
           fmt::format("Parameter '{}' Default '{}' is not in AllowedValues {}", name, *bad,
                       template_model::message::render_str_list(allowed)),
           param_path(name) + "/Default");
  }
}

void step_parameter_numbers(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const auto& params = ctx.model->parameters;
  for (const auto& [name, info] : params) {
    if (info.param_type != "Number" || !info.default_value) continue;
    if (!RE2::PartialMatch(*info.default_value, num_re())) {
      report(out, ctx, "F0015",
             fmt::format("Parameter '{}' Default '{}' is not a valid number", name, *info.default_value),
             param_path(name) + "/Default");
    }
  }
  for (const auto& [name, info] : params) {
    if (info.param_type != "Number" || !info.allowed_values) continue;
    for (const std::string& v : *info.allowed_values) {
      if (RE2::PartialMatch(v, num_re())) continue;
      report(out, ctx, "F0016", fmt::format("Parameter '{}' AllowedValues entry '{}' is not a valid number", name, v),
             param_path(name) + "/AllowedValues");
    }
  }
}

void step_image_id_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  const auto& tables = ctx.cached.rule_tables;
  const auto& image_paths = tables.image_id_property_paths;
  if (image_paths.empty()) return;
  // The table is short: each resource type is looked for in it directly, and the paths of a
  // type are met in table order.
  const auto has_type = [&](std::string_view type) {
    return std::any_of(image_paths.begin(), image_paths.end(),
                       [&](const data_source::ResourcePropertyPath& p) { return p.resource_type == type; });
  };
  std::optional<NameSet> image_types;
  // One finding per parameter and scenario: a parameter referenced in several places under one
  // scenario is reported once.
  std::unordered_set<std::string> reported;
  std::vector<std::string_view> pieces;
  for (const auto& [logical_id, resource] : ctx.model->resources) {
    const std::string_view type = resource.resource_type;
    if (!has_type(type)) continue;
    for (const template_model::graph::Edge& ref : ctx.model->reference_graph.outgoing_edges(logical_id)) {
      if (ref.kind.tag() != template_model::resolver::RefKind::Tag::Ref) continue;
      // A reference in a branch of an Fn::If stands at the property above the branch steps,
      // under the branch's scenario.
      const auto branch = template_model::model::edge_branch(*ctx.model, ref);
      if (!branch) continue;
      pieces = split_all(branch->path, '.');
      bool matched = false;
      for (const data_source::ResourcePropertyPath& path_entry : image_paths) {
        const auto* entry = &path_entry;
        if (entry->resource_type != type) continue;
        if (entry->segments.size() != pieces.size()) continue;
        bool all = true;
        for (std::size_t i = 0; i < pieces.size() && all; ++i) {
          const auto& seg = entry->segments[i];
          all = data_source::is_any(seg) || std::get<data_source::PathKey>(seg).name == pieces[i];
        }
        if (all) {
          matched = true;
          break;
        }
      }
      if (!matched) continue;
      const std::string_view target = ref.target;
      const ParameterInfo* param = ctx.model->parameters.find(target);
      if (param == nullptr) continue;
      if (!image_types) image_types = name_set(tables.image_id_parameter_types);
      if (image_types->contains(param->param_type)) continue;
      // A parameter whose Default is empty is an optional override: an image ID parameter could
      // not be left empty, so its type is not the one to suggest.
      if (param->default_value && param->default_value->empty()) continue;
      // The finding names the parameter, not the resource: the resource's own Condition is
      // part of the scenario the reference holds under.
      auto scenario = branch->scenario;
      if (resource.condition && template_model::model::resource_condition_is_valid(*ctx.model, logical_id)) {
        if (const auto held = scenario.get(*resource.condition); held && !*held) continue;
        scenario.set(*resource.condition, true);
      }
      std::string key(target);
      for (const auto& [name, truth] : scenario.entries()) key.append(truth ? "\n+" : "\n-").append(name);
      if (!reported.insert(std::move(key)).second) continue;
      report(out, ctx, "W2506",
             fmt::format("Parameter '{}' is used as an ImageId but has Type '{}' - consider using "
                         "'AWS::EC2::Image::Id'",
                         target, param->param_type),
             param_path(target));
      out.back() = resources_extra::holding_under(std::move(out.back()), scenario);
    }
  }
}

namespace {

// Whether the lower-cased name holds a password or secret: the sensitive word ends the name, or
// is followed only by a noun that holds the secret too (DBPasswordValue, SecretAccessKey). A
// word that qualifies another noun names something else: SecretArn, SecretName, SecretsKMSKey,
// ParentSecretStack name, locate or identify a secret without holding it.
bool holds_a_secret(std::string_view lower_name) {
  static constexpr std::string_view WORDS[] = {"password", "passphrase", "secret"};
  static constexpr std::string_view HOLDERS[] = {"",      "s",    "key",  "keys",    "accesskey",   "token",
                                                 "value", "string", "text", "param", "confirm", "confirmation"};
  for (const std::string_view word : WORDS) {
    for (const std::string_view holder : HOLDERS) {
      const std::size_t size = word.size() + holder.size();
      if (lower_name.size() >= size && lower_name.substr(lower_name.size() - size, word.size()) == word &&
          lower_name.ends_with(holder))
        return true;
    }
  }
  return false;
}

// Whether the parameter locates a secret rather than holding one: its name ends in a noun that
// names or identifies something (SecretArn, PasswordStack), or its pattern or default is an ARN.
bool locates_a_secret(std::string_view lower_name, const ParameterInfo& info) {
  for (const std::string_view noun : {"arn", "name", "id", "stack"})
    if (lower_name.ends_with(noun)) return true;
  if (info.default_value && std::string_view(*info.default_value).starts_with("arn:")) return true;
  return info.allowed_pattern && info.allowed_pattern->find("arn:") != std::string::npos;
}

}  // namespace

void step_password_parameters(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, info] : ctx.model->parameters) {
    if (info.param_type != "String" || info.no_echo) continue;
    std::string lower = name;
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // A parameter whose values are an enumeration (true/false, a list of modes) holds no secret.
    if (info.allowed_values && !info.allowed_values->empty()) continue;
    if (!holds_a_secret(lower) || locates_a_secret(lower, info)) continue;
    report(out, ctx, "W2509",
           fmt::format("Parameter '{}' appears to be a password but does not have NoEcho set to true", name),
           param_path(name));
  }
}

void step_parameter_default_constraints(const EvalContext& ctx, std::vector<diagnostics::Diagnostic>& out) {
  for (const auto& [name, info] : ctx.model->parameters) {
    if (!info.default_value) continue;
    const std::string& def = *info.default_value;
    const std::string path = fmt::format("Parameters/{}/Default", name);
    if (info.allowed_pattern && info.default_matches_allowed_pattern == false) {
      const std::string message =
          template_model::resolver::is_list_param_type(info.param_type)
              ? fmt::format("Parameter '{}' Default does not match AllowedPattern '{}'", name, *info.allowed_pattern)
              : fmt::format("Parameter '{}' Default '{}' does not match AllowedPattern '{}'", name, def,
                            *info.allowed_pattern);
      report(out, ctx, "F2015", message, path);
    }
    if (info.min_length || info.max_length) {
      const std::uint64_t length = char_count(def);
      if (info.min_length && length < *info.min_length) {
        report(out, ctx, "F2015",
               fmt::format("Parameter '{}' Default length {} is less than MinLength {}", name, length,
                           *info.min_length),
               path);
      }
      if (info.max_length && length > *info.max_length) {
        report(out, ctx, "F2015",
               fmt::format("Parameter '{}' Default length {} exceeds MaxLength {}", name, length, *info.max_length),
               path);
      }
    }
    if (info.param_type != "Number") continue;
    const std::optional<std::int64_t> value = read_integer(def);
    if (!value) continue;
    if (info.min_value && *value < *info.min_value) {
      report(out, ctx, "F2015",
             fmt::format("Parameter '{}' Default {} is less than MinValue {}", name, *value, *info.min_value), path);
    }
    if (info.max_value && *value > *info.max_value) {
      report(out, ctx, "F2015", fmt::format("Parameter '{}' Default {} exceeds MaxValue {}", name, *value, *info.max_value),
             path);
    }
  }
}

}  // namespace formwork::cel_engine::rules::structure

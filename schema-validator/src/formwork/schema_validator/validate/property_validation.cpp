#include "formwork/schema_validator/validate/property_validation.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formwork/common/json_canonical.hpp"
#include "formwork/rules/helpers.hpp"
#include "formwork/schema_validator/schema_validator.hpp"
#include "formwork/schema_validator/validate/branch_objects.hpp"
#include "formwork/schema_validator/validate/composition_evaluation.hpp"
#include "formwork/schema_validator/validate/composition_explain.hpp"
#include "formwork/schema_validator/validate/context_enrichment.hpp"
#include "formwork/schema_validator/validate/deferral.hpp"
#include "formwork/schema_validator/validate/nested_objects.hpp"
#include "formwork/schema_validator/validate/object_keys.hpp"
#include "formwork/schema_validator/validate/presence.hpp"
#include "formwork/schema_validator/validate/reference_types.hpp"
#include "formwork/schema_validator/validate/value_keywords.hpp"
#include "formwork/template_model/analyses/message.hpp"
#include "formwork/patterns/ecma_pattern.hpp"
#include "formwork/template_model/coercion/coercion.hpp"
#include "formwork/template_model/model/distributed_properties.hpp"
#include "formwork/template_model/model/property_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/reference_branches.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/parser/ir.hpp"
#include "formwork/template_model/resolver/branch_choices.hpp"
#include "formwork/template_model/resolver/text_pieces.hpp"
#include "formwork/template_model/serialization/resolved_json.hpp"

namespace formwork::schema_validator {

namespace tmq = template_model::model;
namespace rv = template_model::resolver;
namespace coercion = template_model::coercion;
namespace message = template_model::message;
namespace pattern = formwork::patterns::ecma;
using data_source::compiled_schema::PropMap;
using data_source::compiled_schema::PropSchema;
using Findings = std::vector<diagnostics::Diagnostic>;

namespace {

// Deepest nesting of child properties and items validated (the value nesting limit).
constexpr std::size_t MAX_VALUE_DEPTH = 512;

// A value shown in a message is shown as a deployment gets it: members and items that Fn::If
// chooses inside it are shown once per choice, each under the conditions that make it. Past
// MAX_SHOWN_CHOICES choices the value is shown as written, its Fn::If included.
constexpr std::size_t MAX_SHOWN_CHOICES = 16;

bool is_chosen_value(const Json& v) { return v.is_object() && v.contains("__conditional"); }

bool holds_chosen_value(const Json& v) {
  if (is_chosen_value(v)) return true;
  if (v.is_object()) return std::any_of(v.begin(), v.end(), [](const Json& m) { return holds_chosen_value(m); });
  if (v.is_array()) return std::any_of(v.begin(), v.end(), [](const Json& i) { return holds_chosen_value(i); });
  return false;
}

// One choice: the value (none where the branch removes it) and the conditions it takes.
using ShownChoice = std::pair<std::optional<Json>, ConditionScenario>;

// The choices the value makes under `scenario` (a condition the scenario sets takes its
// branch); false past `limit` of them.
bool shown_choices(const Json& v, const ConditionScenario& scenario, std::size_t limit, std::vector<ShownChoice>& out) {
  if (is_chosen_value(v)) {
    const Json& condition = v["__conditional"];
    if (!condition.is_string()) {
      out.emplace_back(v, scenario);
      return true;
    }
    const std::string& name = condition.get_ref<const std::string&>();
    const auto decided = scenario.get(name);
    for (const bool truth : {true, false}) {
      if (decided && *decided != truth) continue;
      const auto branch = v.find(truth ? "__if_true" : "__if_false");
      const ConditionScenario taken = decided ? scenario : scenario.with(name, truth);
      if (branch == v.end() || branch->is_null()) {
        out.emplace_back(std::nullopt, taken);
      } else if (!shown_choices(*branch, taken, limit, out)) {
        return false;
      }
      if (out.size() > limit) return false;
    }
    return true;
  }
  if (!v.is_object() && !v.is_array()) {
    out.emplace_back(v, scenario);
    return true;
  }
  // Members (or items) one after the other, each read under what the earlier ones took.
  std::vector<std::pair<Json, ConditionScenario>> partial;
  partial.emplace_back(v.is_object() ? Json::object() : Json::array(), scenario);
  for (auto it = v.begin(); it != v.end(); ++it) {
    std::vector<std::pair<Json, ConditionScenario>> next;
    for (auto& [made, taken] : partial) {
      std::vector<ShownChoice> member;
      if (!shown_choices(*it, taken, limit, member)) return false;
      for (auto& [value, with] : member) {
        Json extended = made;
        if (value) {
          if (v.is_object())
            extended[it.key()] = std::move(*value);
          else
            extended.push_back(std::move(*value));
        }
        next.emplace_back(std::move(extended), std::move(with));
        if (next.size() > limit) return false;
      }
    }
    partial = std::move(next);
  }
  for (auto& [made, taken] : partial) out.emplace_back(std::move(made), std::move(taken));
  return out.size() <= limit;
}

// The value as written: each choice an Fn::If again, a removed branch AWS::NoValue.
Json written_form(const Json& v) {
  if (is_chosen_value(v)) {
    const auto branch = [&v](const char* key) {
      const auto it = v.find(key);
      return it == v.end() || it->is_null() ? Json{{"Ref", "AWS::NoValue"}} : written_form(*it);
    };
    return Json{{"Fn::If", Json::array({v["__conditional"], branch("__if_true"), branch("__if_false")})}};
  }
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = written_form(*it);
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const Json& item : v) out.push_back(written_form(item));
    return out;
  }
  return v;
}

// Properties naming deployment artifacts: a string there is a local path the packaging step
// replaces, so it skips the type check.
constexpr std::pair<std::string_view, std::string_view> PACKAGED_ARTIFACT_PROPERTIES[] = {
    {"AWS::Lambda::Function", "Properties.Code"},
    {"AWS::AppSync::Resolver", "Properties.RequestMappingTemplateS3Location"},
    {"AWS::AppSync::Resolver", "Properties.ResponseMappingTemplateS3Location"},
    {"AWS::ApiGateway::RestApi", "Properties.BodyS3Location"},
    {"AWS::Lambda::LayerVersion", "Properties.Content"},
    {"AWS::CloudFormation::Stack", "Properties.TemplateURL"},
    {"AWS::AppSync::GraphQLSchema", "Properties.DefinitionS3Location"},
    {"AWS::CodeCommit::Repository", "Properties.Code.S3"},
    {"AWS::StepFunctions::StateMachine", "Properties.DefinitionS3Location"},
    {"AWS::AppSync::FunctionConfiguration", "Properties.RequestMappingTemplateS3Location"},
    {"AWS::AppSync::FunctionConfiguration", "Properties.ResponseMappingTemplateS3Location"},
    {"AWS::ElasticBeanstalk::ApplicationVersion", "Properties.SourceBundle"},
};

bool is_packaged(std::string_view resource_type, std::string_view path) {
  return std::any_of(std::begin(PACKAGED_ARTIFACT_PROPERTIES), std::end(PACKAGED_ARTIFACT_PROPERTIES),
                     [&](const auto& row) { return row.first == resource_type && row.second == path; });
}

bool is_structured(const Json& v) { return v.is_array() || v.is_object(); }

bool has_structured_member(const std::vector<Json>& values) {
  return std::any_of(values.begin(), values.end(), is_structured);
}

// Whether a keyword of the schema looks inside arrays or objects.
bool needs_full_scenarios(const PropSchema& s) {
  return s.min_items || s.max_items || s.min_properties || s.max_properties || s.unique_items.value_or(false) ||
         has_structured_member(s.enum_values) || has_structured_member(s.enum_case_insensitive) ||
         has_structured_member(s.not_enum) || (s.const_value && is_structured(*s.const_value));
}

// Whether a keyword of the schema reads the whole text of a string: its value, its characters
// or the number it spells (`exempt`: the value came from a parameter or a function, which the
// pattern and length keywords leave alone).
bool reads_whole_text(const PropSchema& s, bool exempt) {
  return !s.enum_values.empty() || !s.enum_case_insensitive.empty() || !s.not_enum.empty() || s.const_value ||
         s.format || s.minimum || s.maximum || s.exclusive_minimum || s.exclusive_maximum || s.multiple_of ||
         !s.all_of.empty() || !s.any_of.empty() || !s.one_of.empty() || !s.if_then_else.empty() ||
         (!exempt && (s.pattern || s.min_length || s.max_length));
}

// Whether some branch of the value is a text kept as its pieces.
bool holds_text_pieces(const rv::ResolvedValuePtr& value) {
  std::vector<const rv::ResolvedValuePtr*> work{&value};
  while (!work.empty()) {
    const rv::ResolvedValuePtr& at = *work.back();
    work.pop_back();
    if (const auto* c = at->as<rv::Conditional>()) {
      work.push_back(&c->if_true);
      work.push_back(&c->if_false);
    } else if (rv::text_pieces_of(at) != nullptr) {
      return true;
    }
  }
  return false;
}

// The value with each text kept as its pieces replaced by the text of each of its choices (see
// texts_per_choice), taking the choices from `room`; null when they would pass it.
rv::ResolvedValuePtr with_listed_texts(const rv::ResolvedValuePtr& value, std::size_t& room, std::size_t depth) {
  if (const auto* pieces = rv::text_pieces_of(value)) {
    const std::size_t choices = rv::text_choice_count(pieces->slots, pieces->decided, room);
    if (choices > room) return nullptr;
    room -= choices;
    return rv::texts_per_choice(*pieces, choices);
  }
  const auto* c = value->as<rv::Conditional>();
  if (c == nullptr) return value;
  if (depth > MAX_VALUE_DEPTH) return nullptr;
  auto if_true = with_listed_texts(c->if_true, room, depth + 1);
  if (!if_true) return nullptr;
  auto if_false = with_listed_texts(c->if_false, room, depth + 1);
  if (!if_false) return nullptr;
  if (if_true == c->if_true && if_false == c->if_false) return value;
  return rv::ResolvedValue::conditional(c->condition, std::move(if_true), std::move(if_false));
}

// Whether the only keywords that look inside the value are the list keywords that can be
// judged element by element (counts, uniqueness).
bool only_list_keywords(const PropSchema& s) {
  return !s.min_properties && !s.max_properties && !has_structured_member(s.enum_values) &&
         !has_structured_member(s.enum_case_insensitive) && !has_structured_member(s.not_enum) &&
         !(s.const_value && is_structured(*s.const_value));
}

// Lists whose element alternatives multiply to at most this many values are enumerated whole;
// beyond it the list keywords are judged per element and per pair of elements.
constexpr std::uint64_t WHOLE_LIST_COMBINATIONS = 64;

// An optional "+" and decimal digits whose value fits in 64 bits unsigned.
bool is_list_index(std::string_view segment) {
  if (segment.starts_with('+')) segment.remove_prefix(1);
  if (segment.empty()) return false;
  std::uint64_t unused = 0;
  const auto [end, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), unused);
  return ec == std::errc() && end == segment.data() + segment.size();
}

bool comes_from_intrinsic(const SemanticModel& model, std::string_view logical_id, std::string_view path) {
  if (tmq::is_from_intrinsic(model, logical_id, path)) return true;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || !is_list_index(path.substr(dot + 1))) return false;
  return tmq::is_from_intrinsic(model, logical_id, path.substr(0, dot));
}

// Unicode scalar values of UTF-8 text: every byte that does not continue a sequence.
std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string compact_json(const Json& v) { return v.dump(); }

// " (from <where the value came from>)" after a value a message names, or nothing: worked out
// on the first message that asks, as most values pass their checks.
class ResolutionSuffix {
 public:
  ResolutionSuffix(const SemanticModel& model, std::string_view logical_id, std::string_view path)
      : model_(model), logical_id_(logical_id), path_(path) {}
  const std::string& text() const {
    if (!text_) {
      const auto resolution = describe_resolution(model_, logical_id_, path_);
      text_ = resolution ? fmt::format(" (from {})", *resolution) : std::string();
    }
    return *text_;
  }

 private:
  const SemanticModel& model_;
  std::string_view logical_id_;
  std::string_view path_;
  mutable std::optional<std::string> text_;
};

struct Call {
  Findings& findings;
  const SchemaValidator& validator;
  const SemanticModel& model;
  std::string_view logical_id;
  std::string_view resource_type;
  const PropMap& definitions;
  std::optional<std::string_view> region;
  // The resource's record (`tmq::resource` of the id), looked up once for all the paths.
  const template_model::model::ResolvedResource* resource;
  // properties_reached_by_name's answer, worked out on first use: it reads every property of the
  // resource, and the walk asks it at each concrete object.
  mutable std::optional<bool> reached_by_name = std::nullopt;

  void report(std::string_view rule, std::string text, std::string_view path, const ConditionScenario& scenario) const {
    findings.push_back(build_diagnostic_conditional(rule, std::move(text), model, logical_id, path, std::nullopt,
                                                    finding_scenario(scenario)));
  }

  // A finding whose message shows the value: one per choice Fn::If makes inside the value (under
  // the conditions of the choice), or one showing the value as written past the choices shown.
  template <typename Text>
  void report_shown(std::string_view rule, const Json& v, const ConditionScenario& scenario, std::string_view path,
                    Text&& text) const {
    if (!holds_chosen_value(v)) {
      report(rule, text(message::render_value(v)), path, scenario);
      return;
    }
    std::vector<ShownChoice> choices;
    if (shown_choices(v, scenario, MAX_SHOWN_CHOICES, choices)) {
      bool shown = false;
      for (const auto& [value, taken] : choices) {
        if (!value || !satisfiable(taken)) continue;
        report(rule, text(message::render_value(*value)), path, taken);
        shown = true;
      }
      if (shown) return;
    }
    report(rule, text(message::render_value(written_form(v))), path, scenario);
  }

  // `known_deep` is the value's deep resolution when the caller already holds it (never null
  // there); without it the value is looked up here.
  void validate(std::string_view path, const PropSchema& schema, std::size_t depth, std::size_t items_depth,
                rv::ResolvedValuePtr known_deep = nullptr) const;
  void check_values(std::string_view path, const PropSchema& schema, const std::vector<JsonValueScenarioRef>& scenarios,
                    const ResolutionSuffix& suffix, bool list_keywords = true) const;
  void check_live_values(std::string_view path, const PropSchema& schema,
                         const std::vector<const JsonValueScenarioRef*>& live, const ResolutionSuffix& suffix,
                         bool list_keywords) const;
  void list_keywords_per_element(std::string_view path, const PropSchema& schema,
                                 const tmq::PathAlternatives& alternatives) const;
  bool satisfiable(const ConditionScenario& scenario) const { return scenario_can_hold(model, scenario); }
  // Where the value an alternative takes came from, through the Fn::If branches its scenario
  // chooses: a Ref or intrinsic inside a branch is as much a parameter's or a function's value
  // as one written straight under the property.
  struct Provenance {
    bool parameter = false;
    bool intrinsic = false;
  };
  Provenance branch_provenance(std::string_view path, const ConditionScenario& scenario) const;
  // Whether the value a branch reads from a parameter (its Default, one of its allowed values)
  // cannot be the parameter's value where the branch's conditions hold.
  bool parameter_value_ruled_out(std::string_view path, const JsonValueScenarioRef& value) const;
  bool object_keywords(std::string_view path, const PropSchema& schema, const rv::ResolvedValuePtr& deep) const;
  // A path that lies under a Conditional, validated once per value the branches on the way
  // give it (each under its scenario); false when no Conditional chooses the path.
  bool validate_per_branch(std::string_view path, const PropSchema& schema, std::size_t depth,
                           std::size_t items_depth) const;
  // Whether some branch gives the path a value.
  bool has_value_in_some_branch(std::string_view path) const;
  // True when every value below a property is reached through the property's own value: no
  // property name holds a dot and none is a Properties-level Fn::If.
  bool properties_reached_by_name() const;
  void object_keys(const std::vector<std::string>& keys, std::string_view path, const PropSchema& schema,
                   const std::optional<ConditionScenario>& scenario = std::nullopt) const;
};

bool Call::properties_reached_by_name() const {
  if (reached_by_name) return *reached_by_name;
  reached_by_name = resource != nullptr &&
                    std::none_of(resource->properties.begin(), resource->properties.end(), [](const auto& entry) {
                      return entry.first == "Fn::If" || entry.first.find('.') != std::string::npos;
                    });
  return *reached_by_name;
}

Call::Provenance Call::branch_provenance(std::string_view path, const ConditionScenario& scenario) const {
  Provenance out;
  if (scenario.empty()) return out;
  const auto source = tmq::scenario_source_path(model, logical_id, path, scenario);
  if (!source || *source == path) return out;
  out.parameter = tmq::is_from_parameter(model, logical_id, *source);
  out.intrinsic = tmq::is_from_intrinsic(model, logical_id, *source);
  return out;
}

bool Call::parameter_value_ruled_out(std::string_view path, const JsonValueScenarioRef& value) const {
  const auto& [v, scenario] = value;
  if (scenario.empty() || !(v.is_string() || v.is_number() || v.is_boolean())) return false;
  const auto source = tmq::scenario_source_path(model, logical_id, path, scenario);
  if (!source || *source == path) return false;
  // The parameter itself, not a function of it.
  const auto* node = template_model::model::value_node_at(model, logical_id, *source);
  const auto* written = node == nullptr ? nullptr : model.arena().node(*node).as_intrinsic();
  if (written == nullptr || template_model::cfn_function_name(*written) != "Ref") return false;
  const auto name = tmq::parameter_name_at(model, logical_id, *source);
  if (!name) return false;
  return tmq::parameter_value_ruled_out(model, logical_id, *name, v.is_string() ? v.get<std::string>() : v.dump(),
                                        scenario);
}

void Call::check_values(std::string_view path, const PropSchema& s, const std::vector<JsonValueScenarioRef>& scenarios,
                        const ResolutionSuffix& suffix, bool list_keywords) const {
  // The scenarios the value checks look at: satisfiable, not null, and not a parameter's value
  // the branch's conditions rule out (there the parameter's value is unknown: the checks defer).
  std::vector<const JsonValueScenarioRef*> live;
  for (const auto& vs : scenarios)
    if (!vs.first.is_null() && scenario_can_hold(model, vs.second) && !parameter_value_ruled_out(path, vs))
      live.push_back(&vs);
  // A finding the alternatives make alike is one finding once the report joins its scenarios.
  check_live_values(path, s, live, suffix, list_keywords);
}

void Call::check_live_values(std::string_view path, const PropSchema& s,
                             const std::vector<const JsonValueScenarioRef*>& live, const ResolutionSuffix& suffix,
                             bool list_keywords) const {

  const bool lambda_environment = resource_type == "AWS::Lambda::Function" &&
                                  (path == "Properties.Environment.Variables" || path == "Properties.Environment");
  // Type.
  if (s.type && !lambda_environment) {
    const bool packaged = is_packaged(resource_type, path);
    // Whether a function made this value is asked only once a value fails its type.
    std::optional<bool> from_intrinsic;
    for (const auto* vs : live) {
      const Json& v = vs->first;
      if (is_intrinsic_object(v) || (packaged && v.is_string())) continue;
      bool passes = false;
      std::string expected;
      if (s.type->is_single()) {
        expected = s.type->names.front();
        passes = single_type(v, expected);
      } else {
        passes = std::any_of(s.type->names.begin(), s.type->names.end(),
                             [&](const std::string& n) { return single_type(v, n); });
        const auto primary = s.type->primary();
        expected = primary ? std::string(*primary) : std::string("unknown");
      }
      if (passes) continue;
      if (!from_intrinsic) from_intrinsic = comes_from_intrinsic(model, logical_id, path);
      if (*from_intrinsic) continue;
      // A parameter or function inside the branch is exempt as it is written directly.
      if (const auto source = branch_provenance(path, vs->second); source.parameter || source.intrinsic) continue;
      const auto coerced = coercion::coerce_value(v, expected);
      const std::string_view rule = coerced.coerced() ? "W9003" : "F3012";
      if (const auto* c = coerced.coerced())
        report(rule,
               fmt::format("{}{} is not of type '{}' - automatically coerced ({})", message::render_value(v), suffix.text(),
                           expected, c->description),
               path, vs->second);
      else
        report_shown(rule, v, vs->second, path, [&](const std::string& shown) {
          return fmt::format("{}{} is not of type '{}'", shown, suffix.text(), expected);
        });
    }
  }
  // Allowed values.
  if (!s.enum_values.empty()) {
    std::string_view store_path = path;
    if (store_path.starts_with("Properties.")) store_path.remove_prefix(11);
    const auto& regional = validator.store().region_enums.allowed_values(resource_type, store_path, region);
    for (const auto* vs : live) {
      const Json& v = vs->first;
      bool passes = regional && v.is_string() &&
                    std::find(regional->begin(), regional->end(), v.get_ref<const std::string&>()) != regional->end();
      passes = passes || std::any_of(s.enum_values.begin(), s.enum_values.end(),
                                     [&](const Json& m) { return coercion::scalar_eq(m, v); });
      if (passes) continue;
      const std::string allowed = regional ? fmt::format("allowed values for region '{}'",
                                                         region ? *region : std::string_view("any region"))
                                           : message::render_value_list(s.enum_values);
      report("W3030", fmt::format("{}{} is not one of {}", message::render_value(v), suffix.text(), allowed), path,
             vs->second);
    }
  }
  if (!s.enum_case_insensitive.empty()) {
    for (const auto* vs : live)
      if (!enum_matches_case_insensitive(vs->first, s.enum_case_insensitive))
        report("W3030",
               fmt::format("{}{} is not one of {} (case-insensitive)", message::render_value(vs->first), suffix.text(),
                           message::render_value_list(s.enum_case_insensitive)),
               path, vs->second);
  }
  // Forbidden values.
  if (!s.not_enum.empty()) {
    for (const auto* vs : live) {
      if (defer_value_constraints(model, logical_id, path, vs->first, vs->second)) continue;
      if (std::any_of(s.not_enum.begin(), s.not_enum.end(),
                      [&](const Json& m) { return coercion::scalar_eq(m, vs->first); }))
        report("F3030",
               fmt::format("{} must not be one of {}", message::render_value(vs->first),
                           message::render_value_list(s.not_enum)),
               path, vs->second);
    }
  }
  if (s.const_value) {
    for (const auto* vs : live)
      if (!coercion::scalar_eq(vs->first, *s.const_value))
        report("F3030", fmt::format("{} was expected", compact_json(*s.const_value)), path, vs->second);
  }
  // Pattern.
  if (s.pattern) {
    if (const auto compiled = pattern::compile(*s.pattern)) {
      const bool exempt =
          tmq::is_from_parameter(model, logical_id, path) || tmq::is_from_intrinsic(model, logical_id, path);
      for (const auto* vs : live) {
        const auto text = coercion::coerce_to_string(vs->first);
        if (!text || exempt) continue;
        if (text->find("{{") != std::string::npos && text->find("resolve") != std::string::npos) continue;
        if (compiled->is_match(*text) != pattern::MatchResult::NoMatch) continue;
        if (const auto source = branch_provenance(path, vs->second); source.parameter || source.intrinsic) continue;
        report("F3031", fmt::format("{} does not match pattern '{}'", message::render_value(vs->first), *s.pattern),
               path, vs->second);
      }
    }
  }
  // Format.
  if (s.format) {
    if (const auto* compiled = find_format_pattern(format_patterns(), *s.format)) {
      const bool from_intrinsic = tmq::is_from_intrinsic(model, logical_id, path);
      const bool from_parameter = tmq::is_from_parameter(model, logical_id, path);
      const auto* res = tmq::resource(model, logical_id);
      const bool launch_template_image = *s.format == "AWS::EC2::Image.Id" &&
                                         path == "Properties.LaunchTemplateData.ImageId" && res != nullptr &&
                                         res->resource_type == "AWS::EC2::LaunchTemplate";
      for (const auto* vs : live) {
        const auto text = coercion::coerce_to_string(vs->first);
        if (!text) continue;
        if (from_intrinsic && text->find("${") != std::string::npos) continue;
        if (from_parameter) continue;
        if (launch_template_image && text->size() >= 12 && text->starts_with("resolve:ssm:")) continue;
        if (compiled->is_match(*text) != pattern::MatchResult::NoMatch) continue;
        if (const auto source = branch_provenance(path, vs->second);
            source.parameter || (source.intrinsic && text->find("${") != std::string::npos))
          continue;
        const auto rule = rules::format_rule_for_format(*s.format);
        report(rule ? *rule : std::string_view("E1103"),
               fmt::format("{} does not match format '{}'", message::render_value(vs->first), *s.format), path,
               vs->second);
      }
    }
  }
  // Numeric bounds.
  for (const auto* vs : live) {
    const auto number = coercion::coerce_to_number(vs->first);
    if (!number) continue;
    const double n = *number;
    const auto bound = [&](std::string_view tmpl, double limit) {
      report("F3034", fmt::format(fmt::runtime(tmpl), plain_number(n), plain_number(limit)), path, vs->second);
    };
    if (s.maximum && n > *s.maximum) bound("{} is greater than the maximum of {}", *s.maximum);
    if (s.minimum && n < *s.minimum) bound("{} is less than the minimum of {}", *s.minimum);
    if (s.exclusive_maximum && n >= *s.exclusive_maximum) bound("{} is >= exclusive maximum {}", *s.exclusive_maximum);
    if (s.exclusive_minimum && n <= *s.exclusive_minimum) bound("{} is <= exclusive minimum {}", *s.exclusive_minimum);
    if (s.multiple_of && *s.multiple_of > 0) {
      const double k = *s.multiple_of;
      const double q = std::round(n / k);
      const double r = std::fabs(q * k - n);
      if (r > 1e-9 * k && std::fabs(k - r) > 1e-9 * k) bound("{} is not a multiple of {}", k);
    }
  }
  // Length.
  if (s.min_length || s.max_length) {
    const bool exempt =
        tmq::is_from_parameter(model, logical_id, path) || tmq::is_from_intrinsic(model, logical_id, path);
    for (const auto* vs : live) {
      const auto text = coercion::coerce_to_string(vs->first);
      if (!text || exempt) continue;
      const std::size_t length = character_count(*text);
      const bool too_long = s.max_length && length > *s.max_length;
      const bool too_short = s.min_length && length < *s.min_length;
      if (!too_long && !too_short) continue;
      if (const auto source = branch_provenance(path, vs->second); source.parameter || source.intrinsic) continue;
      if (too_long)
        report("F3033", fmt::format("length {} exceeds maximum {}", length, *s.max_length), path, vs->second);
      if (too_short)
        report("F3033", fmt::format("length {} is below minimum {}", length, *s.min_length), path, vs->second);
    }
  }
  if (!list_keywords) return;
  // Item counts and uniqueness.
  for (const auto* vs : live) {
    const Json& v = vs->first;
    if (!v.is_array()) continue;
    const auto count = static_cast<std::uint64_t>(
        std::count_if(v.begin(), v.end(), [](const Json& e) { return !e.is_null(); }));
    if (s.max_items && count > *s.max_items)
      report("F3032", fmt::format("expected maximum item count: {}, found: {}", *s.max_items, count), path,
             vs->second);
    if (s.min_items && count < *s.min_items)
      report("F3032", fmt::format("expected minimum item count: {}, found: {}", *s.min_items, count), path,
             vs->second);
  }
  if (s.unique_items.value_or(false)) {
    for (const auto* vs : live) {
      const Json& v = vs->first;
      if (first_repeated_item(v)) report("F3037", "Array items are not unique", path, vs->second);
    }
  }
}

// Item counts and uniqueness of a list judged per element: the least and greatest counts over
// the satisfiable choices of each element, and uniqueness over pairs of element alternatives
// with equal canonical text. A finding carries the scenario of the choices that show it.
void Call::list_keywords_per_element(std::string_view path, const PropSchema& s,
                                     const tmq::PathAlternatives& alternatives) const {
  using template_model::resolved_value::ConditionScenario;
  const auto present = [](const tmq::ElementAlternative& e) {
    const auto* c = e.value->as<rv::Concrete>();
    return c == nullptr || !c->value().is_null();
  };
  const auto& elements = alternatives.elements;
  std::size_t e = 0;
  for (std::size_t b = 0; b < alternatives.branches.size(); ++b) {
    const tmq::PathBranch& branch = alternatives.branches[b];
    const std::size_t first = e;
    while (e < elements.size() && elements[e].branch == b) ++e;
    if (!branch.is_list || !satisfiable(branch.scenario)) continue;
    // Per element: the scenario of a satisfiable present alternative and of a satisfiable
    // absent one (the first of each in enumeration order).
    std::vector<const ConditionScenario*> with(branch.element_count, nullptr);
    std::vector<const ConditionScenario*> without(branch.element_count, nullptr);
    std::vector<const tmq::ElementAlternative*> live;
    for (std::size_t k = first; k < e; ++k) {
      const auto& alt = elements[k];
      if (!satisfiable(alt.scenario)) continue;
      auto& slot = present(alt) ? with[alt.index] : without[alt.index];
      if (slot == nullptr) slot = &alt.scenario;
      if (present(alt)) live.push_back(&alt);
    }
    // The choices that reach a count: every element that can take the wanted side takes it.
    const auto choose = [&](bool most) -> std::optional<std::pair<std::uint64_t, ConditionScenario>> {
      ConditionScenario merged = branch.scenario;
      std::uint64_t count = 0;
      for (std::size_t i = 0; i < branch.element_count; ++i) {
        const ConditionScenario* wanted = most ? with[i] : without[i];
        const ConditionScenario* other = most ? without[i] : with[i];
        const ConditionScenario* taken = wanted != nullptr ? wanted : other;
        if (taken == nullptr) continue;
        if (taken == with[i]) ++count;
        if (!merged.merge(*taken)) return std::nullopt;
      }
      if (!satisfiable(merged)) return std::nullopt;
      return std::make_pair(count, std::move(merged));
    };
    if (s.max_items) {
      if (const auto most = choose(true); most && most->first > *s.max_items)
        report("F3032", fmt::format("expected maximum item count: {}, found: {}", *s.max_items, most->first), path,
               most->second);
    }
    if (s.min_items) {
      if (const auto least = choose(false); least && least->first < *s.min_items)
        report("F3032", fmt::format("expected minimum item count: {}, found: {}", *s.min_items, least->first), path,
               least->second);
    }
    if (s.unique_items.value_or(false)) {
      // Alternatives grouped by value (the one canonical equality of repeated items); only
      // equal values from different elements pair.
      struct Group {
        Json value;
        std::vector<const tmq::ElementAlternative*> members;
      };
      std::vector<Group> groups;
      std::unordered_map<std::size_t, std::vector<std::size_t>> by_hash;
      for (const auto* alt : live) {
        Json json = template_model::serialization::resolved_value_to_json(*alt->value);
        auto& bucket = by_hash[json_hash(json)];
        auto same = std::find_if(bucket.begin(), bucket.end(),
                                 [&](std::size_t g) { return json_equal(groups[g].value, json); });
        if (same == bucket.end()) {
          bucket.push_back(groups.size());
          groups.push_back(Group{std::move(json), {alt}});
        } else {
          groups[*same].members.push_back(alt);
        }
      }
      bool reported = false;
      for (const Group& g : groups) {
        const auto& group = g.members;
        for (std::size_t i = 0; i < group.size() && !reported; ++i)
          for (std::size_t j = i + 1; j < group.size() && !reported; ++j) {
            if (group[i]->index == group[j]->index) continue;
            ConditionScenario merged = group[i]->scenario;
            if (!merged.merge(group[j]->scenario) || !satisfiable(merged)) continue;
            report("F3037", "Array items are not unique", path, merged);
            reported = true;
          }
        if (reported) break;
      }
    }
  }
}

// The object keywords of the schema on the value at the path; true when the object was
// handled (its keys were known). An object whose key set conditions choose (an Fn::If over
// the object, or members that are AWS::NoValue in some branch) is validated once per key set,
// under that set's scenario.
// Whether the object keywords of the schema ever read the presence of the member `key`: a
// member that is allowed and that no required list, dependency, group, composition or
// condition names gives the same findings present or absent.
class MemberPresenceReads {
 public:
  MemberPresenceReads(const PropSchema& s, std::string_view resource_type) : s_(s) {
    if (!s.if_then_else.empty() || !s.all_of.empty() || !s.any_of.empty() || !s.one_of.empty()) every_member_ = true;
    const auto name_all = [&](const auto& names) {
      for (const auto& n : names) named_.insert(n);
    };
    name_all(s.required);
    name_all(s.required_or);
    name_all(s.required_xor);
    for (const auto* deps : {&s.dependent_required, &s.dependent_excluded})
      for (const auto& [name, others] : *deps) {
        named_.insert(name);
        name_all(others);
      }
    closed_ = s.additional_properties == std::optional<bool>(false) &&
              !template_model::is_custom_resource_type(resource_type);
  }

  // True when the member's presence is read (or could be).
  bool reads(std::string_view key) const {
    if (every_member_ || named_.count(std::string(key)) != 0) return true;
    if (!closed_ || s_.properties.contains(std::string(key))) return false;
    if (!patterns_) {
      patterns_.emplace();
      for (const auto& [text, unused] : s_.pattern_properties) patterns_->push_back(pattern::compile(text));
    }
    // An unexpected member is reported under the conditions that decide it.
    return std::none_of(patterns_->begin(), patterns_->end(), [&](const auto& p) {
      return !p || p->is_match(key) != pattern::MatchResult::NoMatch;
    });
  }

 private:
  const PropSchema& s_;
  bool every_member_ = false;
  bool closed_ = false;
  std::set<std::string> named_;
  mutable std::optional<std::vector<pattern::CompiledPatternPtr>> patterns_;
};

bool Call::object_keywords(std::string_view path, const PropSchema& s, const rv::ResolvedValuePtr& deep) const {
  // Key sets split only by the members whose presence a keyword reads.
  const MemberPresenceReads presence(s, resource_type);
  const UnreadMember unread = [&](std::string_view key) { return !presence.reads(key); };
  // Without a deep value (the path lies under a Conditional), the alternatives of the path.
  std::optional<std::vector<ObjectKeySet>> key_sets;
  if (deep) {
    key_sets = object_key_sets(model, deep, unread);
  } else {
    key_sets.emplace();
    for (const auto& alternative : tmq::value_alternatives(model, logical_id, path)) {
      if (!alternative.present() || !scenario_can_hold(model, alternative.scenario)) continue;
      if (!append_object_key_sets(model, alternative.value, alternative.scenario, *key_sets, unread)) {
        key_sets.reset();
        break;
      }
    }
  }
  if (key_sets && !key_sets->empty()) {
    const bool one_set = key_sets->size() == 1 && key_sets->front().scenario.empty();
    // Each set's findings carry the set's scenario; findings made alike under several sets are
    // one finding once the report joins their scenarios.
    for (const ObjectKeySet& set : *key_sets) {
      const auto scenario = one_set ? std::optional<ConditionScenario>() : std::optional<ConditionScenario>(set.scenario);
      object_keys(set.keys, path, s, scenario);
      if (!s.if_then_else.empty()) {
        std::optional<ScenarioFilterScope> scope;
        if (scenario) {
          auto merged = merged_scenario_filter(*scenario);
          if (!merged) continue;
          scope.emplace(ScenarioFilterScope::enter(std::move(merged)));
        }
        const std::size_t conditional_from = findings.size();
        for (const auto& entry : s.if_then_else) {
          const bool holds = condition_matches_at(entry.condition, set.keys, model, logical_id, definitions, path);
          const PropSchema* branch = holds ? entry.then_schema.get() : entry.else_schema.get();
          if (branch == nullptr) continue;
          if (entry.full_enforcement)
            validate_sub(findings, model, logical_id, resource_type, set.keys, *branch, definitions, path, 0);
          else
            validate_sub_dependencies(findings, model, logical_id, set.keys, *branch, path);
        }
        if (scenario && !scenario->empty())
          for (std::size_t i = conditional_from; i < findings.size(); ++i)
            if (!findings[i].condition_scenario) findings[i].condition_scenario = scenario_map_of(*scenario);
      }
    }
    return true;
  }
  if (key_sets) return false;
  // Too many key sets to take one by one: the keys of every object alternative together,
  // under what the alternatives have in common. Each member counts once it is there in some
  // branch of its own; the members' choices are never multiplied out.
  std::vector<std::string> keys;
  std::optional<ConditionScenario> common;
  {
    std::set<std::string> seen;
    bool first = true;
    const auto add = [&](const std::string& key) {
      if (seen.insert(key).second) keys.push_back(key);
    };
    constexpr tmq::BranchWalk branches{.prune_unsatisfiable = true, .enums = true};
    const auto member_there = [&](const rv::ResolvedValuePtr& member, const ConditionScenario& scenario) {
      bool there = false;
      tmq::for_each_branch(model, member, scenario, branches, [&](const rv::ResolvedValuePtr& v, ConditionScenario&&) {
        const auto* c = v->as<rv::Concrete>();
        there = c == nullptr || !c->value().is_null();
        return !there;
      });
      return there;
    };
    const auto alternatives = deep ? std::vector<tmq::ValueAlternative>{{deep, {}}}
                                   : tmq::value_alternatives(model, logical_id, path);
    for (const auto& alternative : alternatives) {
      if (!alternative.present()) continue;
      tmq::for_each_branch(model, alternative.value, alternative.scenario, branches,
                           [&](const rv::ResolvedValuePtr& v, ConditionScenario&& scenario) {
                             bool object = false;
                             if (const auto* c = v->as<rv::Concrete>()) {
                               const Json& value = c->value();
                               if (!value.is_object() || is_intrinsic_object(value)) return true;
                               object = true;
                               for (auto it = value.begin(); it != value.end(); ++it)
                                 if (!it.value().is_null()) add(it.key());
                             } else if (const auto* map = v->as<rv::Map>()) {
                               if (map->entries.size() == 1 && is_intrinsic_key(map->entries.front().key)) return true;
                               object = true;
                               for (const auto& entry : map->entries)
                                 if (member_there(entry.value, scenario)) add(entry.key);
                             }
                             if (!object) return true;
                             if (first) {
                               common = std::move(scenario);
                             } else if (common) {
                               common = common_assignment({&*common, &scenario});
                             }
                             first = false;
                             return true;
                           });
    }
    if (common && common->empty()) common.reset();
  }
  if (keys.empty()) return false;
  object_keys(keys, path, s, common);
  for (const auto& entry : s.if_then_else) {
    const bool holds = condition_matches_at(entry.condition, keys, model, logical_id, definitions, path);
    const PropSchema* branch = holds ? entry.then_schema.get() : entry.else_schema.get();
    if (branch == nullptr) continue;
    if (entry.full_enforcement)
      validate_sub(findings, model, logical_id, resource_type, keys, *branch, definitions, path, 0);
    else
      validate_sub_dependencies(findings, model, logical_id, keys, *branch, path);
  }
  return true;
}

void Call::object_keys(const std::vector<std::string>& keys, std::string_view path, const PropSchema& s,
                       const std::optional<ConditionScenario>& scenario) const {
  validate_object_keys_inner(findings, model, logical_id, resource_type, s.properties, definitions, s.required,
                             s.additional_properties, s.pattern_properties, s.dependent_required,
                             s.dependent_excluded, s.required_or, s.required_xor, s.all_of, s.any_of, s.one_of, keys,
                             path, scenario);
}

// The branches of the value (the Conditionals and Enums above any list choose them) and the
// alternatives of each element of a list branch, each read on its own: the ways the conditions
// inside an element choose it (each allowed value of a parameter on its own, one value per
// parameter within the element). An element whose own alternatives may exceed `element_limit`
// is taken by the Conditionals and Enums above it only, its inner choices kept in its value.
tmq::PathAlternatives element_alternatives(const SemanticModel& model, const rv::ResolvedValuePtr& value,
                                           std::size_t element_limit) {
  tmq::PathAlternatives out;
  constexpr tmq::BranchWalk above_list{.prune_unsatisfiable = false, .enums = true};
  tmq::for_each_branch(model, value, ConditionScenario{}, above_list,
                       [&](const rv::ResolvedValuePtr& v, ConditionScenario&& scenario) {
    if (out.branches.size() >= tmq::VALUE_ALTERNATIVE_LIMIT) {
      out.curtailed = true;
      tmq::record_budget_exhaustion(model, template_model::budget::BudgetKind::ScenarioCombinationsPerValue);
      return false;
    }
    const std::size_t branch = out.branches.size();
    tmq::PathBranch b{v, scenario, false, 0};
    if (const auto* list = v->as<rv::List>()) {
      b.is_list = true;
      b.element_count = list->items.size();
      for (std::size_t i = 0; i < list->items.size(); ++i) {
        const rv::ResolvedValuePtr& item = list->items[i];
        const auto kept_whole = [&] {
          tmq::for_each_branch(model, item, scenario, above_list,
                               [&](const rv::ResolvedValuePtr& taken, ConditionScenario&& s) {
                                 out.elements.push_back(tmq::ElementAlternative{branch, i, taken, std::move(s)});
                                 return true;
                               });
        };
        if (tmq::alternative_count_bound(*item, element_limit + 1) > element_limit) {
          out.inner_choices_kept = true;
          kept_whole();
          continue;
        }
        auto read = tmq::known_value_alternatives(model, item, scenario, out.curtailed);
        if (std::any_of(read.begin(), read.end(), [](const tmq::KnownAlternative& a) {
              return a.present && (!a.has_parts || !a.known);
            })) {
          // A part only deployment knows: the element is compared as it is.
          kept_whole();
          continue;
        }
        for (auto& a : read)
          out.elements.push_back(tmq::ElementAlternative{
              branch, i, rv::ResolvedValue::concrete(a.present ? std::move(a.value) : Json(nullptr)),
              std::move(a.scenario)});
      }
    } else if (const auto* concrete = v->as<rv::Concrete>(); concrete && concrete->value().is_array()) {
      b.is_list = true;
      b.element_count = concrete->value().size();
      for (std::size_t i = 0; i < b.element_count; ++i)
        out.elements.push_back(
            tmq::ElementAlternative{branch, i, rv::ResolvedValue::concrete(concrete->value()[i]), scenario});
    }
    out.branches.push_back(std::move(b));
    return true;
  });
  return out;
}

// Whether a list some branch of the value gives holds a part only deployment knows. Branches
// that give no list (a value a removed branch leaves unknown below it) are not read by the list
// keywords.
bool list_branch_holds_dynamic(const SemanticModel& model, const rv::ResolvedValuePtr& value) {
  if (!value->is<rv::Conditional>()) return template_model::resolved_value::contains_dynamic_resolved(*value);
  bool dynamic = false;
  constexpr tmq::BranchWalk every_branch{.prune_unsatisfiable = false, .enums = true};
  tmq::for_each_branch(model, value, ConditionScenario{}, every_branch, [&](const rv::ResolvedValuePtr& v, ConditionScenario&&) {
    const auto* concrete = v->as<rv::Concrete>();
    if (v->is<rv::List>() || (concrete != nullptr && concrete->value().is_array()))
      dynamic = template_model::resolved_value::contains_dynamic_resolved(*v);
    return !dynamic;
  });
  return dynamic;
}

// Adds `scenario` to the scenario of each finding from `from` on; a finding made under a scenario
// that contradicts it does not hold there and is dropped.
void stamp_branch_scenario(Findings& findings, std::size_t from, const ConditionScenario& scenario) {
  if (scenario.empty()) return;
  std::size_t kept = from;
  for (std::size_t i = from; i < findings.size(); ++i) {
    auto& d = findings[i];
    ConditionScenario joined = scenario;
    bool holds = true;
    if (d.condition_scenario)
      for (const auto& [name, value] : *d.condition_scenario) {
        const auto known = joined.get(name);
        if (known && *known != value) {
          holds = false;
          break;
        }
        if (!known) joined.set(name, value);
      }
    if (!holds) continue;
    d.condition_scenario = scenario_map_of(joined);
    if (kept != i) findings[kept] = std::move(d);
    ++kept;
  }
  findings.resize(kept);
}

// Whether some choice of the value's inner branches gives a value known before deployment.
bool can_be_known(const rv::ResolvedValue& value, std::size_t depth = 0) {
  if (depth > MAX_VALUE_DEPTH) return false;
  switch (value.kind()) {
    case rv::ValueKind::Concrete:
      return !template_model::resolved_value::json_contains_markers(value.as<rv::Concrete>()->value());
    case rv::ValueKind::List:
      return std::all_of(value.as<rv::List>()->items.begin(), value.as<rv::List>()->items.end(),
                         [&](const rv::ResolvedValuePtr& v) { return can_be_known(*v, depth + 1); });
    case rv::ValueKind::Map:
      return std::all_of(value.as<rv::Map>()->entries.begin(), value.as<rv::Map>()->entries.end(),
                         [&](const rv::MapEntry& e) { return can_be_known(*e.value, depth + 1); });
    case rv::ValueKind::Enum:
      return std::any_of(value.as<rv::Enum>()->variants.begin(), value.as<rv::Enum>()->variants.end(),
                         [&](const rv::ResolvedValuePtr& v) { return can_be_known(*v, depth + 1); });
    case rv::ValueKind::Conditional:
      return can_be_known(*value.as<rv::Conditional>()->if_true, depth + 1) ||
             can_be_known(*value.as<rv::Conditional>()->if_false, depth + 1);
    default:
      return false;
  }
}

bool Call::has_value_in_some_branch(std::string_view path) const {
  bool present = false;
  for (const tmq::ValueAlternative& a : tmq::value_alternatives(model, logical_id, path)) {
    if (!a.present()) continue;
    present = true;
    if (can_be_known(*a.value) && scenario_can_hold(model, a.scenario)) return true;
  }
  if (present) return false;
  // Routes to the path that do not run through its parent's value (a property named with a dot,
  // a Properties-level Fn::If beside other properties): the value found there, one branch at a time.
  rv::ResolvedValuePtr routed = tmq::value_at(model, logical_id, path);
  if (!routed) routed = tmq::resolve_via_properties_if(model, logical_id, path);
  bool found = false;
  constexpr tmq::BranchWalk reachable{.prune_unsatisfiable = true, .enums = true};
  tmq::for_each_branch(model, routed, ConditionScenario{}, reachable,
                       [&](const rv::ResolvedValuePtr& v, ConditionScenario&& scenario) {
                         found = can_be_known(*v) && scenario_can_hold(model, scenario);
                         return !found;
                       });
  return found;
}

bool Call::validate_per_branch(std::string_view path, const PropSchema& s, std::size_t depth,
                               std::size_t items_depth) const {
  auto alternatives = tmq::value_alternatives(model, logical_id, path);
  if (std::all_of(alternatives.begin(), alternatives.end(),
                  [](const tmq::ValueAlternative& a) { return a.scenario.empty(); }))
    return false;
  for (const tmq::ValueAlternative& alternative : alternatives) {
    if (!alternative.present() || !scenario_can_hold(model, alternative.scenario)) continue;
    auto filter = merged_scenario_filter(alternative.scenario);
    if (!filter || !scenario_can_hold(model, *filter)) continue;
    const std::size_t from = findings.size();
    {
      const auto scope = ScenarioFilterScope::enter(std::move(filter));
      validate(path, s, depth, items_depth, alternative.value);
    }
    stamp_branch_scenario(findings, from, alternative.scenario);
  }
  // A finding every branch makes alike is one finding once the report joins its scenarios.
  return true;
}

void Call::validate(std::string_view path, const PropSchema& s, std::size_t depth, std::size_t items_depth,
                    rv::ResolvedValuePtr known_deep) const {
  if (depth > MAX_VALUE_DEPTH || items_depth > MAX_ITEMS_DEPTH) {
    tmq::record_budget_exhaustion(model, template_model::budget::BudgetKind::SchemaMatchDepth);
    return;
  }

  // Value scenarios: a concrete value is read where the model keeps it, other values from the
  // list made for them (`owned`), which is not changed once the views are taken.
  std::vector<JsonValueScenario> owned;
  std::vector<JsonValueScenarioRef> scenarios;
  const rv::ResolvedValuePtr deep = known_deep ? std::move(known_deep) : tmq::value_at(model, resource, logical_id, path);
  // A value conditions choose on the way to the path: each branch's value is walked on its own,
  // its inner choices read where a keyword reads them, never enumerated as whole values.
  if (!deep && validate_per_branch(path, s, depth, items_depth)) return;
  // A text kept as pieces is judged from them where it can be (its length, by the native rules);
  // a keyword that reads the whole text reads the text of each choice, within the limit every
  // choice walk keeps.
  if (deep && holds_text_pieces(deep) &&
      reads_whole_text(s, tmq::is_from_parameter(model, logical_id, path) ||
                              tmq::is_from_intrinsic(model, logical_id, path))) {
    std::size_t room = rv::MAX_BRANCH_CHOICES;
    rv::ResolvedValuePtr texts = with_listed_texts(deep, room, 0);
    if (!texts) {
      tmq::record_budget_exhaustion(model, template_model::budget::BudgetKind::ScenarioCombinationsPerValue);
      return;
    }
    return validate(path, s, depth, items_depth, std::move(texts));
  }
  std::optional<tmq::PathAlternatives> per_element;
  if (needs_full_scenarios(s) && deep && only_list_keywords(s) && !list_branch_holds_dynamic(model, deep)) {
    // Elements with conditional items of their own are compared whole, their inner choices
    // unenumerated: the list is then judged per element, never as a product.
    auto alternatives = element_alternatives(model, deep, WHOLE_LIST_COMBINATIONS);
    if (!alternatives.curtailed &&
        (alternatives.inner_choices_kept ||
         tmq::enumerated_combinations(alternatives, WHOLE_LIST_COMBINATIONS + 1) > WHOLE_LIST_COMBINATIONS))
      per_element = std::move(alternatives);
  }
  static const ConditionScenario no_scenario;
  if ((!needs_full_scenarios(s) || per_element) && deep) {
    if (const auto* concrete = deep->as<rv::Concrete>())
      scenarios.push_back(JsonValueScenarioRef{concrete->value(), no_scenario});
    else
      collect_outer_value_scenarios(*deep, ConditionScenario{}, owned);
  } else {
    // The whole value under each way its conditions choose it (each allowed value of a parameter
    // on its own, one per parameter); a path below a Properties-level Fn::If beside other
    // properties is read inside it.
    const rv::ResolvedValuePtr whole = deep ? deep : tmq::resolve_via_properties_if(model, logical_id, path);
    for (auto& [value, scenario] : known_json_alternatives(model, whole))
      if (scenario_can_hold(model, scenario)) owned.emplace_back(std::move(value), std::move(scenario));
  }
  if (scenarios.empty()) scenarios = scenario_refs(owned);
  const bool lambda_environment = resource_type == "AWS::Lambda::Function" &&
                                  (path == "Properties.Environment.Variables" || path == "Properties.Environment");
  if (!lambda_environment && scenarios.empty())
    validate_reference_type(findings, validator.store().ref_types, model, logical_id, path, s);
  // A value conditions choose (an Fn::If around it or above it): each branch's parameter or
  // reference is judged as the direct form's is, under the branch's scenario.
  if (!lambda_environment && s.type && (!deep || deep->is<rv::Conditional>()))
    validate_reference_type_in_branches(findings, validator.store().ref_types, model, logical_id, path, s);
  // A parameter's Default written directly stands only where the conditions leave it possible.
  if (!lambda_environment && s.type && deep && deep->is<rv::Concrete>())
    validate_type_where_default_ruled_out(findings, model, logical_id, path, path, no_scenario, s);
  check_values(path, s, scenarios, ResolutionSuffix(model, logical_id, path), !per_element);
  if (per_element) list_keywords_per_element(path, s, *per_element);

  // Object keywords.
  const bool object_keywords_apply = !s.properties.empty() || !s.required.empty() || !s.required_or.empty() ||
                                     !s.required_xor.empty() || !s.dependent_required.empty() ||
                                     !s.dependent_excluded.empty() || !s.all_of.empty() || !s.any_of.empty() ||
                                     !s.one_of.empty() || !s.if_then_else.empty() || s.additional_properties;
  bool handled = false;
  if (object_keywords_apply) handled = object_keywords(path, s, deep);
  // Compositions of a scalar value.
  if (!handled && (!s.all_of.empty() || !s.any_of.empty() || !s.one_of.empty() || !s.if_then_else.empty())) {
    const bool structured = std::any_of(scenarios.begin(), scenarios.end(), [&](const JsonValueScenarioRef& vs) {
      return (vs.first.is_array() || (vs.first.is_object() && !is_intrinsic_object(vs.first))) &&
             scenario_can_hold(model, vs.second);
    });
    if (!structured) validate_prop_composition(findings, model, logical_id, path, s, definitions, scenarios);
  }
  if (object_keywords_apply) {
    // A member missing from a concrete object has no value under any scenario: the model's
    // lookups walk the same object, and with properties reached by name nothing else can give
    // one. Such a child is passed over without asking them.
    const Json* concrete_object = nullptr;
    if (const auto* c = deep && !s.properties.empty() ? deep->as<rv::Concrete>() : nullptr;
        c != nullptr && c->value().is_object() && properties_reached_by_name())
      concrete_object = &c->value();
    // Declared child properties; one path buffer serves them all.
    std::string child_path;
    for (const auto& [name, child] : s.properties) {
      if (concrete_object != nullptr && !name.empty() && name.find('.') == std::string::npos &&
          !concrete_object->contains(name))
        continue;
      child_path.assign(path).append(".").append(name);
      // The deep value answers existence without enumerating the child's alternatives, and is
      // the child's own value when there is one.
      rv::ResolvedValuePtr child_deep = tmq::resolve_deep(model, resource, logical_id, child_path);
      if (!child_deep && !has_value_in_some_branch(child_path)) continue;
      const auto resolved = child.resolve(definitions);
      validate(child_path, *resolved, depth + 1, items_depth, std::move(child_deep));
    }
  }
  // Items: only where the value has items.
  if (s.items && deep) {
    const auto item_schema = s.items->resolve(definitions);
    std::size_t n = 0;
    bool is_list = false;
    if (const auto* list = deep->as<rv::List>()) {
      is_list = true;
      n = list->items.size();
    } else if (const auto* concrete = deep->as<rv::Concrete>(); concrete && concrete->value().is_array()) {
      is_list = true;
      n = concrete->value().size();
    }
    if (is_list) {
      for (std::size_t i = 0; i < n; ++i)
        validate(fmt::format("{}.{}", path, i), *item_schema, depth + 1, items_depth + 1);
    } else if (!deep->is<rv::Concrete>()) {
      // Conditions choose the list: each element is judged at its own index, under the
      // scenarios of the branches that hold a list that long.
      std::size_t longest = 0;
      rv::ResolvedValuePtr routed = tmq::value_at(model, logical_id, path);
      if (!routed) routed = tmq::resolve_via_properties_if(model, logical_id, path);
      constexpr tmq::BranchWalk every_branch{.prune_unsatisfiable = false, .enums = true};
      tmq::for_each_branch(model, routed, ConditionScenario{}, every_branch,
                           [&](const rv::ResolvedValuePtr& v, ConditionScenario&&) {
                             if (const auto* list = v->as<rv::List>()) {
                               longest = std::max(longest, list->items.size());
                             } else if (const auto* c = v->as<rv::Concrete>(); c != nullptr && c->value().is_array()) {
                               longest = std::max(longest, c->value().size());
                             }
                             return true;
                           });
      if (longest == 0) validate(fmt::format("{}.{{}}", path), *item_schema, depth + 1, items_depth + 1);
      for (std::size_t i = 0; i < longest; ++i)
        validate(fmt::format("{}.{}", path, i), *item_schema, depth + 1, items_depth + 1);
    }
  }
}

}  // namespace

void validate_prop(Findings& findings, const SchemaValidator& validator, const SemanticModel& model,
                   std::string_view logical_id, std::string_view resource_type, std::string_view property_path,
                   const PropSchema& schema, const PropMap& definitions, std::optional<std::string_view> region) {
  const Call call{findings, validator, model, logical_id, resource_type, definitions, region,
                  tmq::resource(model, logical_id), std::nullopt};
  call.validate(property_path, schema, 0, 0);
}

}  // namespace formwork::schema_validator

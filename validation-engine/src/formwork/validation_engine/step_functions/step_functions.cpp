#include "formwork/validation_engine/step_functions/step_functions.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "formwork/common/json.hpp"
#include "formwork/common/json_member.hpp"
#include "formwork/common/log.hpp"
#include "formwork/template_model/model/chosen_lists.hpp"
#include "formwork/template_model/model/known_alternatives.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/value_alternatives.hpp"
#include "formwork/template_model/parser/json_reader.hpp"
#include "formwork/template_model/parser/utf8.hpp"
#include "formwork/template_model/resolver/resolved_value.hpp"
#include "formwork/validation_engine/engine/finding_builders.hpp"

namespace formwork::validation_engine {

namespace tm = template_model::model;
using diagnostics::Diagnostic;

namespace {

constexpr std::string_view RULE = "E3601";
constexpr std::string_view START_AT_TEXT = "StartAt '' does not reference a valid state at ";
constexpr std::string_view STATE_MACHINE_TYPE = "AWS::StepFunctions::StateMachine";
constexpr std::array<std::string_view, 8> VALID_TYPES = {"Task",    "Pass", "Choice",   "Wait",
                                                          "Succeed", "Fail", "Parallel", "Map"};
constexpr std::array<std::string_view, 5> JSONATA_FORBIDDEN = {"InputPath", "OutputPath", "Parameters", "ResultPath",
                                                               "ResultSelector"};

bool has(const Json& object, std::string_view key) { return object.find(key) != object.end(); }

// A string member as text; none when absent or not a string.
std::optional<std::string_view> text_member(const Json& object, std::string_view key) {
  const Json* v = json_member(object, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

// Where a nested definition sits, kept as (parent, step) so that a location is rendered only
// when a finding needs it.
struct Place {
  enum class Step : std::uint8_t { Root, ItemProcessor, Iterator, Branch };
  std::size_t parent = 0;       // index of the enclosing definition's place (unused for Root)
  std::string_view text;        // Root: the given prefix; else the state's name
  Step step = Step::Root;
  std::size_t branch = 0;       // Branch: the index in "Branches"
  std::size_t length = 0;       // bytes of the rendered location
};

// Bytes of message text the check may still produce; a message that does not fit is dropped.
struct MessageBudget {
  std::size_t remaining = STEP_FUNCTIONS_MESSAGE_TEXT_CAP;
  bool curtailed = false;
  bool take(std::size_t bytes) {
    if (bytes > remaining) {
      curtailed = true;
      return false;
    }
    remaining -= bytes;
    return true;
  }
};

// The messages of one definition, in finding order.
using Messages = std::vector<std::string>;

std::size_t decimal_length(std::size_t n) {
  std::size_t len = 1;
  while (n >= 10) {
    n /= 10;
    ++len;
  }
  return len;
}

std::string_view step_text(Place::Step step) {
  switch (step) {
    case Place::Step::ItemProcessor: return "ItemProcessor";
    case Place::Step::Iterator: return "Iterator";
    default: return "Branches";
  }
}

Place child_place(const std::vector<Place>& places, std::size_t parent, std::string_view state, Place::Step step,
                  std::size_t branch) {
  const std::size_t parent_length = places[parent].length;
  // [<parent>/]States/<state>/<step>[/<i>]
  std::size_t length = (parent_length == 0 ? 0 : parent_length + 1) + 7 + state.size() + 1 + step_text(step).size();
  if (step == Place::Step::Branch) length += 1 + decimal_length(branch);
  return Place{parent, state, step, branch, length};
}

void render(const std::vector<Place>& places, std::size_t index, std::string& into) {
  // The chain from the place up to the root, then written outermost first.
  std::vector<std::size_t> chain;
  for (std::size_t i = index;; i = places[i].parent) {
    chain.push_back(i);
    if (places[i].step == Place::Step::Root) break;
  }
  into.reserve(places[index].length + 8);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const Place& p = places[*it];
    if (p.step == Place::Step::Root) {
      into.append(p.text);
      continue;
    }
    if (!into.empty()) into.push_back('/');
    into.append("States/").append(p.text).push_back('/');
    into.append(step_text(p.step));
    if (p.step == Place::Step::Branch) fmt::format_to(std::back_inserter(into), "/{}", p.branch);
  }
}

void start_at_messages(Messages& out, const Json& top, std::string_view prefix, MessageBudget& budget) {
  struct Pending {
    const Json* definition;
    std::size_t place;
  };
  std::vector<Place> places{Place{0, prefix, Place::Step::Root, 0, prefix.size()}};
  std::vector<Pending> stack{{&top, 0}};
  std::vector<Pending> children;
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    const Json& d = *current.definition;
    if (!d.is_object()) continue;
    const auto start_at = text_member(d, "StartAt");
    const Json* states = json_member(d, "States");
    if (!start_at || states == nullptr || !states->is_object()) continue;
    if (!has(*states, *start_at)) {
      const std::size_t place_length = places[current.place].length;
      const std::size_t location_length = place_length + (place_length == 0 ? 0 : 1) + 7;
      // Charged before the location is written out: a location repeats the names of every
      // enclosing state.
      if (budget.take(START_AT_TEXT.size() + start_at->size() + location_length)) {
        std::string location;
        render(places, current.place, location);
        location.append(location.empty() ? "StartAt" : "/StartAt");
        out.push_back(fmt::format("StartAt '{}' does not reference a valid state at {}", *start_at, location));
      }
    }
    // Nested definitions in document order; pushed in reverse so that they are visited in order.
    children.clear();
    for (auto it = states->begin(); it != states->end(); ++it) {
      const Json& state = it.value();
      if (!state.is_object()) continue;
      const std::string_view type = text_member(state, "Type").value_or("");
      const std::string_view name = it.key();
      if (type == "Map") {
        for (const auto step : {Place::Step::ItemProcessor, Place::Step::Iterator}) {
          const Json* nested = json_member(state, step_text(step));
          if (nested == nullptr || !nested->is_object()) continue;
          places.push_back(child_place(places, current.place, name, step, 0));
          children.push_back({nested, places.size() - 1});
        }
      } else if (type == "Parallel") {
        const Json* branches = json_member(state, "Branches");
        if (branches == nullptr || !branches->is_array()) continue;
        for (std::size_t i = 0; i < branches->size(); ++i) {
          const Json& branch = (*branches)[i];
          if (!branch.is_object()) continue;  // yields nothing; not worth a place
          places.push_back(child_place(places, current.place, name, Place::Step::Branch, i));
          children.push_back({&branch, places.size() - 1});
        }
      }
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

void state_messages(Messages& out, const Json& definition, const Json& states, MessageBudget& budget) {
  const Json* language = json_member(definition, "QueryLanguage");
  const bool jsonata = language != nullptr && language->is_string() && language->get_ref<const std::string&>() == "JSONata";
  auto report = [&out, &budget](std::string message) {
    if (budget.take(message.size())) out.push_back(std::move(message));
  };
  for (auto it = states.begin(); it != states.end(); ++it) {
    const Json& state = it.value();
    if (!state.is_object()) continue;
    const std::string_view name = it.key();
    const auto type = text_member(state, "Type");
    if (!type) {
      report(fmt::format("State '{}' is missing required 'Type' property", name));
      continue;
    }
    bool valid = false;
    for (const auto t : VALID_TYPES) valid = valid || t == *type;
    if (!valid) {
      report(fmt::format("State '{}' has invalid Type '{}'. Must be one of ['{}']", name, *type,
                         fmt::join(VALID_TYPES, "', '")));
      continue;
    }
    if (jsonata) {
      for (const auto key : JSONATA_FORBIDDEN) {
        if (has(state, key)) report(fmt::format("State '{}': '{}' is not allowed when QueryLanguage is JSONata", name, key));
      }
    }
    if (*type == "Task" && !has(state, "Resource")) {
      report(fmt::format("Task state '{}' is missing required 'Resource' property", name));
    } else if (*type == "Wait" && !has(state, "Seconds") && !has(state, "Timestamp") && !has(state, "SecondsPath") &&
               !has(state, "TimestampPath")) {
      report(fmt::format("Wait state '{}' must have one of Seconds, Timestamp, SecondsPath, or TimestampPath", name));
    } else if (*type == "Choice" && !has(state, "Choices")) {
      report(fmt::format("Choice state '{}' is missing required 'Choices' property", name));
    }
  }
}

// What one property value yields, worked out once per value: resources whose properties
// share one resolved value (a parameter's default, say) share its reading and its messages.
struct Reading {
  bool yields = false;     // the property yields a definition (of any kind)
  bool is_object = false;  // ... and it is an object: the messages below are its findings
  Messages messages;
};

// The messages of a definition object, in finding order.
Messages definition_messages(const Json& definition, MessageBudget& budget) {
  Messages out;
  auto report = [&out, &budget](std::string_view message) {
    if (budget.take(message.size())) out.emplace_back(message);
  };
  if (!has(definition, "StartAt")) report("State machine definition must have 'StartAt'");
  if (const Json* states = json_member(definition, "States")) {
    start_at_messages(out, definition, "", budget);
    if (states->is_object()) state_messages(out, definition, *states, budget);
  } else {
    report("State machine definition must have 'States'");
  }
  return out;
}

Reading read_definition_within(const Json& json, MessageBudget& budget) {
  Reading r;
  if (json.is_object()) {
    r.yields = r.is_object = true;
    r.messages = definition_messages(json, budget);
    return r;
  }
  if (!json.is_string()) return r;
  const std::string& text = json.get_ref<const std::string&>();
  // The reader expects valid UTF-8; resolved text is, but text that is not is simply not
  // readable.
  if (template_model::parser::utf8_error(text)) return r;
  auto parsed = template_model::parser::read_json(text);
  if (!parsed) return r;
  r.yields = true;
  r.is_object = parsed->is_object();
  if (r.is_object) r.messages = definition_messages(*parsed, budget);
  return r;
}

// Reads a concrete value: an object is the definition as it is; a string is read as one JSON
// document (of any kind) with the template reader's nesting limit; anything else yields none.
Reading read_definition(const Json& json, MessageBudget& check_budget) {
  // Messages are charged when a resource reports them; while they are made, they may take at
  // most what the check has left.
  MessageBudget budget{check_budget.remaining};
  Reading r = read_definition_within(json, budget);
  check_budget.curtailed = check_budget.curtailed || budget.curtailed;
  return r;
}

using ConditionScenario = template_model::resolved_value::ConditionScenario;

// One way the conditions choose a definition property: its value where it is known before
// deployment (none where the property is absent or holds a part only deployment knows) and
// the scenario it holds under.
struct DefinitionChoice {
  const Json* json = nullptr;
  std::shared_ptr<const Json> owned;  // a value the conditions choose, read for this choice
  ConditionScenario scenario;
};

// The choices of a definition property. A value without conditions is the one choice, read
// as the model holds it; a value the conditions choose (a branch of an Fn::If, the whole
// Properties in one, or conditions inside it) gives each of its alternatives.
std::vector<DefinitionChoice> definition_choices(const tm::SemanticModel& model, const tm::ResolvedResource& resource,
                                                 std::string_view id, std::string_view property) {
  std::vector<DefinitionChoice> out;
  const auto* value = resource.properties.find(property);
  const bool present = value != nullptr && *value != nullptr;
  if (present) {
    if (const auto* concrete = (*value)->as<template_model::resolver::Concrete>()) {
      out.push_back({concrete->json.get(), nullptr, {}});
      return out;
    }
  }
  const bool chosen = present ? tm::holds_conditional(**value) : resource.properties.contains("Fn::If");
  if (!chosen) {
    out.emplace_back();
    return out;
  }
  for (auto& alternative : tm::known_alternatives(model, id, fmt::format("Properties.{}", property))) {
    DefinitionChoice choice;
    choice.scenario = std::move(alternative.scenario);
    if (alternative.present && alternative.known) {
      choice.owned = std::make_shared<const Json>(std::move(alternative.value));
      choice.json = choice.owned.get();
    }
    out.push_back(std::move(choice));
  }
  return out;
}

// The finding holding under the scenario (unchanged for the empty one).
Diagnostic under_scenario(Diagnostic finding, const ConditionScenario& scenario) {
  if (scenario.empty()) return finding;
  diagnostics::ScenarioMap map;
  for (auto& [name, truth] : scenario.entries()) map.insert_or_assign(std::move(name), truth);
  finding.condition_scenario = std::move(map);
  return finding;
}

}  // namespace

void validate_start_at(std::vector<Diagnostic>& out, const Json& definition, const tm::SemanticModel& model,
                       std::string_view logical_id, std::string_view property_path, std::string_view prefix) {
  MessageBudget budget;
  Messages messages;
  start_at_messages(messages, definition, prefix, budget);
  for (const std::string& m : messages) {
    out.push_back(make_resource_diagnostic_at_source(RULE, m, model, logical_id, property_path, property_path));
  }
}

std::vector<Diagnostic> check_step_functions_definitions(const tm::SemanticModel& model) {
  std::vector<Diagnostic> out;
  MessageBudget budget;
  std::unordered_map<const Json*, Reading> readings;
  std::string_view curtailed_at;
  // The reading of a value the model holds is shared by every resource that holds it; a value
  // the conditions choose is read where it is met.
  const auto read = [&](const DefinitionChoice& choice) -> Reading {
    if (choice.json == nullptr) return {};
    if (choice.owned) return read_definition(*choice.json, budget);
    auto it = readings.find(choice.json);
    if (it == readings.end()) it = readings.emplace(choice.json, read_definition(*choice.json, budget)).first;
    return it->second;
  };
  for (const std::string& id : tm::resources_of_type(model, STATE_MACHINE_TYPE)) {
    const tm::ResolvedResource* resource = model.resources.find(id);
    if (resource == nullptr || resource->properties.empty()) continue;
    const auto report = [&](const Reading& reading, std::string_view property, const ConditionScenario& scenario) {
      const std::string property_path = fmt::format("Properties.{}", property);
      for (const std::string& m : reading.messages) {
        if (!budget.take(m.size())) {
          curtailed_at = id;
          break;
        }
        out.push_back(under_scenario(
            make_resource_diagnostic_at_source(RULE, m, model, id, property_path, property_path), scenario));
      }
    };
    // The definition is the first property that yields one, in each way the conditions choose
    // the two properties.
    std::optional<std::vector<DefinitionChoice>> definitions;
    for (const DefinitionChoice& text : definition_choices(model, *resource, id, "DefinitionString")) {
      const Reading reading = read(text);
      if (reading.yields) {
        report(reading, "DefinitionString", text.scenario);
        continue;
      }
      if (!definitions) definitions = definition_choices(model, *resource, id, "Definition");
      for (const DefinitionChoice& object : *definitions) {
        ConditionScenario joined = text.scenario;
        if (!joined.merge(object.scenario)) continue;
        if (joined.size() != object.scenario.size() && !tm::scenario_can_hold(model, joined)) continue;
        report(read(object), "Definition", joined);
      }
    }
  }
  if (budget.curtailed) {
    log::write(log::Level::Warn, "validation_engine::step_functions",
               "state machine findings beyond {} bytes of message text were not reported (first dropped at '{}')",
               STEP_FUNCTIONS_MESSAGE_TEXT_CAP, curtailed_at);
  }
  return out;
}

}  // namespace formwork::validation_engine

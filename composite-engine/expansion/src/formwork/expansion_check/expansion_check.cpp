/*
 * Checks that conditional findings are reported correctly by brute force: it writes out one
 * concrete template per feasible assignment of condition values, validates the authored template
 * and each concrete one in both engines, and reports where the findings do not line up. Data runs
 * from expand, whose walk also records how list items moved and which branches and references it
 * met, through findings_of, which turns concrete paths back into authored ones, to the comparison.
 * Findings meet on the key of rule, entity and path; a few rules are judged from the walk's
 * records or across the whole template instead. The resulting differences are then held against a
 * table of accepted exceptions, and the last part gathers the templates to run on.
 */
#include "formwork/expansion_check/expansion_check.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "engine_agreement_support.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"

namespace formwork::expansion_check {

namespace {

namespace tm = formwork::template_model;
using tm::conditions::SatisfiabilityResult;

// A control character as separator keeps segments apart even when a key holds a dot or a slash:
// {"a.b"} and {"a", "b"} must not give the same text.
constexpr char kPathJoin = '\x1f';

// Builds the lookup key for list_origins. The walk writes with it and authored_path reads with it,
// so both have to go through this function; each segment, the last one too, is followed by the
// separator.
std::string join_path(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) {
    out += s;
    out += kPathJoin;
  }
  return out;
}

// Readable form for recorded paths, matched later against the dotted paths of findings. An empty
// list gives an empty string, which stands for the entity itself.
std::string dotted(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& s : segments) {
    if (!out.empty()) out += '.';
    out += s;
  }
  return out;
}

// One assignment's concrete template, built by one walk over the authored document.
class Concretiser {
 public:
  // Keeps references, not copies: the condition values, the removed resources and the output must
  // outlive the walker. In expand all of them belong to the same loop round.
  Concretiser(const std::map<std::string, bool, std::less<>>& values, const std::set<std::string>& removed_resources,
              ConcreteTemplate& out)
      : values_(values), removed_resources_(removed_resources), out_(out) {}

  // The concrete form of `v`; none when it is AWS::NoValue (its key or item goes).
  std::optional<Json> value(const Json& v) {
    // Two positions are tracked during the walk: path_ is where the value lands in the concrete
    // document, authored_ is where it was written. They part at a taken Fn::If, which only
    // authored_ steps into, and after a dropped list item.
    if (v.is_object()) {
      // An intrinsic function is an object with a single key, so an object with more keys is plain
      // data even if one of them is Ref or Fn::If.
      if (v.size() == 1) {
        const auto it = v.begin();
        if (it.key() == "Ref" && it.value().is_string() && it.value().get<std::string>() == "AWS::NoValue")
          return std::nullopt;
        // Only a well-formed Fn::If (three items, a condition name first) is resolved. Another
        // form falls through and is copied like an ordinary object, so the validation still sees
        // it as written.
        if (it.key() == "Fn::If" && it.value().is_array() && it.value().size() == 3 && it.value()[0].is_string()) {
          const auto c = values_.find(it.value()[0].get<std::string>());
          if (c != values_.end()) {
            // Both records are kept for Resources and Outputs entries only. With C true, an Fn::If
            // at Properties.Name records "Properties.Name" as reached and
            // "Properties.Name.Fn::If.1" as taken; compare_judged later looks for reached ones
            // with a branch no assignment took.
            if (!entity_.empty()) {
              out_.reached_ifs.emplace(entity_, dotted(authored_));
              authored_.push_back("Fn::If");
              authored_.push_back(c->second ? "1" : "2");
              out_.taken_branches.emplace(entity_, dotted(authored_));
            } else {
              authored_.push_back("Fn::If");
              authored_.push_back(c->second ? "1" : "2");
            }
            // The branch's value takes the place of the Fn::If, so path_ gets no step here. A
            // branch that is AWS::NoValue returns none, which makes the caller drop the key or
            // item that held the Fn::If.
            auto chosen = value(it.value()[c->second ? 1 : 2]);
            authored_.pop_back();
            authored_.pop_back();
            return chosen;
          }
          // An undeclared condition name: the Fn::If stays as written, its branches kept even
          // where one is AWS::NoValue.
          Json args = Json::array();
          args.push_back(it.value()[0]);
          // Here the function stays in the concrete document, so both positions step through it;
          // lists inside the branches are then recorded under the path they really have in the
          // output.
          for (std::size_t b = 1; b <= 2; ++b) {
            path_.push_back("Fn::If");
            path_.push_back(std::to_string(b));
            authored_.push_back("Fn::If");
            authored_.push_back(std::to_string(b));
            auto e = value(it.value()[b]);
            path_.pop_back();
            path_.pop_back();
            authored_.pop_back();
            authored_.pop_back();
            // Without this the argument list would lose an item and the function would have a
            // different shape from the authored one.
            if (!e) {
              e = Json::object();
              (*e)["Ref"] = "AWS::NoValue";
            }
            args.push_back(std::move(*e));
          }
          Json o = Json::object();
          o["Fn::If"] = std::move(args);
          return o;
        }
        // Runs before the members are walked, so authored_ still names the value that holds the
        // function and not the function's key. entity_and_path strips that key from findings to
        // meet the same place.
        note_reference(it.key(), it.value());
      }
      Json o = Json::object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        path_.push_back(it.key());
        authored_.push_back(it.key());
        auto e = value(it.value());
        path_.pop_back();
        authored_.pop_back();
        // A member whose value resolved to AWS::NoValue is left out altogether, as a deployment
        // would do. The object itself stays, even when it ends up empty.
        if (e) o[it.key()] = std::move(*e);
      }
      return o;
    }
    if (v.is_array()) {
      Json a = Json::array();
      // Maps each index of the concrete list to the authored one. [a, AWS::NoValue, b] becomes [a,
      // b] with origins {0, 2}, so a finding on concrete item 1 is reported on authored item 2.
      std::vector<std::size_t> origins;
      for (std::size_t i = 0; i < v.size(); ++i) {
        // The index the item will have if it is kept: the number of items kept so far. The
        // authored position below uses the plain index i, and the two differ once an item has been
        // dropped.
        path_.push_back(std::to_string(a.size()));
        authored_.push_back(std::to_string(i));
        auto e = value(v[i]);
        path_.pop_back();
        authored_.pop_back();
        if (!e) continue;
        a.push_back(std::move(*e));
        origins.push_back(i);
      }
      // Recorded for lists that lost nothing as well, after the item steps are popped, so the key
      // is the path of the list itself.
      out_.list_origins[join_path(path_)] = std::move(origins);
      return a;
    }
    return v;
  }

  // A resource or output section: entries whose Condition is false go, the others lose it.
  Json conditional_section(std::string_view section, const Json& entries) {
    // The dereference holds because only an object can resolve to none in value(), and this branch
    // is taken for anything but an object.
    if (!entries.is_object()) return *value_at(section, entries);
    Json o = Json::object();
    path_ = {std::string(section)};
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      // Works on a copy, as the Condition key is erased below and the authored document is read
      // again for the next assignment.
      Json entry = it.value();
      if (entry.is_object() && entry.contains("Condition") && entry["Condition"].is_string()) {
        const auto c = values_.find(entry["Condition"].get<std::string>());
        if (c != values_.end()) {
          if (!c->second) {
            // Outputs land here as well as resources. The list is used later to tell a finding
            // that is absent because its entity is gone from one that is absent while the entity
            // is there.
            out_.removed_entities.push_back(it.key());
            continue;
          }
          // A kept entity becomes unconditional. An entity whose Condition names no declared
          // condition does not get here and keeps the key as written.
          entry.erase("Condition");
        }
      }
      // Switches on the recording of branches and references in value(). It has to be cleared
      // after the entry, or values of other sections would be recorded under this entity.
      entity_ = it.key();
      // DependsOn names resources as plain strings, not through a function, so note_reference
      // would not notice them. One removed name in the list is enough, and the record names the
      // whole attribute rather than the item.
      if (section == "Resources" && entry.is_object() && entry.contains("DependsOn")) {
        const Json& entries_named = entry["DependsOn"];
        const auto removed = [&](const Json& name) {
          return name.is_string() && removed_resources_.contains(name.get<std::string>());
        };
        if (removed(entries_named) ||
            (entries_named.is_array() && std::any_of(entries_named.begin(), entries_named.end(), removed)))
          out_.removed_references.emplace(entity_, "DependsOn");
      }
      // Only path_ gets the logical id. authored_ starts inside the entity, which is how findings
      // give their property paths: "Properties.Name", not "Resources.Bucket.Properties.Name".
      path_.push_back(it.key());
      auto e = value(entry);
      path_.pop_back();
      entity_.clear();
      if (e) o[it.key()] = std::move(*e);
    }
    path_.clear();
    return o;
  }

  // For sections without entities. entity_ is empty at this point, so Fn::If is resolved but
  // neither branches nor references are recorded; list origins still are, under the section's
  // name.
  std::optional<Json> value_at(std::string_view section, const Json& v) {
    path_ = {std::string(section)};
    auto e = value(v);
    path_.clear();
    return e;
  }

 private:
  // Records a reference the walk keeps to a resource the assignment removes.
  void note_reference(const std::string& function, const Json& argument) {
    // Nothing can be recorded without an entity to record it under or a removed resource to hit.
    if (entity_.empty() || removed_resources_.empty()) return;
    const auto removed = [&](std::string_view name) { return removed_resources_.contains(std::string(name)); };
    bool hits = false;
    if (function == "Ref" && argument.is_string()) {
      hits = removed(argument.get_ref<const std::string&>());
    } else if (function == "Fn::GetAtt") {
      // Fn::GetAtt comes as ["Res", "Attr"] or as "Res.Attr". In the text form the name ends at
      // the first dot; with no dot the whole text is the name.
      if (argument.is_array() && !argument.empty() && argument[0].is_string()) {
        hits = removed(argument[0].get_ref<const std::string&>());
      } else if (argument.is_string()) {
        const auto& text = argument.get_ref<const std::string&>();
        hits = removed(std::string_view(text).substr(0, text.find('.')));
      }
    } else if (function == "Fn::Sub") {
      // Fn::Sub comes as a text or as [text, variables]. Only the text is scanned here: a Ref or
      // Fn::GetAtt among the variables is an object of its own, which the walk reaches afterwards.
      const Json* text = argument.is_string() ? &argument
                         : argument.is_array() && !argument.empty() && argument[0].is_string() ? &argument[0]
                                                                                                : nullptr;
      const Json* variables = argument.is_array() && argument.size() > 1 ? &argument[1] : nullptr;
      if (text != nullptr) {
        const std::string_view t = text->get_ref<const std::string&>();
        // Looks at one ${...} after another and stops at the first that names a removed resource,
        // since one record per value is enough. An opening without a closing brace ends the scan.
        for (auto open = t.find("${"); open != std::string_view::npos && !hits; open = t.find("${", open + 2)) {
          const auto close = t.find('}', open);
          if (close == std::string_view::npos) break;
          std::string_view name = t.substr(open + 2, close - open - 2);
          // ${!Name} is the escape for a literal ${Name}, not a reference.
          if (name.starts_with('!')) continue;
          // A name defined in the variables map hides a resource with the same name, so it refers
          // to the map.
          if (variables != nullptr && variables->is_object() && variables->contains(std::string(name))) continue;
          // "Bucket.Arn" is an attribute reference to Bucket, so only the part before the first
          // dot is compared.
          hits = removed(name.substr(0, name.find('.')));
        }
      }
    }
    if (hits) {
      // The place is recorded without its Fn::If branch steps, because findings_of strips them
      // from the paths it is matched with. Properties.Tags.Fn::If.1.Value becomes
      // Properties.Tags.Value.
      std::vector<std::string> plain;
      for (std::size_t i = 0; i < authored_.size(); ++i) {
        if (authored_[i] == "Fn::If" && i + 1 < authored_.size() && (authored_[i + 1] == "1" || authored_[i + 1] == "2")) {
          ++i;
          continue;
        }
        plain.push_back(authored_[i]);
      }
      // "-" marks a reference that is the entity's whole value, the same mark a finding without a
      // property path carries.
      out_.removed_references.emplace(entity_, plain.empty() ? std::string("-") : dotted(plain));
    }
  }

  const std::map<std::string, bool, std::less<>>& values_;
  const std::set<std::string>& removed_resources_;
  ConcreteTemplate& out_;
  // Position in the concrete document, starting with the section name and using the list indexes
  // left after removal. Pushes and pops must stay balanced, as the joined path is the key into
  // list_origins.
  std::vector<std::string> path_;
  // The entity walked (empty outside Resources and Outputs) and the authored path inside it.
  std::string entity_;
  std::vector<std::string> authored_;
};

// The text form a parameter value is compared in: "dev" stays as it is, 80 becomes "80" and true
// becomes "true". Null, lists and objects give none, and the callers then leave the value alone
// because it cannot be tested.
std::optional<std::string> default_text(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return std::nullopt;
}

}  // namespace

// Gives a form such as "A=true,B=false", in the order of the conditions. An empty assignment gives
// an empty text.
std::string assignment_text(const Assignment& assignment) {
  std::string out;
  for (const auto& [name, value] : assignment) {
    if (!out.empty()) out += ',';
    out += fmt::format("{}={}", name, value);
  }
  return out;
}

// Returns either a reason in `skipped` or the concrete templates of the feasible assignments, each
// with the walk's records. The region, when given, overrides the pseudo parameter while parsing;
// compare passes the same one to the validations, so that feasibility and findings rest on the
// same value.
Expansion expand(std::string_view text, std::string_view region, std::size_t max_conditions) {
  Expansion out;
  tm::model::ParseOptions options;
  if (!region.empty()) options.pseudo_parameter_overrides.region = std::string(region);
  auto built = tm::model::SemanticModel::parse(text, options);
  if (!built) {
    out.skipped = "the template cannot be read";
    return out;
  }
  const auto& model = **built;
  const Json& authored = tm::model::authored_template_json(model);
  if (!authored.is_object()) {
    out.skipped = "the template is not an object";
    return out;
  }
  // A transform rewrites the template before it is deployed, so concrete forms of the authored
  // text would not be what a deployment sees.
  if (authored.contains("Transform")) {
    out.skipped = "the template declares a transform";
    return out;
  }
  if (!authored.contains("Conditions") || !authored["Conditions"].is_object() || authored["Conditions"].empty()) {
    out.skipped = "no conditions";
    return out;
  }
  // This order fixes the position of each condition in the assignments. cover_size relies on all
  // assignments having the same condition at the same index.
  for (auto it = authored["Conditions"].begin(); it != authored["Conditions"].end(); ++it)
    out.conditions.push_back(it.key());
  // The number of assignments doubles with each condition and each kept one is validated twice, so
  // the limit bounds the cost and keeps the shift below in range. The names stay filled in, so
  // compare can report how many there were.
  if (out.conditions.size() > max_conditions) {
    out.skipped = fmt::format("{} conditions (more than {})", out.conditions.size(), max_conditions);
    return out;
  }
  const auto& conditions = model.condition_model();
  const std::size_t k = out.conditions.size();
  // Counts all combinations, including those found impossible below. The number of concrete
  // templates can be smaller, and that is the number compare reports.
  out.assignments = std::size_t{1} << k;
  for (std::size_t bits = 0; bits < out.assignments; ++bits) {
    ConcreteTemplate ct;
    std::map<std::string, bool, std::less<>> values;
    tm::resolved_value::ConditionScenario scenario;
    for (std::size_t i = 0; i < k; ++i) {
      // The first condition takes the highest bit, and a zero bit means true. With conditions A
      // and B the rounds give A and B true, then only A, then only B, then neither.
      const bool v = ((bits >> (k - 1 - i)) & 1U) == 0;  // all true first
      ct.assignment.emplace_back(out.conditions[i], v);
      values[out.conditions[i]] = v;
      scenario.set(out.conditions[i], v);
    }
    // Conditions can depend on each other: if A is "Env equals prod" and B is "Env equals dev",
    // both true is impossible. Only a definite Unsatisfiable drops an assignment; any other answer
    // keeps it.
    if (conditions.satisfiability(scenario) == SatisfiabilityResult::Unsatisfiable) continue;
    // Collected before the walk because a reference may stand ahead of the resource it names, so
    // the walk alone would learn too late that its target goes. The test is the same as in
    // conditional_section and has to stay in step with it.
    std::set<std::string> removed_resources;
    if (authored.contains("Resources") && authored["Resources"].is_object()) {
      for (auto r = authored["Resources"].begin(); r != authored["Resources"].end(); ++r) {
        if (!r.value().is_object() || !r.value().contains("Condition") || !r.value()["Condition"].is_string()) continue;
        const auto c = values.find(r.value()["Condition"].get<std::string>());
        if (c != values.end() && !c->second) removed_resources.insert(r.key());
      }
    }
    Concretiser walk(values, removed_resources, ct);
    Json doc = Json::object();
    for (auto it = authored.begin(); it != authored.end(); ++it) {
      const std::string& section = it.key();
      if (section == "Resources" || section == "Outputs") {
        // Conditions, Rules and Mappings are copied below without a walk, so they have no list
        // origins and authored_path leaves their indexes as they are.
        doc[section] = walk.conditional_section(section, it.value());
      } else if (section == "Conditions" || section == "Rules" || section == "Mappings") {
        doc[section] = it.value();
      } else if (section == "Parameters") {
        Json params = it.value();
        if (params.is_object()) {
          for (auto p = params.begin(); p != params.end(); ++p) {
            // Allowed values a deployment cannot choose under the assignment go too.
            if (p.value().is_object() && p.value().contains("AllowedValues") && p.value()["AllowedValues"].is_array()) {
              Json kept = Json::array();
              // Each allowed value is tried as the parameter's fixed value together with the
              // assignment. With IsProd meaning "Env equals prod" and IsProd true, [dev, prod]
              // shrinks to [prod]. A value without a text form cannot be tried and stays.
              for (const Json& allowed : p.value()["AllowedValues"]) {
                const auto text_value = default_text(allowed);
                tm::conditions::ParamOverrides fixed;
                if (text_value) fixed[p.key()] = {*text_value};
                if (!text_value || conditions.satisfiability_with_param_overrides(scenario, fixed) !=
                                       SatisfiabilityResult::Unsatisfiable)
                  kept.push_back(allowed);
              }
              // If no value passes, the authored list stays, so the walk does not bring in an
              // empty list that the template never had.
              if (!kept.empty()) p.value()["AllowedValues"] = std::move(kept);
            }
            // The default gets the same test: a default of dev cannot hold while IsProd is true,
            // so it is erased and its parameter noted. Keeping it would let the concrete template
            // be judged on a value that contradicts its own assignment.
            if (!p.value().is_object() || !p.value().contains("Default")) continue;
            const auto text_value = default_text(p.value()["Default"]);
            if (!text_value) continue;
            tm::conditions::ParamOverrides fixed;
            fixed[p.key()] = {*text_value};
            if (conditions.satisfiability_with_param_overrides(scenario, fixed) ==
                SatisfiabilityResult::Unsatisfiable) {
              p.value().erase("Default");
              ct.removed_defaults.push_back(p.key());
            }
          }
        }
        doc[section] = std::move(params);
      } else if (auto e = walk.value_at(section, it.value())) {
        doc[section] = std::move(*e);
      }
    }
    ct.document = std::move(doc);
    out.concrete.push_back(std::move(ct));
  }
  return out;
}

// Translates a finding's path in a concrete template to the authored template by replacing list
// indexes. With root {Resources, B} and origins {0, 2} for its Tags, "Properties.Tags.1.Value"
// becomes "Properties.Tags.2.Value". Separators are copied as they come, so the result keeps the
// notation of the input.
std::string authored_path(const ConcreteTemplate& concrete, const std::vector<std::string>& root,
                          std::string_view path) {
  static const std::set<std::string_view> sections = {"Resources", "Outputs", "Parameters", "Mappings",
                                                      "Conditions", "Metadata", "Rules", "Transform"};
  std::vector<std::string> prefix;
  {
    // A path that starts with a section name is read from the template root. Another one is
    // relative to the entity, so the entity's root goes in front for the lookup, though not into
    // the result.
    const auto end = path.find_first_of("./[");
    if (!sections.contains(path.substr(0, end))) prefix = root;
  }
  const auto mapped = [&](std::string_view token) -> std::optional<std::string> {
    // Digits alone do not make an index: a map key such as "443" also passes this test. It is left
    // alone because no list was recorded at the prefix, and so is an index past the recorded
    // items.
    if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    const auto it = concrete.list_origins.find(join_path(prefix));
    if (it == concrete.list_origins.end()) return std::nullopt;
    const std::size_t index = std::stoul(std::string(token));
    if (index >= it->second.size()) return std::nullopt;
    return std::to_string(it->second[index]);
  };
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    const char c = path[i];
    if (c == '.' || c == '/') {
      out += c;
      ++i;
      continue;
    }
    // The bracket form, as in "Tags[1]". Without a closing bracket the rest cannot be split into
    // segments and is copied as it stands.
    if (c == '[') {
      const auto close = path.find(']', i);
      if (close == std::string_view::npos) {
        out += path.substr(i);
        break;
      }
      const std::string_view token = path.substr(i + 1, close - i - 1);
      const auto m = mapped(token);
      out += '[';
      out += m ? *m : std::string(token);
      out += ']';
      // The prefix takes the concrete token and not the mapped one, since list_origins is keyed by
      // concrete paths. Adding the mapped index would break the lookup of a nested list.
      prefix.emplace_back(token);
      i = close + 1;
      continue;
    }
    // At the last segment the search finds no separator; the bound turns that into the end of the
    // path, which also ends the loop.
    const auto end = std::min(path.find_first_of("./[", i), path.size());
    const std::string_view token = path.substr(i, end - i);
    const auto m = mapped(token);
    out += m ? *m : std::string(token);
    prefix.emplace_back(token);
    i = end;
  }
  return out;
}

// Rules whose answer depends on the template as a whole. The flag says whether they are compared:
// if true, the finding has to show in all concrete templates or be absent from the template; if
// false, it is ignored on both sides.
const std::vector<WholeTemplateRule> kWholeTemplateRules = {
    {"W2001", true, "a parameter is referenced or not by the whole template"},
    {"W7001", true, "a mapping is referenced or not by the whole template"},
    {"W8001", false, "the expansion removes every use of every condition, so each concrete template reports them all"},
};

// Rules checked against the walk's records rather than against concrete findings. The second name
// is the class they count for, so a W2502 or W2503 finding answers an expected W1001. W1028 needs
// this because a concrete template has no Fn::If left to report on.
const std::vector<JudgedRule> kExpansionJudgedRules = {
    {"W1028", "W1028"},
    {"W1001", "W1001"},
    {"W2502", "W1001"},
    {"W2503", "W1001"},
};

// These words are also the `kind` column of the exception table, which check_table compares as
// text. Changing one makes the rows that use it stale.
std::string_view kind_text(DifferenceKind kind) {
  switch (kind) {
    case DifferenceKind::Lost: return "lost";
    case DifferenceKind::False: return "false";
    case DifferenceKind::Scenario: return "scenario";
    case DifferenceKind::Message: return "message";
    case DifferenceKind::Count: return "count";
    case DifferenceKind::Engines: return "engines";
    case DifferenceKind::Incomplete: return "incomplete";
  }
  return "?";
}

namespace {

// One diagnostic in comparable form, with paths of both sides in authored terms. `path` goes into
// the key and has its branch steps removed, except for W1028.
struct Finding {
  std::string rule;
  std::string entity;  // "-" for none
  std::string path;    // "-" for none
  std::string written_path;  // the path with its branch steps: two branches are two places
  std::vector<std::pair<std::string, bool>> scenario;
  std::string message;
};

// A path without the branch steps of Fn::If ("Fn::If.1", "Fn::If.2"): the branch a finding sits
// in is told by its scenario, and a concrete template has no Fn::If to step through.
std::string without_branch_steps(std::string path) {
  // Each of the four steps is 8 characters long, which is where the 8 below comes from.
  for (const char* step : {"Fn::If.1", "Fn::If.2", "Fn::If/1", "Fn::If/2"}) {
    for (auto at = path.find(step); at != std::string::npos; at = path.find(step, at)) {
      const auto end = at + 8;
      const bool whole_start = at == 0 || path[at - 1] == '.' || path[at - 1] == '/';
      const bool whole_end = end == path.size() || path[end] == '.' || path[end] == '/';
      // Only a whole segment is a step: the first eight characters of "Fn::If.10" look like
      // "Fn::If.1", but the character after them is no separator.
      if (!whole_start || !whole_end) {
        at = end;
        continue;
      }
      // Drop the step and the separator before it (or after it, at the start).
      if (at > 0) {
        // In "A.Fn::If.1.B" the step starts at 2 and ends at 10, so nine characters go from
        // position 1 and "A.B" remains. Stepping back by one lets the search meet the same step
        // again directly behind it.
        path.erase(at - 1, end - at + 1);
        at -= 1;
      } else {
        path.erase(0, end == path.size() ? end : end + 1);
      }
    }
  }
  return path.empty() ? "-" : path;
}

// Gives the first segment of the root handed to authored_path, so the names must be those the walk
// records lists under. For another type the empty name matches no recorded list and the indexes
// stay unchanged.
std::string_view section_of(tm::EntityType type) {
  switch (type) {
    case tm::EntityType::Resource: return "Resources";
    case tm::EntityType::Parameter: return "Parameters";
    case tm::EntityType::Output: return "Outputs";
    case tm::EntityType::Mapping: return "Mappings";
    case tm::EntityType::Metadata: return "Metadata";
    case tm::EntityType::Rule: return "Rules";
    case tm::EntityType::Condition: return "Conditions";
    default: return "";
  }
}

const JudgedRule* judged_rule(std::string_view rule) {
  for (const auto& r : kExpansionJudgedRules)
    if (r.rule == rule) return &r;
  return nullptr;
}

// The findings of one validation; `concrete`, when given, maps their paths to authored ones.
// `incomplete` tells a validation that ran out of its analysis budget (its findings are kept).
std::optional<std::vector<Finding>> findings_of(const validation_engine::engine::ValidationEngine& engine,
                                                std::string_view text, std::string_view region,
                                                const ConcreteTemplate* concrete, std::string& error,
                                                bool& incomplete) {
  validation_engine::engine::ValidateConfig config;
  if (!region.empty()) config.pseudo_parameter_overrides.region = std::string(region);
  // The name fits the text it goes with: concrete templates are JSON dumps, while the authored
  // text may be YAML.
  auto report = validation_engine::engine::validate_bytes_with_path(
      engine, engine_agreement::shared_validator(), text, std::move(config),
      concrete != nullptr ? "template.json" : "template.yaml");
  if (!report) {
    error = report.error().text();
    return std::nullopt;
  }
  // Set anew on each successful validation, so the caller can use one flag for a series of calls.
  // After a failure it keeps its former value, and only the error counts.
  incomplete = report->status == diagnostics::ReportStatus::AnalysisIncomplete;
  std::vector<Finding> out;
  for (const auto& d : report->diagnostics) {
    Finding f;
    f.rule = d.rule_id;
    f.entity = d.entity ? d.entity->logical_id : "-";
    f.path = d.property_path.value_or("-");
    // Findings of the authored template already carry authored paths; only those of a concrete one
    // need the mapping. Without an entity the root is empty and the path is looked up from the
    // template root.
    if (concrete != nullptr && d.property_path) {
      std::vector<std::string> root;
      if (d.entity) root = {std::string(section_of(d.entity->entity_type)), d.entity->logical_id};
      f.path = authored_path(*concrete, root, *d.property_path);
    }
    // Saved before the branch steps are stripped. The count check needs it to tell two branches of
    // one Fn::If from two findings in one place.
    f.written_path = f.path;
    // W1028 names the branch itself: its path keeps the branch steps.
    if (f.rule != "W1028") f.path = without_branch_steps(std::move(f.path));
    if (d.condition_scenario)
      for (const auto& [name, value] : *d.condition_scenario) f.scenario.emplace_back(name, value);
    // Sorting by condition name makes equal scenarios give equal text, whatever order the report
    // lists them in.
    std::sort(f.scenario.begin(), f.scenario.end());
    f.message = d.message;
    out.push_back(std::move(f));
  }
  return out;
}

using Key = std::tuple<std::string, std::string, std::string>;

// The message is left out of the key on purpose of matching: a finding that only reads differently
// shows up as one message difference instead of a lost and a false one.
Key key_of(const Finding& f) { return {f.rule, f.entity, f.path}; }

// Whether every condition the scenario names has the assignment's value (names the
// assignment lacks, such as inline conditions, cannot be judged and agree).
bool agrees(const std::vector<std::pair<std::string, bool>>& scenario, const Assignment& assignment) {
  // An empty scenario passes, as it claims to hold under every assignment.
  for (const auto& [name, value] : scenario) {
    for (const auto& [a_name, a_value] : assignment)
      if (a_name == name && a_value != value) return false;
  }
  return true;
}

std::string scenario_text(const std::vector<std::pair<std::string, bool>>& scenario) {
  if (scenario.empty()) return "always";
  std::string out;
  for (const auto& [name, value] : scenario) {
    if (!out.empty()) out += ',';
    out += fmt::format("{}={}", name, value);
  }
  return out;
}

const WholeTemplateRule* whole_template_rule(std::string_view rule) {
  for (const auto& r : kWholeTemplateRules)
    if (r.rule == rule) return &r;
  return nullptr;
}

// The Condition of each resource and output of the authored template.
std::map<std::string, std::string> entity_conditions(std::string_view text, std::string_view region) {
  std::map<std::string, std::string> out;
  tm::model::ParseOptions options;
  if (!region.empty()) options.pseudo_parameter_overrides.region = std::string(region);
  auto built = tm::model::SemanticModel::parse(text, options);
  if (!built) return out;
  const Json& authored = tm::model::authored_template_json(**built);
  for (const char* section : {"Resources", "Outputs"}) {
    if (!authored.is_object() || !authored.contains(section) || !authored[section].is_object()) continue;
    for (auto it = authored[section].begin(); it != authored[section].end(); ++it)
      if (it.value().is_object() && it.value().contains("Condition") && it.value()["Condition"].is_string())
        out[it.key()] = it.value()["Condition"].get<std::string>();
  }
  return out;
}

// Adds to `met` the rules of the keys whose presence differs between two concrete templates
// that both keep the key's entity.
void add_rules_met(const std::vector<ConcreteTemplate>& concrete, const std::vector<std::set<Key>>& present,
                   const std::set<Key>& keys, std::set<std::string>& met) {
  // A finding that vanishes together with its entity says nothing about how a rule reads
  // conditional values. The rule counts as met only if one concrete template has the key and
  // another lacks it while both keep the entity.
  for (const auto& key : keys) {
    const auto& [rule, entity, path] = key;
    if (entity == "-" || whole_template_rule(rule) != nullptr || met.contains(rule)) continue;
    bool shows = false;
    bool misses = false;
    for (std::size_t a = 0; a < concrete.size(); ++a) {
      const auto& removed = concrete[a].removed_entities;
      if (std::find(removed.begin(), removed.end(), entity) != removed.end()) continue;
      (present[a].contains(key) ? shows : misses) = true;
    }
    if (shows && misses) met.insert(rule);
  }
}

// Whether the concrete finding is the concrete template's own word on a reference the
// assignment removed the target of (an unresolved reference): the judged class's counterpart.
bool about_removed_reference(const Finding* found, const ConcreteTemplate& concrete) {
  if (found == nullptr) return false;
  const Finding& f = *found;
  if (f.entity == "-" && f.path == "-") return false;
  // First test: the walk recorded a removed reference in the finding's own entity. The path is not
  // compared, only the entity.
  bool in_entity = false;
  for (const auto& [entity, path] : concrete.removed_references) in_entity = in_entity || entity == f.entity;
  if (!in_entity) return false;
  // Second test: the message names a removed entity, in quotes, between spaces or at its end.
  // These forms keep "Bucket" from matching inside "BucketPolicy".
  for (const auto& id : concrete.removed_entities)
    if (f.message.find("'" + id + "'") != std::string::npos || f.message.find(" " + id + " ") != std::string::npos ||
        f.message.ends_with(" " + id))
      return true;
  return false;
}

// The number of scenarios a finding that shows exactly where `shows` says needs: split on the
// conditions in declaration order, a condition skipped where both of its values give the same
// answer on every assignment both keep.
std::size_t cover_size(const std::vector<ConcreteTemplate>& concrete, const std::vector<bool>& shows,
                       const std::vector<std::size_t>& members, std::size_t condition) {
  // Works like a decision tree: a group where nothing shows needs no scenario and a group where
  // everything shows needs one. For a finding that shows when A or B is true, splitting on A gives
  // 1 for the true half; the other half splits on B and adds 1, so the result is 2.
  std::size_t showing = 0;
  for (const auto a : members) showing += shows[a] ? 1 : 0;
  if (showing == 0) return 0;
  if (showing == members.size()) return 1;
  // Reads the first concrete template, so the list must not be empty; compare_messages_and_count
  // returns early in that case. With no condition left to split on, each member counts as a
  // scenario.
  if (condition >= concrete.front().assignment.size()) return members.size();
  std::vector<std::size_t> yes;
  std::vector<std::size_t> no;
  for (const auto a : members) (concrete[a].assignment[condition].second ? yes : no).push_back(a);
  // Pairs members that differ in this condition but agree on all later ones. If no such pair
  // disagrees on showing, the condition has no influence and splitting on it would only inflate
  // the count. Earlier conditions need no look, having been split or skipped already.
  bool same = true;
  for (const auto t : yes)
    for (const auto f : no) {
      bool rest_equal = true;
      for (std::size_t c = condition + 1; c < concrete[t].assignment.size() && rest_equal; ++c)
        rest_equal = concrete[t].assignment[c].second == concrete[f].assignment[c].second;
      if (rest_equal && shows[t] != shows[f]) same = false;
    }
  if (same || yes.empty() || no.empty()) return cover_size(concrete, shows, members, condition + 1);
  return cover_size(concrete, shows, yes, condition + 1) + cover_size(concrete, shows, no, condition + 1);
}

// A finding's entity and path as the expansion records them: an output's finding written from
// the template root ("Outputs/Out/Value.Fn::If.1") is the output's ("Out", "Value.Fn::If.1").
std::pair<std::string, std::string> entity_and_path(const Finding& f) {
  // The result has to have the form of the walk's records: dots only, no section or entity name,
  // no function key at the end. "Outputs/Out/Value/Ref" turns into "Out" and "Value".
  for (const std::string_view section : {"Outputs/", "Outputs."}) {
    if (!std::string_view(f.path).starts_with(section)) continue;
    std::string rest = f.path.substr(section.size());
    const auto end = rest.find_first_of("./");
    // The path names the output alone, so there is no place inside it.
    if (end == std::string::npos) return {rest, "-"};
    std::string name = rest.substr(0, end);
    rest = rest.substr(end + 1);
    std::replace(rest.begin(), rest.end(), '/', '.');
    for (const std::string_view step : {".Fn::GetAtt", ".Ref"})
      if (std::string_view(rest).ends_with(step)) rest.erase(rest.size() - step.size());
    return {std::move(name), std::move(rest)};
  }
  std::string path = f.path;
  // A reference's place is the value that holds it, not its function's key.
  for (const std::string_view step : {".Fn::GetAtt", ".Ref"})
    if (std::string_view(path).ends_with(step)) path.erase(path.size() - step.size());
  return {f.entity, std::move(path)};
}

// Judges the listed rules once per template, not per assignment: the records of all concrete
// templates are merged first. A place where the finding belongs to another class than expected
// gives two differences, one lost and one false.
void compare_judged(std::string_view engine_name, const std::vector<Finding>& symbolic,
                    const std::vector<ConcreteTemplate>& concrete, Comparison& result) {
  // Expected, per judged class: W1028 from the branches, W1001 from the removed references.
  std::map<std::pair<std::string, std::string>, std::string> expected;  // (entity, path) -> rule
  std::set<std::pair<std::string, std::string>> reached;
  std::set<std::pair<std::string, std::string>> taken;
  for (const auto& ct : concrete) {
    reached.insert(ct.reached_ifs.begin(), ct.reached_ifs.end());
    taken.insert(ct.taken_branches.begin(), ct.taken_branches.end());
    for (const auto& [entity, path] : ct.removed_references) expected[{entity, path}] = "W1001";
  }
  // A branch is dead if its Fn::If was reached but no kept assignment went through it. If only
  // C=true can reach the one at Properties.Name, W1028 is expected at "Properties.Name.Fn::If.2".
  // An Fn::If inside a dead branch is never reached, so only the outer branch is expected.
  for (const auto& [entity, path] : reached)
    for (const char* branch : {"1", "2"}) {
      // The path is empty when the Fn::If is the entity's whole value; a leading dot would then
      // miss the recorded form.
      const std::string at = (path.empty() ? std::string() : path + ".") + "Fn::If." + branch;
      if (!taken.contains({entity, at})) expected[{entity, at}] = "W1028";
    }
  std::map<std::pair<std::string, std::string>, const Finding*> found;  // (entity, path) -> finding
  for (const auto& f : symbolic) {
    const auto* judged = judged_rule(f.rule);
    if (judged == nullptr) continue;
    // The first finding at a place stands for all judged ones there; emplace ignores later ones.
    found.emplace(entity_and_path(f), &f);
  }
  for (const auto& [key, rule] : expected) {
    const auto it = found.find(key);
    // Compares classes rather than rule ids, so any of the rules judged as W1001 satisfies the
    // expectation.
    if (it != found.end() && judged_rule(it->second->rule)->judged_as == rule) continue;
    Difference d;
    d.engine = std::string(engine_name);
    d.rule = rule;
    d.entity = key.first;
    d.path = key.second;
    d.kind = DifferenceKind::Lost;
    d.scenarios = "-";
    d.assignments = {"the expansion"};
    d.message = rule == "W1028" ? "no kept assignment takes the branch" : "a kept reference meets a removed resource";
    result.differences.push_back(std::move(d));
  }
  for (const auto& [key, f] : found) {
    const auto e = expected.find(key);
    if (e != expected.end() && e->second == judged_rule(f->rule)->judged_as) continue;
    Difference d;
    d.engine = std::string(engine_name);
    d.rule = f->rule;
    d.entity = key.first;
    d.path = key.second;
    d.kind = DifferenceKind::False;
    d.scenarios = scenario_text(f->scenario);
    d.assignments = {"the expansion"};
    d.message = f->message;
    result.differences.push_back(std::move(d));
  }
}

// A message without the origin it gives a value (" (from Fn::If on condition 'C')"): a
// concrete template has no Fn::If, so the origin it names differs while the finding is the same.
std::string without_origin(std::string message) {
  // Cuts from the space before the bracket to its matching close, counting nested brackets on the
  // way: "Value 'x' (from Fn::If on condition 'C') is long" becomes "Value 'x' is long".
  for (auto at = message.find(" (from "); at != std::string::npos; at = message.find(" (from ", at)) {
    std::size_t depth = 0;
    std::size_t end = at + 1;
    for (; end < message.size(); ++end) {
      if (message[end] == '(') ++depth;
      if (message[end] == ')' && --depth == 0) break;
    }
    // The bracket is never closed, so there is no safe end to cut at and the rest of the message
    // stays.
    if (end >= message.size()) break;
    message.erase(at, end + 1 - at);
  }
  return message;
}

// For a key whose scenarios agree with the concrete templates: the messages that hold under
// each assignment are the concrete template's, and the findings are not split into more
// scenarios than the assignments where each message shows need.
void compare_messages_and_count(const Key& key, const Difference& base, std::size_t /*scenario_count*/,
                                const std::vector<const Finding*>& findings,
                                const std::vector<ConcreteTemplate>& concrete,
                                const std::vector<std::map<Key, std::set<std::string>>>& concrete_messages,
                                std::vector<Difference>& out) {
  if (concrete.empty()) return;
  Difference message = base;
  message.kind = DifferenceKind::Message;
  std::set<std::string> symbolic_texts;
  // For each assignment, compares the messages of the findings whose scenario holds there with
  // those the concrete template gives. Sets are used, so repeats do not matter here; they are
  // counted further down.
  for (std::size_t a = 0; a < concrete.size(); ++a) {
    std::set<std::string> held;
    for (const auto* f : findings)
      if (agrees(f->scenario, concrete[a].assignment)) held.insert(without_origin(f->message));
    const auto c = concrete_messages[a].find(key);
    std::set<std::string> shown;
    if (c != concrete_messages[a].end())
      for (const auto& m : c->second) shown.insert(without_origin(m));
    if (held == shown) continue;
    // Here "+" marks a message only the authored template gives and "-" one only the concrete
    // template gives.
    for (const auto& m : held)
      if (!shown.contains(m)) message.assignments.push_back(fmt::format("+{} '{}'", assignment_text(concrete[a].assignment), m));
    for (const auto& m : shown)
      if (!held.contains(m)) message.assignments.push_back(fmt::format("-{} '{}'", assignment_text(concrete[a].assignment), m));
  }
  // Once the messages differ, counting scenarios per message would mean little, so the key ends
  // with this one difference.
  if (!message.assignments.empty()) {
    out.push_back(std::move(message));
    return;
  }
  std::vector<std::size_t> all(concrete.size());
  for (std::size_t a = 0; a < all.size(); ++a) all[a] = a;
  // Counted per place as written: the same finding in two branches is two findings.
  std::map<std::string, std::size_t> per_message;
  // Takes the highest number of findings with one message at a single written place. One finding
  // in each branch of an Fn::If counts as 1; two in the same branch count as 2.
  for (const auto* f : findings) {
    std::size_t& count = per_message[without_origin(f->message)];
    std::size_t same_place = 0;
    for (const auto* g : findings)
      if (g->written_path == f->written_path && without_origin(g->message) == without_origin(f->message)) ++same_place;
    count = std::max(count, same_place);
  }
  for (const auto& [text, count] : per_message) {
    std::vector<bool> shows(concrete.size(), false);
    for (std::size_t a = 0; a < concrete.size(); ++a) {
      const auto c = concrete_messages[a].find(key);
      if (c != concrete_messages[a].end())
        for (const auto& m : c->second) shows[a] = shows[a] || without_origin(m) == text;
    }
    // At least one, because a finding whose scenario fits no kept assignment shows in no concrete
    // template and would otherwise need zero scenarios.
    const std::size_t needed = std::max<std::size_t>(1, cover_size(concrete, shows, all, 0));
    if (count <= needed) continue;
    Difference d = base;
    d.kind = DifferenceKind::Count;
    d.message = text;
    d.assignments = {fmt::format("{} findings where {} scenario(s) cover it", count, needed)};
    out.push_back(std::move(d));
  }
}

void compare_engine(std::string_view engine_name, const std::vector<Finding>& symbolic,
                    const std::vector<ConcreteTemplate>& concrete, const std::vector<std::vector<Finding>>& found,
                    const std::map<std::string, std::string>& entity_condition, Comparison& result) {
  // Compares one engine's findings key by key. Each key is tested under each assignment: does the
  // concrete template have it, and does a scenario of the authored finding say so? Rules that are
  // not compared or are judged elsewhere are left out on both sides, or they would show up as lost
  // or false.
  auto& out = result.differences;
  std::map<Key, std::vector<std::vector<std::pair<std::string, bool>>>> scenarios;
  std::map<Key, std::string> messages;
  std::map<Key, std::vector<const Finding*>> symbolic_findings;
  for (const auto& f : symbolic) {
    if (const auto* w = whole_template_rule(f.rule); w != nullptr && !w->compared) continue;
    if (judged_rule(f.rule) != nullptr) continue;
    scenarios[key_of(f)].push_back(f.scenario);
    messages.emplace(key_of(f), f.message);
    symbolic_findings[key_of(f)].push_back(&f);
  }
  std::vector<std::set<Key>> present(concrete.size());
  // The messages each concrete template gives per key.
  std::vector<std::map<Key, std::set<std::string>>> concrete_messages(concrete.size());
  // The union of both sides, so that a key only the authored template gives and a key only a
  // concrete one gives are both looked at.
  std::set<Key> keys;
  for (const auto& [key, _] : scenarios) keys.insert(key);
  for (std::size_t a = 0; a < concrete.size(); ++a) {
    for (const auto& f : found[a]) {
      if (const auto* w = whole_template_rule(f.rule); w != nullptr && !w->compared) continue;
      if (judged_rule(f.rule) != nullptr) continue;
      // A concrete template keeps the Conditions section, so a finding of it may still carry a
      // scenario (a Default its conditions rule out); one the assignment contradicts holds in
      // none of the deployments the concrete template stands for.
      if (!agrees(f.scenario, concrete[a].assignment)) continue;
      present[a].insert(key_of(f));
      keys.insert(key_of(f));
      messages.emplace(key_of(f), f.message);
      concrete_messages[a][key_of(f)].insert(f.message);
    }
  }
  // Gets the full list of findings, since the judged rules were filtered out of the maps above.
  compare_judged(engine_name, symbolic, concrete, result);
  add_rules_met(concrete, present, keys, result.rules_met);
  // The first finding of a concrete template with the key (one is there when `present` says so).
  const auto found_of = [&](std::size_t a, const Key& k) -> const Finding* {
    for (const auto& f : found[a])
      if (key_of(f) == k) return &f;
    return nullptr;
  };
  for (const auto& key : keys) {
    const auto& [rule, entity, path] = key;
    const auto s = scenarios.find(key);
    const bool symbolic_has = s != scenarios.end();
    Difference d;
    d.engine = std::string(engine_name);
    d.rule = rule;
    d.entity = entity;
    d.path = path;
    d.message = messages[key];
    if (symbolic_has) {
      std::vector<std::string> texts;
      for (const auto& sc : s->second) texts.push_back(scenario_text(sc));
      std::sort(texts.begin(), texts.end());
      // Several findings may share a scenario; each text is listed once.
      texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
      d.scenarios = fmt::format("{}", fmt::join(texts, " | "));
    } else {
      d.scenarios = "-";
    }
    const auto* whole = whole_template_rule(rule);
    if (whole != nullptr || entity == "-") {
      // Per template: the finding shows in every concrete template exactly when the template has it.
      std::vector<std::string> missing;
      // A finding that only some concrete templates give, and the authored one lacks, is no
      // difference here: a parameter used in one branch is unreferenced wherever the other is
      // taken, though the template as a whole does use it.
      bool everywhere = true;
      for (std::size_t a = 0; a < concrete.size(); ++a) {
        if (!present[a].contains(key)) {
          everywhere = false;
          missing.push_back(assignment_text(concrete[a].assignment));
        }
      }
      if (symbolic_has && !everywhere) {
        d.kind = DifferenceKind::False;
        d.assignments = std::move(missing);
        out.push_back(std::move(d));
      } else if (!symbolic_has && everywhere && !concrete.empty()) {
        d.kind = DifferenceKind::Lost;
        d.assignments = {"every assignment"};
        out.push_back(std::move(d));
      }
      continue;
    }
    std::vector<std::size_t> uncovered;  // concrete has it, no agreeing scenario
    std::vector<std::size_t> absent;     // an agreeing scenario, concrete lacks it
    std::size_t shows = 0;
    for (std::size_t a = 0; a < concrete.size(); ++a) {
      const bool has = present[a].contains(key);
      shows += has ? 1 : 0;
      bool covered = false;
      if (symbolic_has)
        for (const auto& sc : s->second) covered = covered || agrees(sc, concrete[a].assignment);
      if (has && !covered) uncovered.push_back(a);
      if (!has && covered) absent.push_back(a);
    }
    // Presence agrees under all assignments, so only now is it worth comparing the wording and the
    // number of findings.
    if (uncovered.empty() && absent.empty()) {
      if (symbolic_has) compare_messages_and_count(key, d, s->second.size(), symbolic_findings[key], concrete,
                                                   concrete_messages, out);
      continue;
    }
    // With a finding said to hold always that shows only when A is true, A=false ends up in
    // `absent` and the kind is Scenario. It would be False if no concrete template had it, and
    // Lost if the authored template had no finding with this key.
    if (!symbolic_has) {
      d.kind = DifferenceKind::Lost;
    } else if (shows == 0) {
      d.kind = DifferenceKind::False;
    } else {
      d.kind = DifferenceKind::Scenario;
    }
    // "+" marks an assignment where only the concrete template has the finding, "-" one where only
    // the authored finding claims it.
    for (const auto a : uncovered) d.assignments.push_back("+" + assignment_text(concrete[a].assignment));
    for (const auto a : absent) d.assignments.push_back("-" + assignment_text(concrete[a].assignment));
    // Recognised classes.
    const auto own = entity_condition.find(entity);
    // The hint applies if the finding is claimed too widely just where the entity itself is gone:
    // its own Condition is false in each absent assignment, and no scenario mentions that
    // condition.
    if (d.kind == DifferenceKind::Scenario && own != entity_condition.end() && uncovered.empty()) {
      bool omitted = true;
      for (const auto a : absent)
        for (const auto& [name, value] : concrete[a].assignment)
          if (name == own->second && value) omitted = false;
      for (const auto& sc : s->second)
        for (const auto& [name, value] : sc)
          if (name == own->second) omitted = false;
      if (omitted) d.hint = "finding scenario omits resource Condition";
    }
    // The guard matters because the loop below starts from true and an empty list would get the
    // hint. The message has to name a removed entity in each of the assignments.
    if (d.kind == DifferenceKind::Lost && !uncovered.empty()) {
      bool removed_reference = true;
      for (const auto a : uncovered) {
        bool named = false;
        for (const auto& id : concrete[a].removed_entities)
          named = named || d.message.find("'" + id + "'") != std::string::npos ||
                  d.message.find(" " + id + " ") != std::string::npos || d.message.ends_with(" " + id);
        removed_reference = removed_reference && named;
      }
      if (removed_reference) d.hint = "concrete template references a resource its expansion removed";
      // The concrete template's word on a reference the expansion records as meeting a removed
      // resource is the counterpart of the judged class (W1001), compared there.
      if (std::all_of(uncovered.begin(), uncovered.end(),
                      [&](std::size_t a) { return about_removed_reference(found_of(a, key), concrete[a]); }))
        continue;
    }
    out.push_back(std::move(d));
  }
}

}  // namespace

namespace {

// The dashes give it the location "-" in difference_location, so an exception row for it uses "-"
// as rule and path.
Difference incomplete_difference(std::string_view engine, std::string where) {
  Difference d;
  d.engine = std::string(engine);
  d.rule = "-";
  d.entity = "-";
  d.path = "-";
  d.kind = DifferenceKind::Incomplete;
  d.scenarios = "-";
  d.assignments = {std::move(where)};
  d.message = "an analysis budget ran out";
  return d;
}

// A message each engine words as its own form of the check states: the part both forms share.
// The duplicate output of a pipeline's artifacts is named alone by the native rule and with its
// stage and action by the policy.
std::string engine_neutral_message(const Finding& f) {
  constexpr std::string_view duplicate = "Duplicate OutputArtifact name '";
  // Cuts after the closing quote of the name, so both forms end at the same point. Without a
  // closing quote the message is compared whole. Only the comparison between the engines uses
  // this.
  if (f.rule == "E3701" && f.message.starts_with(duplicate)) {
    const auto close = f.message.find('\'', duplicate.size());
    if (close != std::string::npos) return f.message.substr(0, close + 1);
  }
  return f.message;
}

// Each key's findings in one engine: its messages with their scenarios, sorted.
std::map<Key, std::vector<std::string>> engine_view(const std::vector<Finding>& findings) {
  // Sorted so that the order in which an engine reports does not matter. Repeats are kept, so a
  // different number of findings is still a difference.
  std::map<Key, std::vector<std::string>> out;
  for (const auto& f : findings)
    out[key_of(f)].push_back(fmt::format("{} [{}]", engine_neutral_message(f), scenario_text(f.scenario)));
  for (auto& [_, list] : out) std::sort(list.begin(), list.end());
  return out;
}

// The keys whose messages or scenarios differ between the engines, once per engine.
void compare_engines(const std::vector<Finding>& cel, const std::vector<Finding>& rego, Comparison& result) {
  const auto a = engine_view(cel);
  const auto b = engine_view(rego);
  std::set<Key> keys;
  for (const auto& [k, _] : a) keys.insert(k);
  for (const auto& [k, _] : b) keys.insert(k);
  for (const auto& key : keys) {
    const auto x = a.find(key);
    const auto y = b.find(key);
    // A key only one engine gives is a difference against the concrete templates already,
    // or one of the engine-agreement tests'.
    if (x == a.end() || y == b.end() || x->second == y->second) continue;
    // One difference per engine with the same text, so an exception row for "both" finds both
    // engines and stays live in check_table.
    for (const char* engine : {"cel", "rego"}) {
      Difference d;
      d.engine = engine;
      d.rule = std::get<0>(key);
      d.entity = std::get<1>(key);
      d.path = std::get<2>(key);
      d.kind = DifferenceKind::Engines;
      d.scenarios = "-";
      d.assignments = {};
      d.message = fmt::format("cel: {} / rego: {}", fmt::join(x->second, " | "), fmt::join(y->second, " | "));
      result.differences.push_back(std::move(d));
    }
  }
}

}  // namespace

// Runs the whole check for one template. If `skipped` is set the result carries no differences: a
// validation that fails midway also clears what the first engine had produced.
Comparison compare(std::string_view text, std::string_view region) {
  Comparison out;
  const Expansion expansion = expand(text, region);
  out.conditions = expansion.conditions.size();
  if (!expansion.skipped.empty()) {
    out.skipped = expansion.skipped;
    return out;
  }
  out.assignments = expansion.concrete.size();
  std::vector<std::string> texts;
  // Written once and used for both engines; the index matches that of the concrete templates.
  for (const auto& ct : expansion.concrete) texts.push_back(ct.document.dump(2));
  const auto conditions_of = entity_conditions(text, region);
  // The order matters: the results are read back below as index 0 for cel and 1 for rego.
  const std::pair<std::string_view, const validation_engine::engine::ValidationEngine*> engines[] = {
      {"cel", &engine_agreement::shared_cel_engine()}, {"rego", &engine_agreement::shared_rego_engine()}};
  std::vector<std::vector<Finding>> symbolic_by_engine;
  for (const auto& [name, engine] : engines) {
    std::string error;
    bool incomplete = false;
    auto symbolic = findings_of(*engine, text, region, nullptr, error, incomplete);
    if (!symbolic) {
      out.skipped = fmt::format("{}: the template's validation fails: {}", name, error);
      out.differences.clear();
      out.rules_met.clear();
      return out;
    }
    // A template that runs out of budget is a difference of its own, never a skip.
    if (incomplete) {
      out.differences.push_back(incomplete_difference(name, "the template"));
      // An empty entry holds this engine's place in the list. With no key on this side,
      // compare_engines then reports nothing.
      symbolic_by_engine.emplace_back();
      continue;
    }
    std::vector<std::vector<Finding>> found;
    bool concrete_incomplete = false;
    for (std::size_t a = 0; a < expansion.concrete.size() && !concrete_incomplete; ++a) {
      auto f = findings_of(*engine, texts[a], region, &expansion.concrete[a], error, incomplete);
      if (!f) {
        out.skipped = fmt::format("{}: the validation of {} fails: {}", name,
                                  assignment_text(expansion.concrete[a].assignment), error);
        out.differences.clear();
        out.rules_met.clear();
        return out;
      }
      if (incomplete) {
        out.differences.push_back(incomplete_difference(name, assignment_text(expansion.concrete[a].assignment)));
        // Stops the loop, and the comparison below is left out: with findings missing for some
        // assignments it would report false differences. The authored findings are still kept for
        // the comparison between the engines.
        concrete_incomplete = true;
      }
      found.push_back(std::move(*f));
    }
    if (!concrete_incomplete) compare_engine(name, *symbolic, expansion.concrete, found, conditions_of, out);
    symbolic_by_engine.push_back(std::move(*symbolic));
  }
  compare_engines(symbolic_by_engine[0], symbolic_by_engine[1], out);
  return out;
}

// If one engine fails, the result is empty and `error` says why. A success leaves `error`
// untouched, so the caller must pass it in empty to tell a failure from a template without
// findings. Paths are kept as reported, with no mapping and no step removed.
std::vector<PlainFinding> findings_in_both_engines(std::string_view text, std::string& error,
                                                   std::string_view region) {
  std::vector<PlainFinding> out;
  const std::pair<std::string_view, const validation_engine::engine::ValidationEngine*> engines[] = {
      {"cel", &engine_agreement::shared_cel_engine()}, {"rego", &engine_agreement::shared_rego_engine()}};
  for (const auto& [name, engine] : engines) {
    validation_engine::engine::ValidateConfig config;
    if (!region.empty()) config.pseudo_parameter_overrides.region = std::string(region);
    auto report = validation_engine::engine::validate_bytes_with_path(
        *engine, engine_agreement::shared_validator(), text, std::move(config), "template.yaml");
    if (!report) {
      error = fmt::format("{}: {}", name, report.error().text());
      return {};
    }
    for (const auto& d : report->diagnostics) {
      PlainFinding f;
      f.engine = std::string(name);
      f.rule = d.rule_id;
      if (d.entity) {
        f.section = std::string(section_of(d.entity->entity_type));
        f.entity = d.entity->logical_id;
      } else {
        f.entity = "-";
      }
      f.path = d.property_path.value_or("-");
      out.push_back(std::move(f));
    }
  }
  return out;
}

// The path column of an exception row, such as "Bucket.Properties.Name". exception_rows and
// check_table both use it, which is what makes a generated row match again.
std::string difference_location(const Difference& d) {
  if (d.entity == "-") return d.path;
  if (d.path == "-") return d.entity;
  return d.entity + "." + d.path;
}

std::string difference_line(const Difference& d) {
  return fmt::format("{} {} {} {} {} | symbolic: {} | assignments: {} | {}", d.engine, d.rule, d.entity, d.path,
                     kind_text(d.kind), d.scenarios, fmt::join(d.assignments, " "), d.message);
}

namespace {

// The members are compared in this order, so the generated rows come out sorted by fixture, then
// rule, path and kind. The engine is not part of it, as rows of both engines are merged.
struct RowKey {
  std::string fixture;
  std::string rule;
  std::string path;
  std::string kind;
  friend auto operator<=>(const RowKey&, const RowKey&) = default;
};

// Prepares text for a C++ string literal; only quotes and backslashes are changed.
std::string escaped(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Writes differences as initialiser lines for the exception table. The same difference in both
// engines becomes one row with "both", and the reason is the first hint found, or the placeholder
// if there is none.
std::string exception_rows(const std::vector<FixtureDifferences>& found, std::string_view reason_placeholder) {
  std::map<RowKey, std::pair<std::set<std::string>, std::string>> rows;
  for (const auto& f : found) {
    for (const auto& d : f.differences) {
      auto& row = rows[{f.fixture, d.rule, difference_location(d), std::string(kind_text(d.kind))}];
      row.first.insert(d.engine);
      if (row.second.empty()) row.second = d.hint;
    }
  }
  std::string out;
  for (const auto& [key, row] : rows) {
    const std::string engine = row.first.size() == 2 ? "both" : *row.first.begin();
    out += fmt::format("    {{\"{}\", \"{}\", \"{}\", \"{}\", \"{}\", \"{}\"}},\n", escaped(key.fixture), engine,
                       key.rule, escaped(key.path), key.kind,
                       escaped(row.second.empty() ? reason_placeholder : row.second));
  }
  return out;
}

TableCheck check_table(const std::vector<FixtureDifferences>& found, const std::vector<ExceptionRow>& table) {
  TableCheck out;
  // The engines that hit each row, by row index; the last loop reads it to find rows that no
  // longer apply.
  std::vector<std::set<std::string>> matched(table.size());
  for (const auto& f : found) {
    for (const auto& d : f.differences) {
      bool covered = false;
      // Goes on after a match, so that each row covering the difference is marked as in use.
      for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        if (row.fixture != f.fixture || row.rule != d.rule || row.kind != kind_text(d.kind) ||
            row.path != difference_location(d))
          continue;
        if (row.engine != "both" && row.engine != d.engine) continue;
        matched[i].insert(d.engine);
        covered = true;
      }
      if (!covered) out.unexpected.push_back(f.fixture + ": " + difference_line(d));
    }
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    // A row for "both" needs a hit from each engine. If only cel still differs, its difference is
    // covered and not unexpected, but the row is reported as stale and can be narrowed to cel.
    const bool live = row.engine == "both" ? matched[i].size() == 2 : !matched[i].empty();
    if (!live)
      out.stale.push_back(fmt::format("{{\"{}\", \"{}\", \"{}\", \"{}\", \"{}\", \"{}\"}}", escaped(row.fixture),
                                      row.engine, row.rule, escaped(row.path), row.kind, escaped(row.reason)));
  }
  return out;
}

}  // namespace formwork::expansion_check

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine_agreement_fixtures.hpp"

namespace formwork::expansion_check {

// Keeps what follows the last "fixtures/", whose nine characters are skipped:
// "composite-engine/tests/fixtures/conditional/a.yaml" gives "conditional/a.yaml". A path without
// it is returned whole. Forward slashes are expected, hence generic_string in the caller.
std::string file_fixture_name(std::string_view path) {
  const auto at = path.rfind("fixtures/");
  return std::string(at == std::string_view::npos ? path : path.substr(at + 9));
}

std::vector<NamedTemplate> conditional_shape_templates() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(FW_SOURCE_DIR) / "composite-engine" / "tests" / "fixtures" / "conditional";
  std::vector<NamedTemplate> out;
  // A missing directory gives no templates and no error, so a caller that relies on them has to
  // check for an empty list.
  if (!fs::is_directory(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    out.push_back({file_fixture_name(entry.path().generic_string()), text.str()});
  }
  // Directory iteration has no defined order; sorting makes runs repeatable.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.fixture < b.fixture; });
  return out;
}

namespace {

std::vector<NamedTemplate> written_out_templates(bool with_conditions) {
  namespace fs = std::filesystem;
  // Matches a YAML key at the start of a line or a quoted JSON key anywhere. An indented, unquoted
  // Conditions does not count, as it is not a top-level key.
  static const std::regex declares_conditions(R"re((^|\n)Conditions\s*:|"Conditions"\s*:)re");
  std::vector<std::string> files;
  const fs::path root(FW_SOURCE_DIR);
  if (!fs::is_directory(root)) return {};
  // Looks one level below the source root for components with a tests directory, and from there at
  // all depths.
  for (const auto& component : fs::directory_iterator(root)) {
    const fs::path tests = component.path() / "tests";
    if (!component.is_directory() || !fs::is_directory(tests)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(tests))
      if (entry.is_regular_file() && entry.path().extension() == ".cpp")
        files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  // Sorted before the texts are extracted, so the resulting order is the same on each run.
  std::sort(files.begin(), files.end());
  std::vector<NamedTemplate> out;
  std::set<std::string> seen;
  for (auto& f : engine_agreement::raw_string_templates(files)) {
    if (std::regex_search(f.text, declares_conditions) != with_conditions) continue;
    // Names a template by its text instead of its position, so adding another one to the same file
    // does not rename the rest and the exception rows stay valid. The bytes are taken as unsigned,
    // as a negative char would change the hash.
    std::uint32_t hash = 2166136261U;  // FNV-1a
    for (const unsigned char c : f.text) hash = (hash ^ c) * 16777619U;
    auto name = fmt::format("{}#{:08x}", f.origin.substr(0, f.origin.rfind('#')), hash);
    // The same text twice in one file gives the same name and is kept once.
    if (seen.insert(name).second) out.push_back({std::move(name), std::move(f.text)});
  }
  return out;
}

}  // namespace

std::vector<NamedTemplate> written_out_templates_with_conditions() { return written_out_templates(true); }

std::vector<NamedTemplate> written_out_templates_without_conditions() { return written_out_templates(false); }

std::vector<NamedTemplate> sample_templates() {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  std::vector<NamedTemplate> out;
  std::error_code error;
  // The error code keeps an unreadable or missing directory from throwing; the result is then
  // empty.
  if (!fs::is_directory(dir, error)) return out;
  static const std::set<std::string> suffixes{".json", ".yaml", ".yml", ".template"};
  for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
    if (!entry.is_regular_file() || suffixes.count(entry.path().extension().string()) == 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // The prefix keeps these names apart from the fixture names, and the relative path keeps files
    // with equal names in different directories apart.
    out.push_back({"sample-templates/" + fs::relative(entry.path(), dir).generic_string(), text.str()});
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.fixture < b.fixture; });
  return out;
}

}  // namespace formwork::expansion_check

#pragma once
// Expand and compare: a template with conditions is expanded into one concrete template per
// truth assignment of its conditions that can hold (each Fn::If replaced by the branch the
// assignment chooses, AWS::NoValue removing its key or item, resources and outputs whose
// Condition is false removed, a parameter's Default and allowed values the assignment rules out
// removed), the template and every concrete template are validated by both
// engines, and the findings are compared on (rule, entity, authored path) and scenario:
// - nothing lost: a finding of a concrete template is a finding of the template whose
//   scenario agrees with the assignment;
// - nothing false, scenarios exact: a finding of the template is a finding of every concrete
//   template whose assignment agrees with its scenario.
// Findings about whole declarations are compared per template instead (kWholeTemplateRules);
// findings about what no concrete template holds are judged from the expansion itself
// (kExpansionJudgedRules). Besides presence, the messages under each assignment, the number of
// findings one place gets, the two engines' messages and scenarios, and whether a validation
// ran out of budget are compared (DifferenceKind).
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"

namespace formwork::expansion_check {

// At most 2^8 concrete templates per template.
inline constexpr std::size_t MAX_EXPANDED_CONDITIONS = 8;

// Condition name and truth value, in the order the Conditions section declares them.
using Assignment = std::vector<std::pair<std::string, bool>>;

// "A=true,B=false"
std::string assignment_text(const Assignment& assignment);

struct ConcreteTemplate {
  Assignment assignment;
  Json document;
  // Every list of the concrete template, by its path from the template root (segments joined
  // by '\x1f'): the authored index of each concrete item.
  std::map<std::string, std::vector<std::size_t>> list_origins;
  // Parameters whose Default cannot hold under the assignment (removed from the document; so
  // are the allowed values a deployment cannot choose under it).
  std::vector<std::string> removed_defaults;
  // Resources and outputs whose Condition is false under the assignment (removed).
  std::vector<std::string> removed_entities;
  // What the assignment chooses, by entity (a resource's or an output's name) and authored path
  // with the branch steps ("Properties.Name.Fn::If.2"): the Fn::If it reaches (the path of the
  // Fn::If value), and the branches it takes there.
  std::set<std::pair<std::string, std::string>> reached_ifs;
  std::set<std::pair<std::string, std::string>> taken_branches;
  // The references the concrete template keeps to a resource the assignment removes (Ref,
  // Fn::GetAtt, a Fn::Sub variable, a DependsOn entry), by entity and authored path without
  // the branch steps ("Properties.Topic", "DependsOn").
  std::set<std::pair<std::string, std::string>> removed_references;
};

struct Expansion {
  std::vector<std::string> conditions;     // the Conditions section's names, in order
  std::size_t assignments = 0;             // 2^k
  std::vector<ConcreteTemplate> concrete;  // one per assignment that can hold
  std::string skipped;                     // why the template is not expanded; empty when it is
};

// Reads `text` (JSON or YAML) with the template reader and expands it; `region` fixes
// AWS::Region for the satisfiability questions, as the validation does.
Expansion expand(std::string_view text, std::string_view region,
                 std::size_t max_conditions = MAX_EXPANDED_CONDITIONS);

// The authored form of a finding path of a concrete template: every list index replaced by the
// index of the authored item it comes from. `root` is the path of the finding's entity from the
// template root ({"Resources", "Bucket"}); a path that starts with a section name is read from
// the template root.
std::string authored_path(const ConcreteTemplate& concrete, const std::vector<std::string>& root,
                          std::string_view path);

// Rules whose findings concern a whole declaration or the whole template: compared per
// template (a finding of the template must show in every concrete template, and one that
// shows in every concrete template must be a finding of the template), or not at all. Rules
// that judge what no concrete template holds (an Fn::If branch, a reference across resource
// Conditions) are judged from the expansion itself (kExpansionJudgedRules).
struct WholeTemplateRule {
  std::string_view rule;
  bool compared;  // false: left out of the comparison
  std::string_view reason;
};
extern const std::vector<WholeTemplateRule> kWholeTemplateRules;

// Rules the expansion judges itself, by entity and path:
// - W1028: an Fn::If branch no kept assignment takes, where some kept assignment reaches the
//   Fn::If (a branch inside a branch never taken, or in an entity never kept, gives nothing);
// - W1001, W2502, W2503 (one class: a reference may or will meet a removed resource): a
//   reference that some kept assignment keeps while it removes the resource referenced. The
//   concrete template's own finding on that reference (an unresolved reference) is its
//   counterpart, not a loss.
struct JudgedRule {
  std::string_view rule;
  std::string_view judged_as;  // the rule the expected findings are named after
};
extern const std::vector<JudgedRule> kExpansionJudgedRules;

// Lost, False, Scenario: per (rule, entity, path), against the concrete templates.
// Message: the messages of the findings that hold under an assignment differ from the concrete
// template's. Count: one finding is split into more scenarios than the assignments where it
// shows need (the cover built by splitting on the conditions in declaration order, a condition
// skipped where it changes nothing). Engines: the two engines give a key different messages or
// scenarios. Incomplete: a validation ran out of its analysis budget.
enum class DifferenceKind { Lost, False, Scenario, Message, Count, Engines, Incomplete };
std::string_view kind_text(DifferenceKind kind);

struct Difference {
  std::string engine;  // "cel" or "rego"
  std::string rule;
  std::string entity;  // logical id, "-" for none
  std::string path;    // authored path, "-" for none
  DifferenceKind kind = DifferenceKind::Lost;
  std::string scenarios;                 // the template's scenarios of the finding, "-" for none
  std::vector<std::string> assignments;  // where the concrete and the symbolic answers differ
  std::string message;                   // one message of the finding
  std::string hint;                      // a fault class the comparison recognised, or empty
};

struct Comparison {
  std::string skipped;  // why nothing was compared; empty when compared
  std::size_t conditions = 0;
  std::size_t assignments = 0;  // kept assignments (concrete templates validated per engine)
  std::vector<Difference> differences;
  // Rules (either engine) with a finding whose presence changes between two concrete
  // templates that both keep its entity: the rule read a value the conditions choose.
  std::set<std::string> rules_met;
};

// One finding of a validation, as the comparison keys it.
struct PlainFinding {
  std::string engine;   // "cel" or "rego"
  std::string rule;
  std::string section;  // "Resources", "Outputs", ...; empty when the finding has no entity
  std::string entity;   // "-" for none
  std::string path;     // "-" for none
};

// The findings of `text` in both engines (CEL first), each in its report's order; empty with
// `error` set when a validation fails.
std::vector<PlainFinding> findings_in_both_engines(std::string_view text, std::string& error,
                                                   std::string_view region = "us-east-1");

// Expands `text`, validates it and its concrete templates with both engines (AWS::Region set to
// `region`, default detail) and compares the findings.
Comparison compare(std::string_view text, std::string_view region = "us-east-1");

// One line per difference: engine, rule, entity, path, kind, scenarios, assignments, message.
std::string difference_line(const Difference& d);

// Where a difference is, as an exception row names it: "Entity.Path" ("Entity" without a path,
// the path alone without an entity, "-" without either).
std::string difference_location(const Difference& d);

// A row of an exception table: a difference that is known, with its reason. `engine` is "cel",
// "rego" or "both" (the difference shows in each engine); `path` is its location
// (difference_location), so a row covers one finding's place and no loss beside it.
struct ExceptionRow {
  std::string_view fixture;
  std::string_view engine;
  std::string_view rule;
  std::string_view path;
  std::string_view kind;
  std::string_view reason;
};

// The differences of one fixture, keyed for the exception table.
struct FixtureDifferences {
  std::string fixture;
  std::vector<Difference> differences;
};

// The table rows that describe `found` ("both" where each engine shows the difference), one
// per (fixture, rule, location, kind), with the recognised fault class or `reason_placeholder` as reason,
// written as C++ initialisers.
std::string exception_rows(const std::vector<FixtureDifferences>& found, std::string_view reason_placeholder);

// The differences no row covers, and the rows that cover no difference.
struct TableCheck {
  std::vector<std::string> unexpected;  // "fixture: difference line"
  std::vector<std::string> stale;       // rows in initialiser form
};
TableCheck check_table(const std::vector<FixtureDifferences>& found, const std::vector<ExceptionRow>& table);

// A template to compare and the name its exception rows give it.
struct NamedTemplate {
  std::string fixture;
  std::string text;
};

// The name of a template file: its path below a "fixtures/" folder, else the path as given.
std::string file_fixture_name(std::string_view path);

// The conditional shapes of the composite engine's tests (fixtures/conditional/), in name order.
// Empty when the source tree is not at hand.
std::vector<NamedTemplate> conditional_shape_templates();

// The templates written out in the tests of every component of the source tree (FW_SOURCE_DIR)
// that declare a Conditions section, each named "<test file>#<hash of its text>" (stable when
// other templates of the file change). Empty when the source tree is not at hand.
std::vector<NamedTemplate> written_out_templates_with_conditions();

// The same for the templates written out in the tests that declare no Conditions section.
std::vector<NamedTemplate> written_out_templates_without_conditions();

// The sample templates beside the checkout (FW_SHARED_DIR/corpus/sample-templates), each named
// "sample-templates/<path below it>", in name order. Empty when the folder is absent.
std::vector<NamedTemplate> sample_templates();

}  // namespace formwork::expansion_check

#pragma once
// IAM policy documents of one resource, per condition scenario: the plain JSON documents the
// template can produce, checked by `validate_identity_policy`, each problem reported once
// with where it comes from in the template (the source path, through the Fn::If branches
// taken) and where it sits in the effective resource (the effective path). Also: the inline
// policy documents of a Policies list, and whether some reachable scenario allows actions
// with NotAction. Everything reads the semantic model; nothing is kept between calls.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "formwork/template_model/scenarios/value_scenarios.hpp"

namespace formwork::template_model::iam_policy {

// One reported problem. `source_path` is the authored path of the offending value (beginning
// "Properties", with "Fn::If" and "1" or "2" wherever a branch was taken); `effective_path`
// is its path below the document as authored, without branch segments (empty for the
// document itself).
struct ScenarioPolicyFinding {
  std::string message;
  std::string source_path;
  std::string effective_path;
  // The conditions of the document the problem was found in; empty where it holds in every one.
  resolved_value::ConditionScenario scenario;
  friend bool operator==(const ScenarioPolicyFinding&, const ScenarioPolicyFinding&) = default;
};

// A dotted path held as its last segment and a shared parent, so that the paths of all the
// nodes of a document take room in proportion to the number of nodes, not to their depth.
// Rendered on demand; its hash is that of the rendered text.
class DottedPath {
 public:
  DottedPath() = default;
  // A path of one piece of text (which may hold dots itself).
  static DottedPath root(std::string_view text);
  // This path, a dot (none when this path is empty) and the segment.
  DottedPath child(std::string_view segment) const;
  std::string render() const;
  std::size_t size() const noexcept;
  std::uint64_t hash() const noexcept;

 private:
  struct Node;
  explicit DottedPath(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// The hash `DottedPath::hash` gives for a path whose rendered text is `text`. Seeded once per
// process, so that no input can be prepared to collide.
std::uint64_t dotted_path_hash(std::string_view text) noexcept;

// Materialised path of each node of a document to its source path, looked up by the rendered
// materialised path.
class SourcePathIndex {
 public:
  // Records the source path of the node at `materialized`; an entry for the same rendered
  // path is replaced.
  void record(const DottedPath& materialized, DottedPath source);
  std::optional<std::string> find(std::string_view materialized) const;
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  static constexpr std::size_t NONE = ~std::size_t{0};
  struct Entry {
    DottedPath materialized;
    DottedPath source;
    std::size_t next_same_hash = NONE;
  };
  std::vector<Entry> entries_;
  // Hash of the rendered materialised path to the last entry recorded with it.
  std::unordered_map<std::uint64_t, std::size_t> by_hash_;
};

// One scenario's document ready for checking, and the source path of each of its nodes keyed
// by the node's dotted path (the document's own path included). Null list elements that an
// intrinsic function produced (AWS::NoValue) are left out, so later elements move up; their
// source paths keep the authored indexes.
struct MaterializedPolicyDocument {
  Json document;
  SourcePathIndex source_paths;
};

// The problems of the policy document at `document_path` ("Properties.PolicyDocument", ...)
// of the resource across its reachable condition scenarios, each (source path, message)
// once, in the order found. A document with conditions inside is never listed whole: each
// statement is read on its own, with its own alternatives, and each choice inside a statement's
// member as one piece, so the work follows the statements and their choices, never their
// combinations. Empty for a resource or path that does not exist. Where
// `text_allowed` (the property's schema lets the document be a string), a document written as
// text is read as the JSON it holds and that document is checked, its problems at the text;
// only text that holds no JSON object is "not an object".
std::vector<ScenarioPolicyFinding> validate_identity_policy_scenarios(const model::SemanticModel& model,
                                                                      std::string_view logical_id,
                                                                      std::string_view document_path,
                                                                      bool text_allowed = false);

// The document a policy written as text holds: the JSON object the text is, or nothing for text
// that is not one (malformed, another kind of value, or nested deeper than a policy can be).
std::optional<Json> policy_document_in_text(std::string_view text);

// Whether some reachable scenario of the document has a statement with Effect "Allow" and a
// NotAction that is not null.
bool policy_has_allow_not_action_scenarios(const model::SemanticModel& model, std::string_view logical_id,
                                           std::string_view document_path);
// The reachable scenarios under which the document has such a statement, each once, in the
// order found (the empty scenario where the document chooses nothing by a condition).
std::vector<resolved_value::ConditionScenario> allow_not_action_scenarios(const model::SemanticModel& model,
                                                                          std::string_view logical_id,
                                                                          std::string_view document_path);

// "<list path>.<i>.PolicyDocument" for each index i, ascending, that holds a non-null entry
// in any alternative of the list at `list_path` ("Properties.Policies").
std::vector<std::string> inline_identity_policy_document_paths(const model::SemanticModel& model,
                                                               std::string_view logical_id, std::string_view list_path);

// `value` (the JSON form of a scenario's value at `scenario_path`) as a materialised
// document rooted at `materialized_path`, recording the source path of every node in
// `source_paths`.
Json materialize_policy_value(const Json& value, const model::SemanticModel& model, std::string_view logical_id,
                              std::string_view materialized_path, std::string_view scenario_path,
                              const resolved_value::ConditionScenario& scenario, SourcePathIndex& source_paths);

// Map entries examined while source paths were traced on this thread (a work measure for
// tests).
std::uint64_t source_path_steps();

}  // namespace formwork::template_model::iam_policy

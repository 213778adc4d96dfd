#include "formwork/validation_engine/cli/classification.hpp"

#include <algorithm>
#include <array>
#include <variant>

namespace formwork::validation_engine::cli {

namespace {

using Kind = AwsCliOperationKind;

struct SpecialOperation {
  std::string_view operation;
  Kind kind;
};

constexpr std::array<SpecialOperation, 8> CLOUDFORMATION_SPECIAL_OPERATIONS = {{
    {"CreateStack", Kind::CloudFormationCreate},
    {"CreateStackSet", Kind::CloudFormationCreate},
    {"CreateChangeSet", Kind::CloudFormationCreate},
    {"UpdateStack", Kind::CloudFormationUpdate},
    {"UpdateStackSet", Kind::CloudFormationUpdate},
    {"ValidateTemplate", Kind::ReadOnly},
    {"GetTemplateSummary", Kind::ReadOnly},
    {"EstimateTemplateCost", Kind::ReadOnly},
}};

constexpr std::array<std::string_view, 4> VERB_QUALIFIERS = {"Bulk", "Transact", "Admin",
                                                             "Batch"};

constexpr std::array<std::string_view, 30> READ_ONLY_VERBS = {
    "Calculate", "Check",    "Compare", "Contains", "Count",    "Decode",   "Describe", "Discover",
    "Estimate",  "Filter",   "Find",    "Forecast", "Get",      "Head",     "Is",       "List",
    "Lookup",    "Preview",  "Query",   "Read",     "Resolve",  "Retrieve", "Sample",   "Scan",
    "Search",    "Select",   "Simulate", "Validate", "Verify",  "View"};

constexpr std::array<std::string_view, 30> DATA_PLANE_VERBS = {
    "Analyze", "Chat",    "Complete", "Convert",   "Converse",  "Decrypt",   "Deliver", "Encrypt",
    "Execute", "Generate", "Infer",   "Invoke",    "Meter",     "Notify",    "Post",    "Predict",
    "Publish", "Receive", "Recognize", "Render",   "Respond",   "Send",      "Signal",  "Sign",
    "Stream",  "Synthesize", "Test",  "Translate", "Upload",    "Write"};

// Create, change and delete verbs: all three send the command to the mutation step.
constexpr std::array<std::string_view, 100> MUTATING_VERBS = {
    // create
    "Add", "Run", "Copy", "Join", "Build", "Clone", "Index", "Issue", "Start", "Create", "Define",
    "Deploy", "Import", "Invite", "Launch", "Submit", "Install", "Request", "Restore", "Allocate",
    "Purchase", "Register", "Schedule", "Provision", "Initialize", "Instantiate",
    // change
    "Accept", "Activate", "Apply", "Approve", "Assign", "Associate", "Attach", "Authorize",
    "Change", "Configure", "Connect", "Deactivate", "Decrease", "Disable", "Disassociate",
    "Dissociate", "Detach", "Enable", "Grant", "Increase", "Link", "Lock", "Merge", "Modify",
    "Move", "Promote", "Put", "Reboot", "Refresh", "Replace", "Reset", "Resize", "Restart",
    "Resume", "Rotate", "Set", "Share", "Subscribe", "Suspend", "Swap", "Tag", "Transfer",
    "Unassign", "Unlock", "Unshare", "Unsubscribe", "Untag", "Update", "Upgrade",
    // delete
    "Abort", "Block", "Cancel", "Close", "Decline", "Delete", "Deny", "Deprovision", "Deregister",
    "Destroy", "Discard", "Dispose", "Expire", "Forget", "Leave", "Purge", "Reject", "Release",
    "Remove", "Retire", "Revoke", "Shutdown", "Stop", "Terminate", "Unregister"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (is_lower(c)) c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Classification mutation_step(const AwsCliCommandContext& command, const SchemaFacts& schemas,
                             std::string_view verb) {
  if (ascii_lower(command.service_name) == "cloudcontrol") {
    const std::string_view op = command.operation_name;
    if (op == "CreateResource" || op == "UpdateResource" || op == "DeleteResource") {
      if (auto type = explicit_valid_type_name(command, schemas)) {
        const Kind kind = op == "CreateResource"   ? Kind::CloudFormationCreate
                          : op == "DeleteResource" ? Kind::CloudFormationDelete
                                                   : Kind::UnmappedMutation;
        return {kind, {std::move(*type)}};
      }
    }
  }
  return {verb == "Put" ? Kind::DataPlaneMutation : Kind::UnmappedMutation, {}};
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (is_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> operation_words(std::string_view name) {
  std::vector<std::string_view> words;
  if (name.empty()) return words;
  std::size_t start = 0;
  for (std::size_t i = 1; i < name.size(); ++i) {
    const char prev = name[i - 1];
    const char cur = name[i];
    const bool boundary =
        is_digit(prev) != is_digit(cur) || (is_upper(cur) && is_lower(prev)) ||
        (is_upper(prev) && is_upper(cur) && i + 1 < name.size() && is_lower(name[i + 1]));
    if (boundary) {
      words.push_back(name.substr(start, i - start));
      start = i;
    }
  }
  words.push_back(name.substr(start));
  return words;
}

std::string_view operation_verb(std::string_view operation_name) {
  const auto words = operation_words(operation_name);
  if (words.empty()) return {};
  if (words.size() >= 2 && contains(VERB_QUALIFIERS, words[0])) return words[1];
  return words[0];
}

std::optional<std::string> explicit_valid_type_name(const AwsCliCommandContext& command,
                                                    const SchemaFacts& schemas) {
  const auto it = command.parameters.find("TypeName");
  if (it == command.parameters.end()) return std::nullopt;
  const auto* name = std::get_if<std::string>(&it->second.value);
  if (name == nullptr || !schemas.has_resource_type(*name)) return std::nullopt;
  return *name;
}

Result<Classification, CatalogLoadError> classify_command(const AwsCliCommandContext& command,
                                                          const SchemaFacts& schemas,
                                                          const AdapterRegistry& catalog) {
  if (ascii_lower(command.service_name) == "cloudformation") {
    for (const auto& special : CLOUDFORMATION_SPECIAL_OPERATIONS) {
      if (special.operation == command.operation_name) return Classification{special.kind, {}};
    }
  }
  if (command.is_read_only.value_or(false)) return Classification{Kind::ReadOnly, {}};

  auto adapter = catalog.lookup(command.service_name, command.operation_name);
  if (!adapter) return make_err(std::move(adapter).error());
  if (const OperationAdapter* found = *adapter) {
    const Kind kind = found->phase == AdapterPhase::Create   ? Kind::CloudFormationCreate
                      : found->phase == AdapterPhase::Update ? Kind::CloudFormationUpdate
                                                             : Kind::CloudFormationDelete;
    return Classification{kind, {found->cfn_type}};
  }

  const std::string_view verb = operation_verb(command.operation_name);
  if (contains(READ_ONLY_VERBS, verb)) return Classification{Kind::ReadOnly, {}};
  if (contains(DATA_PLANE_VERBS, verb)) return Classification{Kind::DataPlaneMutation, {}};
  if (!contains(MUTATING_VERBS, verb) && command.http_method) {
    const std::string method = ascii_upper(*command.http_method);
    if (method == "GET" || method == "HEAD") return Classification{Kind::ReadOnly, {}};
  }
  return mutation_step(command, schemas, verb);
}

}  // namespace formwork::validation_engine::cli

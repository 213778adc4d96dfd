// IAM policy documents of template resources across condition scenarios: which scenarios are
// checked, where each finding points in the template and in the effective resource, the
// inline documents of a Policies list and the NotAction question.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/template_model/analyses/iam_policy_scenarios.hpp"
#include "formwork/template_model/model/queries.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "scaling.hpp"
#include "small_stack.hpp"

namespace iam = formwork::template_model::iam_policy;
namespace tmm = formwork::template_model::model;

namespace {

using Model = std::shared_ptr<const tmm::SemanticModel>;

Model build(std::string_view text) {
  auto r = tmm::SemanticModel::parse(text);
  if (!r) {
    ADD_FAILURE() << "model build failed: " << r.error().display();
    return nullptr;
  }
  return *r;
}

// "message | source path | effective path", for readable differences.
std::vector<std::string> render(const std::vector<iam::ScenarioPolicyFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.message + " | " + f.source_path + " | " + f.effective_path);
  return out;
}

const std::string SCENARIO_ARN_PATTERN =
    R"(^(arn:(aws[A-Za-z\-]*?|[A-Za-z?*\-]*[?*][A-Za-z?*\-]*):[^:*?]+:[^:]*(:(?:\d{12}|\*|aws)?:.+|)|\*)$)";

std::string scenario_no_match(const std::string& text) { return "'" + text + "' does not match '" + SCENARIO_ARN_PATTERN + "'"; }

// A template with one managed policy `P` whose Properties are `properties` (YAML, indented by
// six spaces), and the resource attributes `attributes` (indented by four).
std::string policy_template(const std::string& properties, const std::string& attributes = "") {
  return R"(Parameters:
  Env:
    Type: String
    AllowedValues: [prod, dev]
  BucketName:
    Type: String
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  Never: !Equals [a, b]
Resources:
  P:
    Type: AWS::IAM::ManagedPolicy
)" + attributes + R"(    Properties:
)" + properties;
}

struct ScenarioCase {
  std::string name;
  std::string properties;
  std::string attributes;
  std::vector<std::string> findings;
};

TEST(AnalysesIamScenarios, FindingsAcrossScenarios) {
  const std::string sid = "'bad-sid' does not match '^[A-Za-z0-9]+$'";
  const std::string permit = "'Permit' is not one of ['Allow', 'Deny']";
  const std::vector<ScenarioCase> cases = {
      // Without the first statement the document has two statements, and the message names the
      // index the duplicate has there; both findings point at the authored statement.
      {"a statement removed by a condition leaves later statements their authored index",
       R"(      PolicyDocument:
        Version: "2012-10-17"
        Statement:
          - !If
            - IsProd
            - {Effect: Allow, Action: "*", Resource: "*"}
            - !Ref AWS::NoValue
          - {Sid: B, Effect: Allow, Action: "*", Resource: "*"}
          - {Sid: B, Effect: Deny, Action: "*", Resource: "*"}
)",
       "",
       {"'B' is a duplicate of Statement.1.Sid | Properties.PolicyDocument.Statement.2.Sid | Statement.2.Sid",
        "'B' is a duplicate of Statement.0.Sid | Properties.PolicyDocument.Statement.2.Sid | Statement.2.Sid"}},
      {"a statement list emptied by a condition",
       R"(      PolicyDocument:
        Statement:
          - !If [IsProd, {Effect: Allow, Action: "*", Resource: "*"}, !Ref AWS::NoValue]
)",
       "",
       {"[] is too short (minimum 1 item) | Properties.PolicyDocument.Statement | Statement"}},
      {"an effect invalid in one branch is reported once, through that branch",
       R"(      PolicyDocument:
        Statement:
          - Effect: !If [IsProd, Allow, Permit]
            Action: "*"
            Resource: "*"
)",
       "",
       {permit + " | Properties.PolicyDocument.Statement.0.Effect.Fn::If.2 | Statement.0.Effect"}},
      {"the same invalid sid in every scenario is reported once",
       R"(      PolicyDocument:
        Statement:
          - Sid: bad-sid
            Effect: !If [IsProd, Allow, Deny]
            Action: "*"
            Resource: "*"
)",
       "",
       {sid + " | Properties.PolicyDocument.Statement.0.Sid | Statement.0.Sid"}},
      {"a branch that can never be taken is not checked",
       R"(      PolicyDocument:
        Statement:
          - Effect: !If [Never, Permit, Allow]
            Action: "*"
            Resource: "*"
)",
       "", {}},
      {"a resource whose condition can never hold is not checked",
       R"(      PolicyDocument:
        Statement:
          - {Sid: bad-sid, Effect: Permit, Action: "*", Resource: "*"}
)",
       "    Condition: Never\n", {}},
      {"the resource's own condition is taken as true",
       R"(      PolicyDocument:
        Statement:
          - Effect: !If [IsProd, Allow, Permit]
            Action: "*"
            Resource: "*"
)",
       "    Condition: IsProd\n", {}},
      {"a document that is not an object",
       "      PolicyDocument: text\n", "",
       {"policy document is not an object | Properties.PolicyDocument | "}},
      {"a placeholder written literally in a resource is never substituted",
       R"(      PolicyDocument:
        Statement:
          - Effect: Allow
            Action: "*"
            Resource:
              - "arn:aws:s3:::${BucketName}/*"
              - "arn:aws:s3:::${aws:username}/*"
              - !Sub "arn:aws:s3:::${BucketName}/*"
)",
       "",
       {scenario_no_match("arn:aws:s3:::${BucketName}/*") +
        " | Properties.PolicyDocument.Statement.0.Resource.0 | Statement.0.Resource.0"}},
      {"a rejected ARN built by Fn::Sub is kept, one built by Fn::Join is not",
       R"(      PolicyDocument:
        Statement:
          - Effect: Allow
            Action: "*"
            Resource:
              - !Sub "arn:aws:s3::bad"
              - !Join ["", ["arn:aws:s3::", "bad"]]
)",
       "",
       {scenario_no_match("arn:aws:s3::bad") + " | Properties.PolicyDocument.Statement.0.Resource.0 | Statement.0.Resource.0"}},
      {"a resource list whose every alternative is acceptable",
       R"(      PolicyDocument:
        Statement:
          - Effect: Allow
            Action: ["s3:GetObject", !If [IsProd, "s3:PutObject", "s3:ListBucket"]]
            Resource: [!If [IsProd, "arn:aws:s3:::a", "*"], "nope"]
)",
       "",
       {scenario_no_match("nope") + " | Properties.PolicyDocument.Statement.0.Resource.1 | Statement.0.Resource.1"}},
      {"a resource alternative that is rejected",
       R"(      PolicyDocument:
        Statement:
          - Effect: Allow
            Action: "*"
            Resource: [!If [IsProd, "arn:aws:s3:::a", "nope"]]
)",
       "",
       {scenario_no_match("nope") +
        " | Properties.PolicyDocument.Statement.0.Resource.0.Fn::If.2 | Statement.0.Resource.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = build(policy_template(c.properties, c.attributes));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(render(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")), c.findings);
  }
}

TEST(AnalysesIamScenarios, MissingDocument) {
  Model m = build(policy_template("      PolicyName: x\n"));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument").empty());
  EXPECT_TRUE(iam::validate_identity_policy_scenarios(*m, "Ghost", "Properties.PolicyDocument").empty());
  EXPECT_FALSE(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"));
  EXPECT_TRUE(iam::inline_identity_policy_document_paths(*m, "P", "Properties.Policies").empty());
}

TEST(AnalysesIamScenarios, InlineDocumentPaths) {
  const struct {
    std::string policies;
    std::vector<std::string> paths;
  } cases[] = {
      {R"(      Policies:
        - {PolicyName: a, PolicyDocument: {}}
        - !Ref AWS::NoValue
        - {PolicyName: c, PolicyDocument: {}}
)",
       {"Properties.Policies.0.PolicyDocument", "Properties.Policies.2.PolicyDocument"}},
      {R"(      Policies: !If
        - IsProd
        - [{PolicyName: a, PolicyDocument: {}}]
        - [{PolicyName: a, PolicyDocument: {}}, {PolicyName: b, PolicyDocument: {}}, !Ref BucketName]
)",
       {"Properties.Policies.0.PolicyDocument", "Properties.Policies.1.PolicyDocument",
        "Properties.Policies.2.PolicyDocument"}},
  };
  for (const auto& c : cases) {
    Model m = build(policy_template(c.policies));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(iam::inline_identity_policy_document_paths(*m, "P", "Properties.Policies"), c.paths) << c.policies;
  }
}

// An inline document inside a conditional list entry: its source path leaves the document
// path through the branch, so the effective path is the one below the document.
TEST(AnalysesIamScenarios, InlineDocumentUnderACondition) {
  Model m = build(policy_template(R"(      Policies:
        - !If
          - IsProd
          - PolicyName: a
            PolicyDocument:
              Statement: [{Effect: Permit, Action: "*", Resource: "*"}]
          - !Ref AWS::NoValue
)"));
  ASSERT_NE(m, nullptr);
  const auto paths = iam::inline_identity_policy_document_paths(*m, "P", "Properties.Policies");
  ASSERT_EQ(paths, std::vector<std::string>{"Properties.Policies.0.PolicyDocument"});
  EXPECT_EQ(render(iam::validate_identity_policy_scenarios(*m, "P", paths[0])),
            std::vector<std::string>{"'Permit' is not one of ['Allow', 'Deny'] | "
                                     "Properties.Policies.0.Fn::If.1.PolicyDocument.Statement.0.Effect | "
                                     "Statement.0.Effect"});
}

TEST(AnalysesIamScenarios, AllowWithNotAction) {
  const struct {
    std::string name;
    std::string properties;
    bool expected;
  } cases[] = {
      {"in one reachable scenario",
       R"(      PolicyDocument:
        Statement:
          - Effect: !If [IsProd, Allow, Deny]
            NotAction: "s3:*"
            Resource: "*"
)",
       true},
      {"only in a scenario that cannot occur",
       R"(      PolicyDocument:
        Statement:
          - Effect: !If [Never, Allow, Deny]
            NotAction: "s3:*"
            Resource: "*"
)",
       false},
      {"with a null NotAction",
       R"(      PolicyDocument:
        Statement: {Effect: Allow, NotAction: null, Resource: "*"}
)",
       false},
      {"a single statement object",
       R"(      PolicyDocument:
        Statement: {Effect: Allow, NotAction: ["iam:*"], Resource: "*"}
)",
       true},
      {"Deny only",
       R"(      PolicyDocument:
        Statement: [{Effect: Deny, NotAction: "iam:*", Resource: "*"}]
)",
       false},
  };
  for (const auto& c : cases) {
    Model m = build(policy_template(c.properties));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"), c.expected) << c.name;
  }
}

// Statements each under a condition of their own: each statement alternative is judged on its
// own, a Sid used again against the first statement present with the same Sid, named by its
// index among the statements present (as the concrete expansion has it), under exactly the
// scenarios that give that index, and the empty list once.
TEST(AnalysesIamScenarios, StatementsConditionalOnTheirOwn) {
  auto text = [](bool first_always, const std::string& last) {
    std::string out = "Parameters:\n";
    for (int i = 0; i < 8; ++i) out += "  P" + std::to_string(i) + ": {Type: String, AllowedValues: [on, off]}\n";
    out += "Conditions:\n";
    for (int i = 0; i < 8; ++i) out += "  C" + std::to_string(i) + ": !Equals [!Ref P" + std::to_string(i) + ", on]\n";
    out += "  Never: !Equals [a, b]\nResources:\n  P:\n    Type: AWS::IAM::ManagedPolicy\n    Properties:\n"
           "      PolicyDocument:\n        Version: '2012-10-17'\n        Statement:\n";
    out += first_always ? "          - {Sid: Zero, Effect: Allow, Action: 's3:GetObject', Resource: '*'}\n"
                        : "          - !If [C0, {Sid: Zero, Effect: Allow, Action: 's3:GetObject', Resource: '*'}, "
                          "!Ref AWS::NoValue]\n";
    out += "          - !If [C1, {Sid: One, Effect: Permit, Action: '*', Resource: '*'}, !Ref AWS::NoValue]\n"
           "          - !If [C2, {Sid: Dup, Effect: Allow, Action: '*', Resource: 'bucket'}, !Ref AWS::NoValue]\n"
           "          - !If [C3, {Sid: Dup, Effect: Allow, Action: '*', Resource: '*'}, !Ref AWS::NoValue]\n"
           "          - !If [C4, {Sid: Four, Effect: Allow, NotAction: 'iam:*', Resource: '*'}, !Ref AWS::NoValue]\n"
           "          - !If [C5, {Sid: Five, Effect: Allow, Action: '*', Resource: '*'}, !Ref AWS::NoValue]\n"
           "          - !If [Never, {Sid: Dup, Effect: Allow, Action: '*', Resource: '*'}, !Ref AWS::NoValue]\n";
    return out + last;
  };
  const std::string c6 =
      "          - !If [C6, {Sid: Six, Effect: Allow, Action: '*', Resource: '*'}, !Ref AWS::NoValue]\n";
  const std::string stmt = "Properties.PolicyDocument.Statement.";
  const std::vector<std::string> each = {
      "'Permit' is not one of ['Allow', 'Deny'] | " + stmt + "1.Fn::If.1.Effect | Statement.1.Effect",
      scenario_no_match("bucket") + " | " + stmt + "2.Fn::If.1.Resource | Statement.2.Resource",
  };
  const auto with_scenarios = [](const std::vector<iam::ScenarioPolicyFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) {
      std::string line = f.message + " | " + f.source_path + " | " + f.effective_path + " |";
      for (const auto& [name, value] : f.scenario.entries()) line += " " + name + (value ? "=true" : "=false");
      out.push_back(std::move(line));
    }
    return out;
  };
  const auto dup = [&](int index, const std::string& scenario) {
    return "'Dup' is a duplicate of Statement." + std::to_string(index) + ".Sid | " + stmt +
           "3.Fn::If.1.Sid | Statement.3.Sid | " + scenario;
  };
  {
    Model m = build(text(false, c6));
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> expected = {
        each[0] + " | C1=true",
        each[1] + " | C2=true",
        dup(2, "C0=true C1=true C2=true C3=true"),
        dup(1, "C0=true C1=false C2=true C3=true"),
        dup(1, "C0=false C1=true C2=true C3=true"),
        dup(0, "C0=false C1=false C2=true C3=true"),
        "[] is too short (minimum 1 item) | Properties.PolicyDocument.Statement | Statement | C0=false C1=false "
        "C2=false C3=false C4=false C5=false C6=false Never=false",
    };
    EXPECT_EQ(with_scenarios(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")),
              expected);
    EXPECT_TRUE(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"));
  }
  {
    // A statement present in every scenario: the list is never empty.
    Model m = build(text(true, c6));
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> expected = {
        each[0] + " | C1=true",
        each[1] + " | C2=true",
        dup(2, "C1=true C2=true C3=true"),
        dup(1, "C1=false C2=true C3=true"),
    };
    EXPECT_EQ(with_scenarios(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")),
              expected);
  }
}

// A statement whose actions (and resources) conditions keep one by one has more alternatives
// than any document is enumerated for: it is read item by item. Each finding holds under exactly
// the scenarios of the expansions that have it: an item's under its own condition, the
// statement's under every scenario, the empty list's where every action is left out.
std::string conditional_actions_template(std::size_t n, const std::string& extra_actions,
                                         const std::string& effect = "Allow") {
  std::string out = "Parameters:\n";
  for (std::size_t i = 0; i < n; ++i) out += "  P" + std::to_string(i) + ": {Type: String}\n";
  out += "Conditions:\n";
  for (std::size_t i = 0; i < n; ++i) out += "  C" + std::to_string(i) + ": !Equals [!Ref P" + std::to_string(i) + ", on]\n";
  out += "Resources:\n  P:\n    Type: AWS::IAM::ManagedPolicy\n    Properties:\n      PolicyDocument:\n"
         "        Version: '2012-10-17'\n        Statement:\n          - Effect: " + effect + "\n"
         "            Resource: [!If [C0, bucket, !Ref AWS::NoValue], '*']\n            Action:\n" + extra_actions;
  for (std::size_t i = 0; i < n; ++i)
    out += "              - !If [C" + std::to_string(i) + ", 's3:Get" + std::to_string(i) + "', !Ref AWS::NoValue]\n";
  return out;
}

TEST(AnalysesIamScenarios, ActionsConditionalOnTheirOwn) {
  const auto with_scenarios = [](const std::vector<iam::ScenarioPolicyFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) {
      std::string line = f.message + " | " + f.source_path + " | " + f.effective_path + " |";
      for (const auto& [name, value] : f.scenario.entries()) line += " " + name + (value ? "=true" : "=false");
      out.push_back(std::move(line));
    }
    return out;
  };
  const std::string stmt = "Properties.PolicyDocument.Statement.0.";
  // Every action can be left out, together: the list is then empty.
  std::string none = "[] is too short (minimum 1 item) | " + stmt + "Action | Statement.0.Action |";
  for (int i = 0; i < 8; ++i) none += " C" + std::to_string(i) + "=false";
  const std::string bucket =
      scenario_no_match("bucket") + " | " + stmt + "Resource.0.Fn::If.1 | Statement.0.Resource.0 | C0=true";
  {
    Model m = build(conditional_actions_template(
        8, "              - !If [C3, 123, !Ref AWS::NoValue]\n", "Permit"));
    ASSERT_NE(m, nullptr);
    const std::vector<std::string> expected = {
        "'Permit' is not one of ['Allow', 'Deny'] | " + stmt + "Effect | Statement.0.Effect |",
        bucket,
        "123 is not of type 'string' | " + stmt + "Action.0.Fn::If.1 | Statement.0.Action.0 | C3=true",
        none,
    };
    EXPECT_EQ(with_scenarios(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")), expected);
  }
  {
    // An action every scenario keeps: the list is never empty.
    Model m = build(conditional_actions_template(8, "              - 's3:List'\n"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(with_scenarios(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")),
              std::vector<std::string>{bucket});
  }
}

// The statement of conditional_actions_template, written as one object (no list) when `single`,
// with further members `members` (YAML, indented by twelve spaces).
std::string conditional_statement_template(std::size_t n, bool single, const std::string& members) {
  std::string out = "Parameters:\n";
  for (std::size_t i = 0; i < n; ++i) out += "  P" + std::to_string(i) + ": {Type: String}\n";
  out += "Conditions:\n";
  for (std::size_t i = 0; i < n; ++i) out += "  C" + std::to_string(i) + ": !Equals [!Ref P" + std::to_string(i) + ", on]\n";
  const std::string indent = single ? "          " : "            ";
  out += "Resources:\n  P:\n    Type: AWS::IAM::ManagedPolicy\n    Properties:\n      PolicyDocument:\n"
         "        Version: '2012-10-17'\n        Statement:\n" +
         std::string(single ? "          Effect: Permit\n" : "          - Effect: Permit\n") + indent +
         "Resource: [!If [C0, bucket, !Ref AWS::NoValue], '*']\n";
  for (std::size_t at = 0; at < members.size();) {
    const std::size_t end = std::min(members.find('\n', at), members.size());
    out += indent + members.substr(at, end - at) + "\n";
    at = end + 1;
  }
  out += indent + "Action:\n" + indent + "  - !If [C3, 123, !Ref AWS::NoValue]\n";
  for (std::size_t i = 0; i < n; ++i)
    out += indent + "  - !If [C" + std::to_string(i) + ", 's3:Get" + std::to_string(i) + "', !Ref AWS::NoValue]\n";
  return out;
}

// A statement with more choices than a document is enumerated for, written as one object or as
// the one item of a list, whose Condition block (or Effect) an Fn::If chooses: each branch is read
// under its own condition, as the concrete expansions read it, never as an unknown value.
TEST(AnalysesIamScenarios, MembersChosenByIfInAStatementOfManyChoices) {
  const auto with_scenarios = [](const std::vector<iam::ScenarioPolicyFinding>& findings) {
    std::vector<std::string> out;
    for (const auto& f : findings) {
      std::string line = f.message + " | " + f.source_path + " | " + f.effective_path + " |";
      for (const auto& [name, value] : f.scenario.entries()) line += " " + name + (value ? "=true" : "=false");
      out.push_back(std::move(line));
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string members;
    std::vector<std::string> chosen;  // the findings of the chosen member, "<path below the statement> | ..."
  };
  const std::vector<Case> cases = {
      {"Condition block or text",
       "Condition: !If [C1, {StringEquals: {'aws:SourceAccount': '123456789012'}}, text]",
       {"'text' is not of type 'object' | {s}Condition.Fn::If.2 | {e}Condition | C1=false"}},
      {"Condition block or none",
       "Condition: !If [C1, {StringEquals: text}, !Ref AWS::NoValue]",
       {"'text' is not of type 'object' | {s}Condition.Fn::If.1.StringEquals | {e}Condition.StringEquals | C1=true"}},
      {"Sid chosen", "Sid: !If [C2, 'bad sid', Good]",
       {"'bad sid' does not match '^[A-Za-z0-9]+$' | {s}Sid.Fn::If.1 | {e}Sid | C2=true"}},
  };
  for (const bool single : {true, false}) {
    const std::string s = single ? "Properties.PolicyDocument.Statement." : "Properties.PolicyDocument.Statement.0.";
    const std::string e = single ? "Statement." : "Statement.0.";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (single ? ", one object" : ", in a list"));
      Model m = build(conditional_statement_template(8, single, c.members));
      ASSERT_NE(m, nullptr);
      std::vector<std::string> expected = {
          "'Permit' is not one of ['Allow', 'Deny'] | " + s + "Effect | " + e + "Effect |"};
      for (std::string line : c.chosen) {
        line.replace(line.find("{s}"), 3, s);
        line.replace(line.find("{e}"), 3, e);
        expected.push_back(line);
      }
      expected.push_back(scenario_no_match("bucket") + " | " + s + "Resource.0.Fn::If.1 | " + e + "Resource.0 | C0=true");
      expected.push_back("123 is not of type 'string' | " + s + "Action.0.Fn::If.1 | " + e + "Action.0 | C3=true");
      std::string none = "[] is too short (minimum 1 item) | " + s + "Action | " + e + "Action |";
      for (int i = 0; i < 8; ++i) none += " C" + std::to_string(i) + "=false";
      expected.push_back(none);
      EXPECT_EQ(with_scenarios(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")), expected);
    }
  }
}

// A role-like document of n statements, each present under a condition of its own, one of them
// with a Sid an earlier one uses too.
std::string conditional_statements_template(std::size_t n) {
  std::string out = "Parameters:\n";
  for (std::size_t i = 0; i < n; ++i) out += "  P" + std::to_string(i) + ": {Type: String}\n";
  out += "Conditions:\n";
  for (std::size_t i = 0; i < n; ++i) out += "  C" + std::to_string(i) + ": !Equals [!Ref P" + std::to_string(i) + ", on]\n";
  out += "Resources:\n  P:\n    Type: AWS::IAM::ManagedPolicy\n    Properties:\n      PolicyDocument:\n"
         "        Version: '2012-10-17'\n        Statement:\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string sid = i + 1 == n ? "S0" : "S" + std::to_string(i);
    out += "          - !If [C" + std::to_string(i) + ", {Sid: " + sid + ", Effect: Allow, Action: 's3:Get" +
           std::to_string(i) + "', Resource: '*'}, !Ref AWS::NoValue]\n";
  }
  return out;
}

TEST(AnalysesIamScenarios, LinearInConditionalActions) {
  fw_test_scaling::expect_linear({
      {"allocations of the check over n statements each under its own condition", 20,
       [](std::size_t n) -> long long {
         Model m = build(conditional_statements_template(n));
         const long long before = fw_test_alloc::allocation_count();
         // The list emptied, and the Sid used again where both statements are present: named
         // by the index the first has among those present, which only the first's own
         // condition decides.
         EXPECT_EQ(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument").size(), 2u);
         EXPECT_FALSE(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"));
         // Complete: the statements between the two uses of the Sid are never combined.
         EXPECT_FALSE(tmm::budget_analysis_incomplete(*m));
         return fw_test_alloc::allocation_count() - before;
       }},
      {"allocations of the check over n conditional actions", 40,
       [](std::size_t n) -> long long {
         Model m = build(conditional_actions_template(n, "              - 's3:List'\n"));
         const long long before = fw_test_alloc::allocation_count();
         EXPECT_EQ(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument").size(), 1u);
         EXPECT_FALSE(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"));
         return fw_test_alloc::allocation_count() - before;
       }},
      {"allocations of the check over n conditional actions of a statement written as one object", 40,
       [](std::size_t n) -> long long {
         Model m = build(conditional_statement_template(n, true, "Condition: !If [C1, {Bool: {'aws:x': 'true'}}, x]"));
         const long long before = fw_test_alloc::allocation_count();
         EXPECT_EQ(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument").size(), 5u);
         EXPECT_FALSE(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"));
         return fw_test_alloc::allocation_count() - before;
       }},
  });
}

// The document is read per statement and per piece, never listed whole, so the model-wide
// budget of whole-value listings does not bound it: with that budget spent, the findings and
// the NotAction answer are those of the concrete expansions still.
TEST(AnalysesIamScenarios, SpentScenarioBudget) {
  const std::string text = policy_template(R"(      PolicyDocument:
        Statement:
          - Sid: bad-sid
            Effect: !If [IsProd, Allow, Permit]
            NotAction: "s3:*"
            Resource: "*"
)");
  for (const bool spent : {false, true}) {
    SCOPED_TRACE(spent ? "budget spent" : "budget left");
    Model m = build(text);
    ASSERT_NE(m, nullptr);
    if (spent) tmm::set_scenario_total_for_testing(*m, tmm::SCENARIO_TOTAL_CAP);
    const std::vector<std::string> expected = {"'bad-sid' does not match '^[A-Za-z0-9]+$' | "
                                               "Properties.PolicyDocument.Statement.0.Sid | Statement.0.Sid",
                                               "'Permit' is not one of ['Allow', 'Deny'] | "
                                               "Properties.PolicyDocument.Statement.0.Effect.Fn::If.2 | Statement.0.Effect"};
    EXPECT_EQ(render(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument")), expected);
    EXPECT_TRUE(iam::policy_has_allow_not_action_scenarios(*m, "P", "Properties.PolicyDocument"));
  }
}

// Alternatives that differ only in a parameter's allowed value ask one satisfiability question
// per condition scenario, however many values the parameter allows.
TEST(AnalysesIamScenarios, ReachabilityAskedOncePerConditionScenario) {
  const auto sat_work = [](std::size_t values) {
    std::string allowed;
    for (std::size_t i = 0; i < values; ++i) allowed += (i == 0 ? "" : ", ") + ("b" + std::to_string(i));
    const std::string text = R"(Parameters:
  Env: {Type: String, AllowedValues: [prod, dev]}
  Bucket: {Type: String, AllowedValues: [)" + allowed + R"(]}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
Resources:
  P:
    Type: AWS::IAM::ManagedPolicy
    Properties:
      PolicyDocument:
        Statement:
          - Effect: !If [IsProd, Allow, Deny]
            Action: "*"
            Resource: !Ref Bucket
)";
    Model m = build(text);
    EXPECT_TRUE(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument").empty());
    return m->condition_model().work_counter();
  };
  EXPECT_EQ(sat_work(3), sat_work(12));
}

// A condition operator with n keys, one of them conditional, so that scenarios are enumerated
// and the source path of every key is traced.
std::string wide_condition_template(std::size_t n) {
  std::string keys;
  for (std::size_t i = 0; i < n; ++i) keys += "                k" + std::to_string(i) + ": v\n";
  return policy_template(R"(      PolicyDocument:
        Statement:
          - Effect: Allow
            Action: "*"
            Resource: "*"
            Condition:
              StringEquals:
                flag: !If [IsProd, a, b]
)" + keys);
}

TEST(AnalysesIamScenarios, LinearInDocumentWidth) {
  fw_test_scaling::expect_linear({
      {"conditional map of n keys", 500,
       [](std::size_t n) -> long long {
         Model m = build(wide_condition_template(n));
         const std::uint64_t before = iam::source_path_steps();
         const auto found = render(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument"));
         EXPECT_TRUE(found.empty()) << found.front();
         return static_cast<long long>(iam::source_path_steps() - before);
       }},
      {"allocations of the whole check over n keys", 500,
       [](std::size_t n) -> long long {
         Model m = build(wide_condition_template(n));
         const long long before = fw_test_alloc::allocation_count();
         EXPECT_TRUE(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument").empty());
         return fw_test_alloc::allocation_count() - before;
       }},
  });
}

// A member holding a list nested d levels deep whose innermost list has d members: d nodes
// at depth d. Paths kept as whole texts per node would take room in d * d.
std::string deep_and_wide_template(std::size_t d) {
  std::string inner;
  for (std::size_t i = 0; i < d; ++i) inner += (i == 0 ? "" : ",") + std::to_string(i);
  std::string nested = "[" + inner + "]";
  for (std::size_t i = 1; i < d; ++i) nested = "[" + nested + "]";
  return policy_template(R"(      PolicyDocument:
        Statement: {Effect: Allow, Action: "*", Resource: "*"}
        Extra: )" + nested + "\n");
}

TEST(AnalysesIamScenarios, PeakHeapLinearInDepthTimesWidth) {
  fw_test_scaling::expect_linear({
      {"d members at depth d", 100,
       [](std::size_t d) -> long long {
         Model m = build(deep_and_wide_template(d));
         const long long live = fw_test_alloc::live_bytes();
         fw_test_alloc::reset_peak();
         const auto found = iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument");
         EXPECT_EQ(found.size(), 1u);
         return fw_test_alloc::peak_bytes() - live;
       }},
  });
}

TEST(AnalysesIamScenarios, DeepDocumentOnASmallStack) {
  // A Resource list nested 400 levels deep, beside a conditional Effect.
  std::string nested = "\"arn:aws:s3:::b\"";
  for (int i = 0; i < 400; ++i) nested = "[" + nested + "]";
  const std::string text = policy_template(R"(      PolicyDocument:
        Statement:
          - Effect: !If [IsProd, Allow, Permit]
            Action: "*"
            Resource: )" + nested + "\n");
  Model m = build(text);
  ASSERT_NE(m, nullptr);
  std::vector<iam::ScenarioPolicyFinding> got;
  fw_test_stack::run_on_small_stack(
      [&] { got = iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument"); });
  // The innermost list is reported as the first Resource entry, in the first scenario; the
  // effect in the second.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].effective_path, "Statement.0.Resource.0");
  EXPECT_EQ(got[1].message, "'Permit' is not one of ['Allow', 'Deny']");
}

// A document written as JSON text is read where the text is allowed: the document it holds is
// checked, its problems at the text; text that holds no JSON object is "not an object", as is
// any text where text is not allowed.
TEST(AnalysesIamScenarios, DocumentWrittenAsText) {
  const std::string valid = R"(      PolicyDocument: '{"Version": "2012-10-17", "Statement": {"Effect": "Allow", "Action": "s3:*", "Resource": "*"}}'
)";
  const std::string bad_effect = R"(      PolicyDocument: '{"Statement": [{"Effect": "Permit", "Action": "s3:*", "Resource": "*"}]}'
)";
  const std::string not_json = "      PolicyDocument: 'Allow everything'\n";
  const std::string list = "      PolicyDocument: '[1, 2]'\n";
  const std::string not_an_object = "policy document is not an object | Properties.PolicyDocument | ";
  struct TextCase {
    const char* name;
    std::string properties;
    bool text_allowed;
    std::vector<std::string> findings;
  };
  const std::vector<TextCase> cases = {
      {"a valid document", valid, true, {}},
      {"a document with a bad effect", bad_effect, true,
       {"'Permit' is not one of ['Allow', 'Deny'] | Properties.PolicyDocument | "}},
      {"text that is no JSON", not_json, true, {not_an_object}},
      {"JSON that is no object", list, true, {not_an_object}},
      {"text where only an object is allowed", valid, false, {not_an_object}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = build(policy_template(c.properties));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(render(iam::validate_identity_policy_scenarios(*m, "P", "Properties.PolicyDocument", c.text_allowed)),
              c.findings);
  }
}

// Text nested deeper than any policy is not read; braces inside strings do not count.
TEST(AnalysesIamScenarios, PolicyTextNesting) {
  const auto nested = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text.append(depth, '}');
    return text;
  };
  EXPECT_TRUE(iam::policy_document_in_text(nested(32)).has_value());
  EXPECT_FALSE(iam::policy_document_in_text(nested(33)).has_value());
  EXPECT_FALSE(iam::policy_document_in_text(nested(100000)).has_value());
  EXPECT_TRUE(iam::policy_document_in_text(R"({"Sid": "{{{{[[[[\"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{"})").has_value());
  EXPECT_FALSE(iam::policy_document_in_text("{\"a\": ").has_value());
  EXPECT_FALSE(iam::policy_document_in_text("\"text\"").has_value());
}

}  // namespace

// The rule-input value written straight from the model against the JSON rule-input document
// converted to a value: the same members, the same numbers, the same shared texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "formwork/rego_engine/conversion.hpp"
#include "formwork/rego_engine/input_value.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "rego_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace rego_test;

// Each value in walk order, as the position of the first value holding the same shared part
// (its own position when it is the first): equal lists mean equal sharing. Member names, short
// texts and empty lists and maps are compared so; a longer text or a non-empty container
// counts as its own, since the direct form converts a value the model holds in several places
// once (which the written document cannot share).
void sharing_signature(const formwork::rego::Value& v, std::unordered_map<const void*, std::size_t>& first,
                       std::vector<std::size_t>& out) {
  const bool own = (v.is_string() && v.as_string().size() > re::builtins::MAX_SHARED_TEXT) ||
                   ((v.is_array() || v.is_set() || v.is_object()) && v.size() > 0);
  const void* id = own ? nullptr : v.identity();
  const std::size_t here = out.size();
  out.push_back(id == nullptr ? here : first.emplace(id, here).first->second);
  if (v.is_array() || v.is_set()) {
    for (const auto& x : v.items()) sharing_signature(x, first, out);
  } else if (v.is_object()) {
    for (const auto& [k, x] : v.entries()) {
      sharing_signature(k, first, out);
      sharing_signature(x, first, out);
    }
  }
}

std::vector<std::size_t> input_sharing(const formwork::rego::Value& v) {
  std::unordered_map<const void*, std::size_t> first;
  std::vector<std::size_t> out;
  sharing_signature(v, first, out);
  return out;
}

// Empty when both forms agree, else what differs.
std::string input_forms_differ(const tmm::SemanticModel& model) {
  auto doc = formwork::template_model::diagnostic::semantic_model_to_input_json(model);
  auto direct = re::semantic_model_to_input_value(model);
  if (!doc || !direct) {
    if (!doc && !direct && doc.error().message == direct.error()) return {};
    return "only one form failed";
  }
  const formwork::rego::Value converted = re::builtins::json_to_value(std::move(*doc));
  // The written form tells an integer from an integral double, which equality does not.
  const std::string want = formwork::rego::to_string(converted);
  const std::string got = formwork::rego::to_string(*direct);
  if (want != got) {
    const auto at = std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first - want.begin();
    const auto from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, at - 80));
    return "values differ near: " + want.substr(from, 160) + "\nwritten directly: " + got.substr(from, 160);
  }
  if (!(converted == *direct)) return "values compare unequal";
  if (input_sharing(converted) != input_sharing(*direct)) return "texts are shared differently";
  return {};
}

struct InputFormCase {
  const char* name;
  const char* text;
};

const InputFormCase kInputFormCases[] = {
    {"empty resources", "Resources: {}\n"},
    {"parameters, conditions, mappings and outputs",
     R"(AWSTemplateFormatVersion: "2010-09-09"
Description: a description
Parameters:
  Env: {Type: String, AllowedValues: [prod, dev], Default: dev}
  Size: {Type: Number, Default: 3, MinValue: 1}
Conditions:
  IsProd: !Equals [!Ref Env, prod]
  IsDev: !Equals [!Ref Env, dev]
  Both: !And [!Condition IsProd, !Not [!Condition IsDev]]
Mappings:
  Region: {us-east-1: {Ami: ami-1, Count: 2, Ratio: 1.5, On: true}}
Resources:
  Bucket:
    Type: AWS::S3::Bucket
    Condition: IsProd
    DeletionPolicy: Retain
    UpdateReplacePolicy: !If [IsProd, Retain, Delete]
    Properties:
      BucketName: !Sub "${AWS::StackName}-${Env}-bucket"
      Tags: [{Key: k, Value: !FindInMap [Region, !Ref "AWS::Region", Ami]}]
  Queue:
    Type: AWS::SQS::Queue
    DependsOn: [Bucket]
    Properties:
      DelaySeconds: !If [IsDev, 0, !Ref Size]
      MessageRetentionPeriod: 345600.0
      QueueName: !Select [1, [a, b, c]]
      RedrivePolicy: {deadLetterTargetArn: !GetAtt Bucket.Arn, maxReceiveCount: 18446744073709551615}
Outputs:
  BucketArn:
    Description: the bucket
    Condition: IsProd
    Value: !GetAtt Bucket.Arn
    Export: {Name: !Sub "${AWS::StackName}-arn"}
  QueueUrl:
    Value: !Join ["", []]
)"},
    {"rules, long texts and odd references",
     R"(Rules:
  ProdOnly:
    RuleCondition: !Equals [!Ref Env, prod]
    Assertions:
      - Assert: !Contains [[a, b], !Ref Env]
        AssertDescription: only a or b
Parameters:
  Env: {Type: String}
Resources:
  Topic:
    Type: AWS::SNS::Topic
    Properties:
      DisplayName: "a display name that is longer than sixty-four bytes, so it is never pooled at all"
      TopicName: !Sub ["${Missing}-${Unused}", {Unused: x}]
      KmsMasterKeyId: !Ref Nowhere
      Subscription: [{Endpoint: "arn:aws:sqs:us-east-1:123456789012:q", Protocol: sqs}]
  Fn::ForEach::Topics:
    - Name
    - [A, B]
    - Topic${Name}:
        Type: AWS::SNS::Topic
        Properties: {TopicName: !Ref Name}
)"},
    // Candidates of a lookup, deployment-only values, references and conditionals inside lists
    // and maps: the marker objects.
    {"markers",
     R"({"Parameters": {"Env": {"Type": "String", "AllowedValues": ["a", "b"]}, "Count": {"Type": "Number"}},
 "Mappings": {"M": {"a": {"V": 1}, "b": {"V": [2, "x"]}}},
 "Conditions": {"IsA": {"Fn::Equals": [{"Ref": "Env"}, "a"]}},
 "Resources": {
  "Q": {"Type": "AWS::SQS::Queue",
        "Properties": {"DelaySeconds": {"Fn::FindInMap": ["M", {"Ref": "Env"}, "V"]},
                       "MaximumMessageSize": {"Ref": "Count"},
                       "Tags": [{"Key": {"Ref": "AWS::StackName"}, "Value": {"Ref": "Env"}},
                                {"Fn::If": ["IsA", {"Key": "k", "Value": {"Ref": "AWS::NoValue"}}, {"Ref": "AWS::NoValue"}]}],
                       "QueueName": {"Fn::Join": ["-", [{"Ref": "AWS::Region"}, {"Fn::GetAtt": ["R", "Arn"]}, {}]]}}},
  "R": {"Type": "AWS::SQS::Queue", "UpdateReplacePolicy": {"Fn::If": ["IsA", "Retain", "Delete"]},
        "CreationPolicy": {"ResourceSignal": {"Count": 1, "Timeout": "PT5M"}},
        "UpdatePolicy": {"AutoScalingRollingUpdate": {"MinInstancesInService": 1}}}},
 "Outputs": {"O": {"Value": {"Fn::If": ["IsA", {"Fn::GetAtt": ["R", "Arn"]}, {"Fn::Sub": "${R.QueueName}"}]},
                   "Export": {"Name": {"Fn::FindInMap": ["M", {"Ref": "Env"}, "V"]}}}}}
)"},
    // Maps of resolved values whose keys come in no order: a short one, and one longer than a
    // map sorted by insertion, both with keys that sort by case and by prefix.
    {"maps of resolved values out of order",
     R"({"Parameters": {"Env": {"Type": "String"}},
 "Resources": {
  "F": {"Type": "AWS::Lambda::Function",
        "Properties": {"Environment": {"Variables": {"b": "1", "B": {"Ref": "Env"}, "a_": "2", "a": "3", "A": "4"}},
                       "Tags": [{"Value": "v", "Key": "k"}],
                       "Code": {"ZipFile": {"Fn::Sub": "${Env}"}, "S3Bucket": "b", "S3Key": "k"},
                       "Metadata": {"q": 1, "p": 2, "o": 3, "n": 4, "m": 5, "l": 6, "k": 7, "j": 8, "i": 9,
                                    "h": 10, "g": 11, "f": 12, "e": 13, "d": 14, "c": 15, "b": 16, "a": 17,
                                    "Z": {"Ref": "Env"}, "Ab": 19, "A": 20}}}}}
)"},
};

TEST(ConversionInputValue, MatchesTheConvertedDocument) {
  for (const auto& c : kInputFormCases) {
    SCOPED_TRACE(c.name);
    const auto model = model_of(c.text);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(input_forms_differ(*model), "");
  }
}

// Members are in name order: records are written in it, and maps sort their own. Resources whose
// property names come in many sequences (the same names in two orders, repeats, one-off names)
// still give the converted document.
TEST(ConversionInputValue, MatchesTheConvertedDocumentForManyPropertyOrders) {
  std::string text = "Resources:\n";
  for (int i = 0; i < 300; ++i) {
    text += "  T" + std::to_string(i) + ":\n    Type: AWS::SNS::Topic\n    Properties:\n";
    if (i % 3 == 0) {
      text += "      DisplayName: a\n      TopicName: b\n";
    } else if (i % 3 == 1) {
      text += "      TopicName: b\n      DisplayName: a\n";
    } else {
      text += "      Z" + std::to_string(i) + ": c\n      A" + std::to_string(i) + ": d\n      M: e\n";
    }
  }
  const auto model = model_of(text);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(input_forms_differ(*model), "");
}

// A record's member names are the process's one value of each name, whichever conversion or
// thread wrote the record: a policy's constant key of the same name is then found equal at a
// glance.
TEST(ConversionInputValue, RecordNamesAreTheProcessWideTexts) {
  const auto model = model_of("Resources:\n  Q:\n    Type: AWS::SQS::Queue\n    Properties: {DelaySeconds: 1}\n");
  ASSERT_NE(model, nullptr);
  // Each path names a member of the record above it; the last name is the one checked.
  const std::vector<std::vector<const char*>> paths = {
      {"resources"}, {"template"}, {"resources", "Q", "resourceType"}, {"resources", "Q", "properties"},
      {"template", "bodySize"}, {"isCdk"}};
  const auto key_identities = [&](std::vector<const void*>& out) {
    auto input = re::semantic_model_to_input_value(*model);
    ASSERT_TRUE(input);
    for (const auto& path : paths) {
      const formwork::rego::Value* at = &*input;
      const void* id = nullptr;
      for (const char* name : path) {
        ASSERT_TRUE(at->is_object()) << name;
        const auto& es = at->entries();
        const auto it = std::find_if(es.begin(), es.end(), [&](const formwork::rego::Entry& e) {
          return e.first.is_string() && e.first.as_string() == name;
        });
        ASSERT_NE(it, es.end()) << name;
        id = it->first.identity();
        at = &it->second;
      }
      out.push_back(id);
    }
  };
  std::vector<const void*> want;
  for (const auto& path : paths) want.push_back(formwork::rego::Value::interned(path.back()).identity());
  std::vector<const void*> first;
  std::vector<const void*> again;
  std::vector<const void*> elsewhere;
  key_identities(first);
  key_identities(again);
  std::thread([&] { key_identities(elsewhere); }).join();
  EXPECT_EQ(first, want);
  EXPECT_EQ(again, want);
  EXPECT_EQ(elsewhere, want);

  // A conversion run from a thread-local object's destructor, while the thread's own objects are
  // being destroyed, still names its records by the process-wide texts.
  struct ConvertsWhenDestroyed {
    std::function<void(std::vector<const void*>&)> convert;
    std::vector<const void*>* out = nullptr;
    ~ConvertsWhenDestroyed() {
      if (convert) convert(*out);
    }
  };
  std::vector<const void*> at_exit;
  std::thread([&] {
    thread_local ConvertsWhenDestroyed late;
    late.convert = key_identities;
    late.out = &at_exit;
    std::vector<const void*> before;
    key_identities(before);
    EXPECT_EQ(before, want);
  }).join();
  EXPECT_EQ(at_exit, want);
}

// `whole` without the named members, at the top and in each resource record.
formwork::rego::Value without_members(const formwork::rego::Value& whole, const std::vector<std::string_view>& names) {
  const auto strip = [&](const formwork::rego::Value& record, const auto& inner) {
    std::vector<formwork::rego::Entry> kept;
    for (const auto& [k, v] : record.entries()) {
      if (std::find(names.begin(), names.end(), k.as_string()) != names.end()) continue;
      kept.emplace_back(k, inner(k.as_string(), v));
    }
    return formwork::rego::Value::object(std::move(kept));
  };
  const auto same = [](std::string_view, const formwork::rego::Value& v) { return v; };
  return strip(whole, [&](std::string_view name, const formwork::rego::Value& v) {
    if (name != "resources") return v;
    std::vector<formwork::rego::Entry> resources;
    for (const auto& [id, record] : v.entries()) resources.emplace_back(id, strip(record, same));
    return formwork::rego::Value::object(std::move(resources));
  });
}

// A shape writes an optional member exactly when one of its texts names it, and the value it
// gives is the whole document without the others.
TEST(ConversionInputValue, ShapesLeaveOutTheOptionalMembersNoTextNames) {
  struct Case {
    std::vector<std::string_view> texts;
    std::vector<std::string_view> written;  // the optional members written
  };
  const Case cases[] = {
      {{}, {}},
      {{"package p\nx := input.isCdk"}, {"isCdk"}},
      {{"some r in input.resources\nr.incomingRefs", "object.get(input, \"cycles\", [])"}, {"incomingRefs", "cycles"}},
      {{std::begin(re::OPTIONAL_INPUT_MEMBERS), std::end(re::OPTIONAL_INPUT_MEMBERS)},
       {std::begin(re::OPTIONAL_INPUT_MEMBERS), std::end(re::OPTIONAL_INPUT_MEMBERS)}},
  };
  for (const auto& c : cases) {
    const re::InputShape shape = re::InputShape::named_in(c.texts);
    std::vector<std::string_view> left_out;
    for (std::string_view name : re::OPTIONAL_INPUT_MEMBERS) {
      const bool named = std::find(c.written.begin(), c.written.end(), name) != c.written.end();
      EXPECT_EQ(shape.writes(name), named) << name;
      if (!named) left_out.push_back(name);
    }
    EXPECT_EQ(shape.left_out(), left_out.size());
    EXPECT_TRUE(shape.writes("resources"));
    EXPECT_TRUE(shape.writes("properties"));
    for (const auto& f : kInputFormCases) {
      SCOPED_TRACE(f.name);
      const auto model = model_of(f.text);
      ASSERT_NE(model, nullptr);
      auto whole = re::semantic_model_to_input_value(*model);
      auto shaped = re::semantic_model_to_input_value(*model, shape);
      ASSERT_TRUE(whole && shaped);
      EXPECT_EQ(formwork::rego::to_string(*shaped), formwork::rego::to_string(without_members(*whole, left_out)));
    }
  }
}

// The exclusions between conditions are one question per pair: a document that leaves them
// out (no module names them) asks none of those, so its questions grow with the conditions.
TEST(ConversionInputValue, ConditionPairsAreAskedOnlyForADocumentWithTheirExclusions) {
  const auto questions = [](std::size_t n, const re::InputShape& shape) {
    std::string text = "{\"Parameters\": {\"P\": {\"Type\": \"String\"}}, \"Conditions\": {";
    for (std::size_t i = 0; i < n; ++i)
      text += (i ? ",\"C" : "\"C") + std::to_string(i) + "\": {\"Fn::Or\": [{\"Fn::Equals\": [{\"Ref\": \"P\"}, \"a" +
              std::to_string(i) + "\"]}, {\"Fn::Equals\": [{\"Ref\": \"P\"}, \"b" + std::to_string(i) + "\"]}]}";
    text += "}, \"Resources\": {\"R\": {\"Type\": \"AWS::SNS::Topic\", \"Condition\": \"C0\"}}}";
    const auto model = model_of(text);
    EXPECT_NE(model, nullptr);
    if (model == nullptr) return std::uint64_t{0};
    const std::uint64_t before = model->condition_model().sat_counters().questions;
    EXPECT_TRUE(re::semantic_model_to_input_value(*model, shape));
    return model->condition_model().sat_counters().questions - before;
  };
  const re::InputShape without = re::InputShape::named_in({});
  EXPECT_LE(questions(200, without), 5 * questions(50, without) + 20);
  // With the exclusions written, every pair is asked about.
  EXPECT_GE(questions(50, re::InputShape::whole()), 50u * 49u / 2u);
}

std::vector<fs::path> input_corpus_files() {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Calls `check` with the model of each sample template that builds one (more than half must),
// under a trace naming the file.
void for_each_corpus_model(const std::vector<fs::path>& files, const std::function<void(const ve::ModelHandle&)>& check) {
  std::size_t compared = 0;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto model = tmm::SemanticModel::parse(text.str(), {});
    if (!model) continue;
    SCOPED_TRACE(file.string());
    check(*model);
    ++compared;
  }
  EXPECT_GT(compared, files.size() / 2);
}

TEST(ConversionInputValue, MatchesTheConvertedDocumentOnTheCorpus) {
  const auto files = input_corpus_files();
  if (files.empty()) GTEST_SKIP() << "no sample templates beside the checkout";
  for_each_corpus_model(files, [](const ve::ModelHandle& model) { EXPECT_EQ(input_forms_differ(*model), ""); });
}

// The built-in engine writes only the optional input members its policies name; an engine that
// also holds a caller module writes the whole document. Both report the same built-in findings
// on every sample template: no built-in policy reads a member it does not name.
TEST(ConversionInputValue, BuiltInFindingsDoNotDependOnTheMembersLeftOut) {
  const auto files = input_corpus_files();
  if (files.empty()) GTEST_SKIP() << "no sample templates beside the checkout";
  auto trimmed = re::RegoEngine::new_with_schema_validator({}, validator());
  auto whole = re::RegoEngine::new_with_schema_validator(
      caller_config({{"inert.rego", "package inert\nimport rego.v1\nviolation contains 1 if false\n"}}), validator());
  ASSERT_TRUE(trimmed.ok() && whole.ok());
  ASSERT_GT(trimmed.value()->input_shape().left_out(), 0U);
  ASSERT_EQ(whole.value()->input_shape().left_out(), 0U);
  for_each_corpus_model(files, [&](const ve::ModelHandle& model) {
    const ve::ValidateConfig config;
    auto from_trimmed = trimmed.value()->evaluate_rules(model, config);
    auto from_whole = whole.value()->evaluate_rules(model, config);
    ASSERT_TRUE(from_trimmed.ok() && from_whole.ok());
    EXPECT_EQ(from_trimmed.value(), from_whole.value());
  });
}

}  // namespace

// The artifact walks over pipeline stages that the native checks and the Rego builtins share.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/pipeline_artifacts.hpp"

namespace {

namespace pa = formwork::template_model::pipeline_artifacts;
using formwork::Json;
using Lines = std::vector<std::string>;

// The fixture mixes one reportable input, one duplicate output and several shapes that give no
// finding. 'Later' is defined in a stage after the one that reads it, while 'Own' is both read and
// written by one action and passes. 'Nowhere' in the first stage, the stage whose Actions is a
// string, the input without a Name and the bare string "x" give no finding either.
const Json& stages() {
  static const Json value = Json::parse(R"([
    {"Name": "Source", "Actions": [
      {"Name": "Fetch", "InputArtifacts": [{"Name": "Nowhere"}], "OutputArtifacts": [{"Name": "Src"}]}]},
    {"Name": "Skipped", "Actions": "none"},
    {"Name": "Build", "Actions": [
      {"Name": "A", "InputArtifacts": [{"Name": "Src"}, {"Name": "Later"}, {"Id": 1}], "OutputArtifacts": [{"Name": "Out"}]},
      {"InputArtifacts": [{"Name": "Own"}], "OutputArtifacts": [{"Name": "Own"}, {"Name": "Src"}, "x"]}]},
    {"Name": "Deploy", "Actions": [{"Name": "B", "OutputArtifacts": [{"Name": "Later"}]}]}
  ])");
  return value;
}

TEST(PipelineArtifacts, NameIssuesInBothForms) {
  const std::string input =
      "InputArtifact 'Later' in stage 'Build' action 'A' does not reference a previously defined OutputArtifact";
  EXPECT_EQ(pa::artifact_name_issues(stages(), pa::DuplicateMessage::NameOnly),
            (Lines{input, "Duplicate OutputArtifact name 'Src'"}));
  // The unnamed action is the one that writes 'Src' a second time, so the longer form has to fall
  // back to 'unknown'. The message form changes the duplicate text and leaves the input text as it
  // is.
  EXPECT_EQ(pa::artifact_name_issues(stages(), pa::DuplicateMessage::WithStageAndAction),
            (Lines{input, "Duplicate OutputArtifact name 'Src' in stage 'Build' action 'unknown'"}));
  for (const char* shape : {"{}", "null", R"("Stages")", "[1, [], {}]"})
    EXPECT_TRUE(pa::artifact_name_issues(Json::parse(shape), pa::DuplicateMessage::NameOnly).empty()) << shape;
}

TEST(PipelineArtifacts, CountIssuesUseTheBoundsOfTheActionType) {
  const Json value = Json::parse(R"([
    {"Name": "S", "Actions": [
      {"Name": "Src", "ActionTypeId": {"Owner": "AWS", "Category": "Source", "Provider": "S3"}},
      {"Name": "NoProvider", "ActionTypeId": {"Owner": "AWS", "Category": "Source"}},
      {"Name": "Unbounded", "ActionTypeId": {"Owner": "X", "Category": "Y", "Provider": "Z"}},
      {"ActionTypeId": {"Owner": "AWS", "Category": "Source", "Provider": "S3"},
       "OutputArtifacts": {"Fn::If": ["C", [1, 2], {"Fn::If": ["D", [1], [1, 2, 3]]}]}}]}
  ])");
  int lookups = 0;
  const pa::BoundsLookup bounds = [&lookups](std::string_view key) -> std::optional<pa::ArtifactBounds> {
    ++lookups;
    if (key == "AWS/Source/S3") return pa::ArtifactBounds{0, 0, 1, 1};
    return std::nullopt;
  };
  // The bounds ask for exactly one output. The first action has none and falls below 1, while the
  // nested Fn::If can yield 2, 1 or 3, of which 1 fits and 2 and 3 are reported apart.
  const Lines expected = {
      "Action 'Src' (AWS/Source/S3) has 0 output artifacts, expected at least 1",
      "Action 'unknown' (AWS/Source/S3) has 2 output artifacts, expected at most 1",
      "Action 'unknown' (AWS/Source/S3) has 3 output artifacts, expected at most 1",
  };
  EXPECT_EQ(pa::artifact_count_issues(value, bounds), expected);
  // The action without a provider is never looked up.
  EXPECT_EQ(lookups, 3);
}

// Conditions nested far deeper than any template nests them are walked without recursion.
TEST(PipelineArtifacts, DeeplyNestedConditionsAreWalkedIteratively) {
  constexpr int depth = 20000;
  // Each layer adds a one-item branch around the two-item core, so 20000 layers still give just
  // the two counts 1 and 2. Moving the list into its parent avoids copying the growing tree on
  // each turn.
  Json list = Json::array({1, 2});
  for (int i = 0; i < depth; ++i) {
    Json branches = Json::array();
    branches.push_back("C");
    branches.push_back(Json::array({1}));
    branches.push_back(std::move(list));
    Json node = Json::object();
    node["Fn::If"] = std::move(branches);
    list = std::move(node);
  }
  EXPECT_EQ(pa::artifact_count_scenarios(&list), (std::set<std::uint64_t>{1, 2}));
  // Unwind the nesting by hand so that destroying it does not recurse either.
  while (list.is_object()) {
    // The child is taken out before its parent is overwritten, so one level goes at a time.
    Json next = std::move(list["Fn::If"][2]);
    list = std::move(next);
  }
}

}  // namespace

// Parse defects: splitting a template path into resource and property path,
// the consuming setters, fatality, and how a parse error displays.
#include "formwork/diagnostics/parse_defect.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace formwork::template_model {
namespace {

// A template path and the two fields derived from it. An absent value means the field must stay
// unset, which differs from being set to an empty text.
struct PathCase {
  const char* path;
  std::optional<std::string> resource;
  std::optional<std::string> property_path;
};

// Each path runs as a test of its own, so one failing path does not hide the others.
class DefectPathSplit : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefectPathSplit, DerivesResourceAndPropertyPath) {
  const auto& c = GetParam();
  // Has no relation to the path; it must arrive in the defect unchanged whichever way the path is
  // split.
  SourceSpan span{3, 5, 3, 12};
  auto d = make_parse_defect_at("F0000", "dup", span, c.path);
  EXPECT_EQ(d.rule_id, "F0000");
  EXPECT_EQ(d.message, "dup");
  EXPECT_EQ(d.span, span);
  EXPECT_EQ(d.phase, DefectPhase::Parse);
  // The comparison tells unset from empty: "Resources//DeletionPolicy" has an empty second segment
  // and gives a resource that is set to "".
  EXPECT_EQ(d.resource, c.resource) << "path '" << c.path << "'";
  EXPECT_EQ(d.property_path, c.property_path) << "path '" << c.path << "'";
}

// The trailing slash matters: "Resources/Bucket/Properties/" has four segments, the last one
// empty, so it is split and joins to "Properties.", while the same path without the slash has
// three and is kept whole. "/Resources" has two segments, but the first is empty and not
// "Resources", so it is kept whole too.
INSTANTIATE_TEST_SUITE_P(
    Paths, DefectPathSplit,
    ::testing::Values(
        // The template root and a lone section name name nothing.
        PathCase{"", std::nullopt, std::nullopt}, PathCase{"Resources", std::nullopt, std::nullopt},
        PathCase{"Parameters", std::nullopt, std::nullopt},
        // Inside a resource: Properties and Metadata need a member below them.
        PathCase{"Resources/Bucket/Properties/Tags/0/Key", "Bucket", "Properties.Tags.0.Key"},
        PathCase{"Resources/Fn/Metadata/Key", "Fn", "Metadata.Key"},
        PathCase{"Resources/Fn/Metadata", std::nullopt, "Resources/Fn/Metadata"},
        PathCase{"Resources/Bucket/Properties", std::nullopt, "Resources/Bucket/Properties"},
        PathCase{"Resources/Bucket", std::nullopt, "Resources/Bucket"},
        // The resource attributes count from three segments on.
        PathCase{"Resources/Bucket/DeletionPolicy", "Bucket", "DeletionPolicy"},
        PathCase{"Resources/Bucket/UpdateReplacePolicy", "Bucket", "UpdateReplacePolicy"},
        PathCase{"Resources/Asg/UpdatePolicy/AutoScalingRollingUpdate/MinInstancesInService", "Asg",
                 "UpdatePolicy.AutoScalingRollingUpdate.MinInstancesInService"},
        PathCase{"Resources/Asg/CreationPolicy/ResourceSignal", "Asg",
                 "CreationPolicy.ResourceSignal"},
        // Other resource members and other sections keep the whole path.
        PathCase{"Resources/Bucket/Type", std::nullopt, "Resources/Bucket/Type"},
        PathCase{"Resources/Bucket/properties/Name", std::nullopt,
                 "Resources/Bucket/properties/Name"},
        PathCase{"Outputs/BucketName/Value", std::nullopt, "Outputs/BucketName/Value"},
        PathCase{"Conditions/IsProd/Fn::Equals/0", std::nullopt, "Conditions/IsProd/Fn::Equals/0"},
        // A key holding "." stays inside the joined path.
        PathCase{"Resources/Role/Properties/a.b/c", "Role", "Properties.a.b.c"},
        // Empty segments count as segments.
        PathCase{"/Resources", std::nullopt, "/Resources"},
        PathCase{"Resources/Bucket/Properties/", "Bucket", "Properties."},
        PathCase{"Resources//DeletionPolicy", "", "DeletionPolicy"}));

TEST(ParseDefectTest, ConsumingSettersIgnoreEmptyText) {
  auto d = make_parse_defect_at("W1100", "merge", SourceSpan::none(),
                                "Resources/Bucket/Properties/Tags");
  // The setters can only be called on an rvalue, hence the move. They return a new object by
  // value, so assigning the result back to the same variable is well defined.
  d = std::move(d).with_resource("").with_property_path("");
  EXPECT_EQ(d.resource, "Bucket");
  EXPECT_EQ(d.property_path, "Properties.Tags");
  // The same calls with non-empty texts do replace fields that are already set.
  d = std::move(d).with_resource("Queue").with_property_path("Properties.Name");
  EXPECT_EQ(d.resource, "Queue");
  EXPECT_EQ(d.property_path, "Properties.Name");

  // On a defect without them, an empty text leaves the fields unset.
  auto root = make_parse_defect_at("F0001", "missing", SourceSpan::none(), "");
  // Unset must not turn into an empty text here, since the two compare as different.
  root = std::move(root).with_resource("").with_property_path("");
  EXPECT_FALSE(root.resource.has_value());
  EXPECT_FALSE(root.property_path.has_value());
}

// Only the first character counts, so "F" alone is fatal and "f0000" is not. The empty id checks
// that the character is not read when there is none.
TEST(ParseDefectTest, FatalOnlyForCapitalF) {
  struct Case {
    const char* rule;
    bool fatal;
  };
  for (const auto& c : {Case{"F0000", true}, Case{"F", true}, Case{"W1100", false},
                        Case{"E0001", false}, Case{"f0000", false}, Case{"", false}}) {
    // The other fields keep their defaults because fatality depends on the rule id alone.
    ParseDefect d;
    d.rule_id = c.rule;
    EXPECT_EQ(d.is_fatal(), c.fatal) << "rule '" << c.rule << "'";
  }
}

// One known coordinate without the other is dropped, as "3: unexpected token" would leave open
// whether 3 is a line or a column.
TEST(ParseErrorTest, DisplaysPositionOnlyWhenLineAndColumnAreKnown) {
  struct Case {
    std::optional<std::uint32_t> line;
    std::optional<std::uint32_t> column;
    const char* shown;
  };
  // Zero and the largest 32-bit value are shown like other numbers. The latter equals
  // SourceSpan::NONE, but in a parse error an unknown position is an absent value, not a reserved
  // number.
  for (const auto& c :
       {Case{3, 7, "3:7: unexpected token"}, Case{3, std::nullopt, "unexpected token"},
        Case{std::nullopt, 7, "unexpected token"},
        Case{std::nullopt, std::nullopt, "unexpected token"}, Case{0, 0, "0:0: unexpected token"},
        Case{4294967295u, 1, "4294967295:1: unexpected token"}}) {
    ParseError e{"unexpected token", c.line, c.column};
    EXPECT_EQ(e.display(), c.shown);
  }
}

}  // namespace
}  // namespace formwork::template_model

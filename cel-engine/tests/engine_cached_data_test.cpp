// The reference data of the native rules: the fix text, the embedded load, and the failure
// of each loading step over small replacement documents.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string_view>

#include "formwork/common/fault.hpp"

#include "formwork/cel_engine/cached_data.hpp"
#include "native_rule_support.hpp"

namespace {

namespace ce = formwork::cel_engine;

// The wording changes with the count: two choices are joined by "or" alone, while three also take
// commas, including one before "or". An empty list is an error, not an empty sentence.
TEST(SupportedChoiceFix, RendersZeroToThreeChoices) {
  struct Case {
    std::vector<std::string> choices;
    std::string expected;  // the fix, or the error text when there are no choices
  };
  const Case cases[] = {
      {{}, "Embedded Fargate supported log drivers must not be empty"},
      {{"x"}, "Use 'x'"},
      {{"x", "y"}, "Use 'x' or 'y'"},
      {{"x", "y", "z"}, "Use 'x', 'y', or 'z'"},
  };
  for (const auto& c : cases) {
    auto r = ce::render_supported_choice_fix(c.choices);
    // Takes whichever text the result holds, so one column of the table serves both outcomes. The
    // next check is still needed to tell a fix from an error with the same text.
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.expected) << c.choices.size() << " choices";
    EXPECT_EQ(r.ok(), !c.choices.empty());
  }
}

TEST(CachedDataLoad, EmbeddedDataBeforeTheEngineCompletesIt) {
  auto loaded = ce::CachedData::load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const auto& d = loaded.value();
  EXPECT_EQ(d.fargate_log_driver_fix, "Use 'awslogs', 'splunk', or 'awsfirelens'");
  EXPECT_EQ(d.enum_data.size(), 20U);
  EXPECT_TRUE(d.enum_data.contains("data/aws_rds_dbinstance_db_instance_class"));
  // The pointer must be set although the map behind it is empty. The first operand guards the
  // dereference in the second.
  EXPECT_TRUE(d.schema_metadata && d.schema_metadata->empty());
  auto base = formwork::data_source::shared_base_getatt_data();
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(d.getatt_data, base.value());
  // A null pattern has to end the test here, because the next two lines dereference it.
  ASSERT_TRUE(d.previous_generation_instance_regex);
  EXPECT_TRUE(re2::RE2::PartialMatch("m1.large", *d.previous_generation_instance_regex));
  EXPECT_FALSE(re2::RE2::PartialMatch("m5.large", *d.previous_generation_instance_regex));
}

// The embedded sources with one small enumeration document in place of the twenty.
ce::CachedDataSources small_sources() {
  // Starts from the full embedded set, so a test replaces just the document it is about and the
  // other loading steps still succeed.
  auto s = ce::CachedDataSources::embedded();
  s.enum_data = {{"data/one_enum", R"({"one_enum":{"us-east-1":{"enum":["a"]}}})"}};
  return s;
}

TEST(CachedDataLoad, SmallDocumentsLoadAndSetsDropRepeats) {
  auto s = small_sources();
  s.known_resource_types = R"({"known_resource_types":["AWS::X::Y","AWS::X::Y"]})";
  auto r = ce::CachedData::load_from(s);
  ASSERT_TRUE(r.ok()) << r.error();
  // The document lists the same type twice, and one entry remains.
  EXPECT_EQ(r->known_resource_types.size(), 1U);
  EXPECT_EQ(r->enum_data.size(), 1U);
}

// Several cases break two steps at once, and the message shows which one ran first. Together they
// fix this order: known types and GetAtt data before stateful types, and both stateful types and
// rule data before the rule tables.
TEST(CachedDataLoad, FirstFailingStepWins) {
  using Edit = std::function<void(ce::CachedDataSources&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string expected;  // the whole message, or its beginning when it ends in "…"
  };
  // Three lists are empty here: classic protocols, Fargate drivers and v2 protocols. The expected
  // message names the Fargate list, although the classic list comes first in the text, so the
  // order of the checks does not follow the order of the members.
  const std::string_view kEmptyRuleData =
      R"({"classic_load_balancer_certificate_protocols":[],"fargate_supported_log_drivers":[],
          "lambda_image_excluded_properties":["Handler"],"lambda_reserved_environment_keys":["AWS_REGION"],
          "load_balancer_v2_certificate_protocols":[]})";
  const Case cases[] = {
      {"known types empty, stateful broken",
       [](auto& s) {
         s.known_resource_types = R"({"known_resource_types":[]})";
         s.stateful_resource_types = "{";
       },
       "Embedded known_resource_types data must not be empty"},
      {"known types unreadable",
       [](auto& s) { s.known_resource_types = "[1]"; },
       "Failed to parse embedded known_resource_types data: …"},
      {"GetAtt data unavailable",
       [](auto& s) {
         // This source is a callable, not a text, so the failure is injected by replacing the
         // function. Its error must come through unchanged, without a "Failed to parse" prefix.
         s.getatt_data = [] { return formwork::Result<std::shared_ptr<const formwork::data_source::GetattData>, std::string>(
                                  formwork::make_err(std::string("Embedded getatt_attributes must not be empty"))); };
         s.stateful_resource_types = "{";
       },
       "Embedded getatt_attributes must not be empty"},
      {"stateful broken, rule tables broken",
       [](auto& s) {
         s.stateful_resource_types = R"({"stateful_resource_types":[]})";
         s.rule_tables = "{}";
       },
       "Embedded stateful_resource_types data must not be empty"},
      {"port out of range",
       [](auto& s) { s.sensitive_ports = R"({"sensitive_ports":[70000]})"; },
       "Failed to parse embedded sensitive_ports data: …"},
      {"Fargate list empty before the classic protocols",
       [&](auto& s) { s.rule_data = kEmptyRuleData; },
       "Embedded Fargate supported log drivers must not be empty"},
      {"classic protocols empty before v2",
       [](auto& s) {
         // With the Fargate list filled, the classic and v2 lists are both still empty, and the
         // classic one must be reported.
         s.rule_data = R"({"classic_load_balancer_certificate_protocols":[],"fargate_supported_log_drivers":["awslogs"],
              "lambda_image_excluded_properties":["Handler"],"lambda_reserved_environment_keys":["AWS_REGION"],
              "load_balancer_v2_certificate_protocols":[]})";
       },
       "Embedded classic load balancer certificate protocols must not be empty"},
      {"reserved keys empty",
       [](auto& s) {
         s.rule_data = R"({"classic_load_balancer_certificate_protocols":["HTTPS"],"fargate_supported_log_drivers":["awslogs"],
              "lambda_image_excluded_properties":["Handler"],"lambda_reserved_environment_keys":[],
              "load_balancer_v2_certificate_protocols":["HTTPS"]})";
       },
       "Embedded Lambda reserved environment keys must not be empty"},
      {"rule data unreadable, rule tables broken",
       [](auto& s) {
         s.rule_data = "[";
         s.rule_tables = "{}";
       },
       "Failed to parse embedded rule data: …"},
      {"rule tables unreadable",
       [](auto& s) { s.rule_tables = "{}"; },
       "Failed to parse embedded rule tables: …"},
      {"pattern does not compile",
       [](auto& s) {
         // The static string outlives this lambda, which matters because the load reads the
         // sources after the edit has returned. It is built once, from the rule tables of the
         // first call.
         static const std::string text = [&] {
           auto doc = formwork::Json::parse(s.rule_tables);
           // The group is opened but not closed, so the tables stay readable JSON and the failure
           // can come only from compiling the pattern.
           doc["rule_tables"]["previous_generation_instance_pattern"] = "([a-z]";
           return doc.dump();
         }();
         s.rule_tables = text;
       },
       "Invalid previous_generation_instance_pattern '([a-z]': …"},
  };
  for (const auto& c : cases) {
    // Fresh sources for each case keep one edit from leaking into the next.
    auto s = small_sources();
    c.edit(s);
    auto r = ce::CachedData::load_from(s);
    ASSERT_FALSE(r.ok()) << c.what;
    const std::string_view ellipsis = "…";
    // The ellipsis is a marker in the table, not part of the message. It takes several bytes, so
    // its size() is cut off, not one character.
    if (std::string_view(c.expected).ends_with(ellipsis)) {
      const auto prefix = c.expected.substr(0, c.expected.size() - ellipsis.size());
      EXPECT_TRUE(r.error().starts_with(prefix)) << c.what << ": " << r.error();
      // A bare prefix would also pass the check above, so this one demands that some detail
      // follows it.
      EXPECT_GT(r.error().size(), prefix.size()) << c.what << ": the reader's message is missing";
    } else {
      EXPECT_EQ(r.error(), c.expected) << c.what;
    }
  }
}

// An enumeration document is read when a rule first asks for it, so a damaged one does not
// stop the load: asking for it faults with the reader's message, every time.
TEST(CachedDataLoad, DamagedEnumDocumentFaultsWhenAskedFor) {
  struct Case {
    const char* name;
    const char* text;
    std::string expected;  // the whole message, or its beginning when it ends in "…"
  };
  // The rows go from the outside in: the wrong top-level type, an object without members, a member
  // whose own object is empty, and text that ends too early. Only the last gets its detail from
  // the JSON reader.
  const Case cases[] = {
      {"data/arr", "[]", "Embedded enum data 'data/arr' must be an object"},
      {"data/none", "{}", "Embedded enum data 'data/none' must not be empty"},
      {"data/hollow", R"({"hollow":{}})", "Embedded enum data 'data/hollow' must contain a nonempty data object"},
      {"data/cut", R"({"cut":)", "Failed to parse embedded enum data 'data/cut': …"},
  };
  for (const auto& c : cases) {
    auto s = small_sources();
    s.enum_data = {{c.name, c.text}};
    auto r = ce::CachedData::load_from(s);
    // Loading must succeed even with the damaged text, since the document has not been parsed yet.
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    const auto it = r->enum_data.find(c.name);
    ASSERT_NE(it, r->enum_data.end()) << c.name;
    // The second round shows that a failed read is not remembered as an empty or usable document.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // Declared inside the loop, so it is empty at the start of each attempt. If nothing is
      // thrown it stays empty and the comparison below fails.
      std::string fault;
      try {
        (void)it->second.get();
      } catch (const formwork::InternalFault& f) {
        fault = f.what();
      }
      const std::string_view ellipsis = "…";
      if (std::string_view(c.expected).ends_with(ellipsis)) {
        const auto prefix = c.expected.substr(0, c.expected.size() - ellipsis.size());
        EXPECT_TRUE(fault.starts_with(prefix)) << c.name << ": " << fault;
        EXPECT_GT(fault.size(), prefix.size()) << c.name << ": the reader's message is missing";
      } else {
        EXPECT_EQ(fault, c.expected) << c.name;
      }
    }
  }
}

// The IAM action table is read when a rule first asks for it, so damaged data does not stop
// the load: the first read faults with the reader's message, and so does every later one.
TEST(CachedDataLoad, DamagedIamTableFaultsWhenRead) {
  struct Case {
    const char* what;
    const char* text;
    std::string expected;
  };
  // The first row pairs a good pattern with an empty one, so each pattern has to be checked, not
  // just the first. The last row gives only the beginning of its message, which is why the
  // comparison below is a prefix test for all rows.
  const Case cases[] = {
      {"IAM pattern empty", R"({"iam_action_resource_patterns":{"s3:getobject":["arn:*",""]}})",
       "Embedded IAM action 's3:getobject' contains an empty resource pattern"},
      {"IAM pattern list empty", R"({"iam_action_resource_patterns":{"s3:getobject":[]}})",
       "Embedded IAM action 's3:getobject' must have at least one resource pattern"},
      {"IAM action name empty", R"({"iam_action_resource_patterns":{"":["arn:*"]}})",
       "Embedded IAM action name must not be empty"},
      {"IAM map empty", R"({"iam_action_resource_patterns":{}})",
       "Embedded iam_action_resource_patterns data must not be empty"},
      {"IAM unreadable", "{", "Failed to parse embedded iam_action_resource_patterns data: "},
  };
  for (const auto& c : cases) {
    auto s = small_sources();
    s.iam_action_resource_patterns = c.text;
    auto r = ce::CachedData::load_from(s);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    // Checked before size() is called, because that call is what triggers the read.
    EXPECT_TRUE(r->iam_action_resource_patterns.is_pending()) << c.what;
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string fault;
      try {
        (void)r->iam_action_resource_patterns.size();
      } catch (const formwork::InternalFault& f) {
        fault = f.what();
      }
      EXPECT_TRUE(fault.starts_with(c.expected)) << c.what << ": " << fault;
    }
  }
}

// The IAM table is made once for every copy of the data, on the first read.
TEST(CachedDataLoad, IamTableIsReadOnFirstUse) {
  auto r = ce::CachedData::load_from(ce::CachedDataSources::embedded());
  ASSERT_TRUE(r.ok()) << r.error();
  // The copy is taken while the table is still unread. Sharing a finished table would be easier;
  // here the pending state itself has to be shared.
  const ce::CachedData copy = *r;
  EXPECT_TRUE(r->iam_action_resource_patterns.is_pending());
  EXPECT_TRUE(copy.iam_action_resource_patterns.is_pending());
  // The lookup through r is what makes the table. The copy is not touched until the next line,
  // which must already see it as read.
  EXPECT_NE(r->iam_action_resource_patterns.find("s3:getobject"), r->iam_action_resource_patterns.end());
  EXPECT_FALSE(copy.iam_action_resource_patterns.is_pending());
  // Equal addresses prove that there is one table, where equal contents would also allow two.
  EXPECT_EQ(&copy.iam_action_resource_patterns.map(), &r->iam_action_resource_patterns.map());
}

// Loading reads none of the twenty enumeration documents; asking for one reads that one,
// once, for every copy of the data.
TEST(CachedDataLoad, EnumDocumentsAreReadOnFirstUse) {
  auto r = ce::CachedData::load_from(ce::CachedDataSources::embedded());
  ASSERT_TRUE(r.ok()) << r.error();
  // Counts through is_read() and does not call get(), which would itself read the document and
  // spoil the count.
  auto read_count = [](const ce::CachedData& d) {
    std::size_t n = 0;
    for (const auto& [name, document] : d.enum_data) n += document.is_read() ? 1 : 0;
    return n;
  };
  EXPECT_EQ(r->enum_data.size(), 20U);
  EXPECT_EQ(read_count(*r), 0U);
  // Copied before the first read, so the later count of 1 in the copy can come only from state
  // shared with r.
  const ce::CachedData copy = *r;
  const auto it = r->enum_data.find("data/aws_rds_dbinstance_db_instance_class");
  ASSERT_NE(it, r->enum_data.end());
  EXPECT_TRUE(it->second.get().is_object());
  // One of twenty: asking for this document must leave the other nineteen unread.
  EXPECT_EQ(read_count(*r), 1U);
  EXPECT_EQ(read_count(copy), 1U);
  EXPECT_EQ(&copy.enum_data.find("data/aws_rds_dbinstance_db_instance_class")->second.get(), &it->second.get());
}

TEST(CachedDataLoad, AllowedValuesAreWorkedOutOncePerRegionAndShared) {
  // One member mapping each region to its values, as the region-keyed documents are written.
  const ce::EnumDocument document(formwork::Json::parse(R"({"InstanceType": {
      "us-east-1": {"enum": ["a", "b"]}, "eu-west-1": {"enum": ["b", "c"]}}})"));
  // Made before any region is asked for, so the copy cannot have received finished sets along with
  // the document.
  const ce::EnumDocument copy = document;
  using Set = std::set<std::string_view>;
  struct Case {
    std::optional<std::string_view> region;
    // No value means that the document has nothing for the region, which differs from an empty set
    // of allowed values.
    std::optional<Set> expected;
  };
  // Without a region the result is the union over all regions: {a, b} and {b, c} give {a, b, c},
  // with the shared b kept once.
  const Case cases[] = {
      {"us-east-1", Set{"a", "b"}},
      {"eu-west-1", Set{"b", "c"}},
      {std::nullopt, Set{"a", "b", "c"}},
      {"ap-south-2", std::nullopt},  // a known region the document does not list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.region.value_or("any region"));
    // Bound by reference because the address is compared below; a local copy would have an address
    // of its own and the check would fail.
    const auto& first = document.flat_allowed_values(c.region);
    EXPECT_EQ(first, c.expected);
    // Asked again, through either copy, the same kept set answers.
    EXPECT_EQ(&copy.flat_allowed_values(c.region), &first);
  }
}

}  // namespace

/*
 * Checks that the embedded documents decode to the JSON that their readers rely on, and that
 * decoding happens once per document. all_documents joins a fixed table with the enumeration list,
 * and the first test walks the result. Tests that need an undecoded, damaged or wrongly sized
 * document copy a real frame with copy_frame and wrap it with make_test_document, so the shared
 * built-in documents stay intact. fault_of turns a failed decode into text that can be compared
 * between uses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"
#include "formwork/data_source/data_files.hpp"
#include "formwork/data_source/embedded_data.hpp"
#include "test_documents.hpp"

namespace formwork::data_source {
namespace {

using embedded::GENERATED_RULES_BYTES;
using testing::copy_frame;
using testing::make_test_document;

// An empty members list leaves the length, object and non-empty checks as the whole test of that
// document.
struct DocumentCase {
  const EmbeddedDocument* doc;
  std::vector<std::string> members;  // top-level members every reader relies on
};

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char may hold.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::vector<DocumentCase> all_documents() {
  using namespace embedded;  // NOLINT
  std::vector<DocumentCase> cases = {
      {&REF_TYPES_BYTES, {"ref_returns", "format_compatible_types"}},
      {&REGION_RESOURCE_TYPES_BYTES, {"region_resource_types"}},
      {&RESOURCE_LIFECYCLE_BYTES, {"resource_lifecycle"}},
      {&LAMBDA_RUNTIMES_BYTES, {"lambda_runtimes"}},
      {&GETATT_ATTRIBUTES_BYTES, {"getatt_attributes", "getatt_attribute_types"}},
      {&SCHEMA_METADATA_BYTES, {"schema_metadata"}},
      {&GETATT_RETURN_TYPE_OVERRIDES_BYTES, {"_comment", "getatt_return_type_overrides"}},
      {&RULE_TABLES_BYTES, {"rule_tables"}},
      {&RULE_DATA_BYTES,
       {"classic_load_balancer_certificate_protocols", "fargate_supported_log_drivers",
        "lambda_image_excluded_properties", "lambda_reserved_environment_keys",
        "load_balancer_v2_certificate_protocols"}},
      {&SENSITIVE_PORTS_BYTES, {"sensitive_ports"}},
      {&KNOWN_RESOURCE_TYPES_BYTES, {"known_resource_types"}},
      {&STATEFUL_RESOURCE_TYPES_BYTES, {"stateful_resource_types"}},
      {&DEPRECATED_RESOURCE_TYPES_BYTES, {"deprecated_resource_types"}},
      {&PRIMARY_IDENTIFIERS_BYTES, {"primary_identifiers"}},
      {&SECRETSMANAGER_ARN_FIELDS_BYTES, {"secretsmanager_arn_fields"}},
      {&IAM_ACTION_RESOURCE_PATTERNS_BYTES, {"iam_action_resource_patterns"}},
      {&RETENTION_PERIOD_REQUIREMENTS_BYTES, {"retention_period_requirements"}},
      {&CODEPIPELINE_ACTION_ARTIFACT_COUNTS_BYTES, {"codepipeline_action_artifact_counts"}},
      {&GENERATED_RULES_BYTES, {"rules"}},
      {&AWS_CLI_OPERATION_CATALOG_BYTES, {"adapters", "format_version", "source"}},
      {&COMPILED_SCHEMAS_BYTES, {}},
      {&EXTENSIONS_BYTES, {}},
      {&REGION_ENUMS_BYTES, {}},
  };
  // Enumeration documents keep their data under their own name in lower case, so one named FOO_BAR
  // must have a member foo_bar.
  for (const NamedDocument& e : CEL_ENUM_DATA_FILES) {
    cases.push_back({e.document, {lower(e.document->name())}});
  }
  return cases;
}

TEST(EmbeddedDocuments, EveryDocumentDecodesToItsRecordedLengthAsAnObjectWithItsMembers) {
  const auto cases = all_documents();
  // The fixed table has 23 entries, so 43 requires 20 enumeration documents. Adding or removing a
  // document means changing this number too.
  ASSERT_EQ(cases.size(), 43U);
  std::set<std::string_view> names;
  std::size_t total = 0;
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(std::string(c.doc->name()));
    // Without this check a document listed twice could hide the absence of another, as the count
    // would still be 43.
    EXPECT_TRUE(names.insert(c.doc->name()).second) << "listed twice";
    const std::string_view text = c.doc->bytes();
    EXPECT_EQ(text.size(), c.doc->recorded_length());
    total += text.size();
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // assertion below reports it under the document's name.
    const Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_FALSE(parsed.empty());
    for (const std::string& member : c.members) EXPECT_TRUE(parsed.contains(member)) << member;
  }
  // The limit is on the decoded size of all documents together, 40,000,000 bytes, not on their
  // compressed frames.
  EXPECT_LT(total, 40U * 1000U * 1000U);
}

TEST(EmbeddedDocuments, EnumerationDocumentsHoldANonEmptyDataObject) {
  for (const NamedDocument& e : CEL_ENUM_DATA_FILES) {
    SCOPED_TRACE(std::string(e.name));
    const Json parsed = Json::parse(e.document->bytes());
    const Json& data = parsed.at(lower(e.document->name()));
    ASSERT_TRUE(data.is_object());
    std::size_t regions = 0;
    for (const auto& [key, value] : data.items()) {
      // These three members describe the document as a whole, so they must not count as regions.
      if (key == "description" || key == "allOf" || key == "$defs") continue;
      ++regions;
      // A region that shares another region's entry names that region, which holds an entry.
      if (value.is_string()) {
        // Sharing is one step deep: with "a" an object, "b":"a" passes, but "c":"b" fails because
        // b holds a string. Presence is asserted first since at throws on a missing key.
        ASSERT_TRUE(data.contains(value.get<std::string>())) << key;
        EXPECT_TRUE(data.at(value.get<std::string>()).is_object()) << key;
        continue;
      }
      ASSERT_TRUE(value.is_object()) << key;
      if (value.contains("enum")) {
        EXPECT_FALSE(value.at("enum").empty()) << key;
      } else {
        // An entry without enum must have a non-empty allOf; if both are absent, at throws and the
        // test fails.
        EXPECT_FALSE(value.at("allOf").empty()) << key;
      }
    }
    // A document may list no region at all, provided that its top level has an allOf.
    EXPECT_TRUE(regions > 0 || data.contains("allOf"));
  }
}

TEST(EmbeddedDocuments, GeneratedRulesIsTheEmptyRuleList) {
  // The comparison is byte for byte, so even added white space would fail.
  EXPECT_EQ(GENERATED_RULES_BYTES.bytes(), R"({"rules":[]})");
}

TEST(EmbeddedDocuments, SecondReadReturnsTheSameBytesWithoutDecoding) {
  const EmbeddedDocument& doc = embedded::SENSITIVE_PORTS_BYTES;
  const std::string_view first = doc.bytes();
  const std::string_view second = doc.bytes();
  // Equal addresses show that both reads view the same buffer, not two equal copies.
  EXPECT_EQ(first.data(), second.data());
  EXPECT_EQ(first.size(), second.size());
  // The count is 1 whether the first decode happened here or in an earlier test of the same
  // process.
  EXPECT_EQ(doc.decode_count(), 1U);
}

TEST(EmbeddedDocuments, ConcurrentFirstReadsDecodeOnceAndShareTheBytes) {
  const EmbeddedDocument& real = embedded::IAM_ACTION_RESOURCE_PATTERNS_BYTES;
  // A fresh copy is needed because the built-in document may already have been decoded by another
  // test, which would leave no first read to race for.
  const EmbeddedDocument& fresh =
      make_test_document("IAM_ACTION_RESOURCE_PATTERNS", copy_frame(real), real.recorded_length());
  ASSERT_EQ(fresh.decode_count(), 0U);
  // The vector has its full size before any thread starts, and each thread writes its own element,
  // so no lock is needed. The joins make the writes visible to the checks.
  std::vector<std::string_view> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = fresh.bytes(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(fresh.decode_count(), 1U);
  for (const std::string_view v : seen) {
    EXPECT_EQ(v.data(), seen[0].data());
    EXPECT_EQ(v.size(), real.recorded_length());
  }
  EXPECT_EQ(seen[0], real.bytes());
}

// The fault text of a document's every use, or "" when it decodes.
std::string fault_of(const EmbeddedDocument& doc) {
  try {
    (void)doc.bytes();
    return "";
  } catch (const InternalFault& f) {
    return f.message();
  }
}

TEST(EmbeddedDocuments, DamagedFramesFaultAtEveryUseWhileOthersStillDecode) {
  const EmbeddedDocument& real = embedded::SENSITIVE_PORTS_BYTES;

  auto reserved_block = copy_frame(real);
  // The block type takes bits 1 and 2 of the header's first byte. Setting both with 0x06 gives
  // type 3 whatever it was before, and bit 0, the last-block flag, is kept.
  reserved_block.at(testing::first_block_offset(reserved_block)) |= 0x06U;  // block type 3: reserved
  auto truncated = copy_frame(real);
  truncated.resize(truncated.size() - 3);
  auto bad_magic = copy_frame(real);
  bad_magic[0] ^= 0xFFU;

  struct Case {
    const char* label;
    std::vector<unsigned char> frame;
    std::string prefix;
  };
  // A bad magic number is expected to fail at stream init, the other three at decode, so the
  // prefixes also pin the stage that reports the fault.
  std::vector<Case> cases = {
      {"reserved block type", reserved_block, "zstd decode SENSITIVE_PORTS: "},
      {"truncated frame", truncated, "zstd decode SENSITIVE_PORTS: "},
      {"unknown magic number", bad_magic, "zstd stream init SENSITIVE_PORTS: "},
      {"empty frame", {}, "zstd decode SENSITIVE_PORTS: "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    const EmbeddedDocument& doc = make_test_document("SENSITIVE_PORTS", std::move(c.frame), real.recorded_length());
    const std::string first = fault_of(doc);
    // rfind with position 0 can match at the start only, which makes this a starts-with test.
    EXPECT_EQ(first.rfind(c.prefix, 0), 0U) << first;
    EXPECT_GT(first.size(), c.prefix.size()) << "the decoder's description follows";
    EXPECT_EQ(fault_of(doc), first) << "a failed document stays failed";
    // The failed attempt counts as the one decode; the second use repeats the stored outcome
    // without trying again.
    EXPECT_EQ(doc.decode_count(), 1U);
  }
  EXPECT_EQ(fault_of(real), "");
  EXPECT_EQ(fault_of(embedded::RULE_DATA_BYTES), "");
}

TEST(EmbeddedDocuments, RecordedLengthOnlySizesTheBuffer) {
  const EmbeddedDocument& real = embedded::RULE_DATA_BYTES;
  // The recorded lengths of 3 and 65536 bytes are both wrong on purpose, yet the text must come
  // out complete and without padding.
  const EmbeddedDocument& small = make_test_document("RULE_DATA", copy_frame(real), 3);
  const EmbeddedDocument& large = make_test_document("RULE_DATA", copy_frame(real), 1U << 16U);
  EXPECT_EQ(small.bytes(), real.bytes());
  EXPECT_EQ(large.bytes(), real.bytes());
  // The same for a document of megabytes, whose buffer is mapped whole: one byte short, and
  // megabytes over.
  const EmbeddedDocument& big = embedded::COMPILED_SCHEMAS_BYTES;
  // This guards the premise of the cases below: the document must exceed 3 MiB, that is 3,145,728
  // bytes.
  ASSERT_GT(big.recorded_length(), std::size_t{3} << 20U);
  const EmbeddedDocument& short_by_one = make_test_document("COMPILED_SCHEMAS", copy_frame(big), big.recorded_length() - 1);
  const EmbeddedDocument& over = make_test_document("COMPILED_SCHEMAS", copy_frame(big), big.recorded_length() + (std::size_t{3} << 20U));
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text, as EXPECT_EQ
  // would.
  EXPECT_TRUE(short_by_one.bytes() == big.bytes());
  EXPECT_TRUE(over.bytes() == big.bytes());
}

TEST(DataFiles, NamesAreDataSlashTheLowerCaseDocumentName) {
  std::set<std::string_view> cel;
  for (const NamedDocument& e : CEL_ENUM_DATA_FILES) {
    EXPECT_EQ(e.name, "data/" + lower(e.document->name()));
    EXPECT_TRUE(cel.insert(e.name).second) << e.name;
  }
  std::set<std::string_view> rego;
  for (const NamedDocument& e : REGO_DATA_FILES) {
    EXPECT_EQ(e.name, "data/" + lower(e.document->name()));
    EXPECT_TRUE(rego.insert(e.name).second) << e.name;
  }
  // The inclusion is checked one way: every CEL name must also be a Rego name, while Rego may have
  // more, such as the five below.
  for (const std::string_view n : cel) EXPECT_TRUE(rego.count(n)) << n;
  for (const char* n : {"data/rule_tables", "data/rule_data", "data/getatt_attributes", "data/known_resource_types",
                        "data/codepipeline_action_artifact_counts"}) {
    EXPECT_TRUE(rego.count(n)) << n;
  }
}

}  // namespace
}  // namespace formwork::data_source

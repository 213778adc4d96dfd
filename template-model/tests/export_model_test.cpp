// The diagnostic model and the rule-input document of parsed templates: a golden document,
// the bare template, the parse-error flag, and the corpus (valid JSON, the same bytes in two
// processes, writing time).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "formwork/template_model/export/diagnostic_model.hpp"
#include "formwork/template_model/export/input_document.hpp"
#include "formwork/template_model/model/semantic_model.hpp"
#include "alloc_counter.hpp"
#include "hostile_shapes.hpp"
#include "test_files.hpp"

namespace formwork::template_model::diagnostic {
namespace {

namespace fs = std::filesystem;

using fw_test_files::read_file;

std::shared_ptr<const model::SemanticModel> parse_ok(std::string_view text) {
  auto m = model::SemanticModel::parse(text);
  if (!m.ok()) ADD_FAILURE() << m.error().display();
  return m.ok() ? *m : nullptr;
}

Json input_doc(const model::SemanticModel& m) {
  auto doc = semantic_model_to_input_json(m);
  if (!doc.ok()) ADD_FAILURE() << doc.error().message;
  return doc.ok() ? std::move(*doc) : Json();
}

// The document as fw-model --input-doc prints it.
std::string doc_text(const Json& doc) { return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::vector<std::string> keys_of(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

const fs::path kFixtures = fs::path(FW_SOURCE_DIR) / "template-model" / "tests" / "fixtures" / "export";

TEST(ExportDocument, GoldenTemplateGivesTheGoldenDocument) {
  auto m = parse_ok(read_file(kFixtures / "golden.yaml"));
  ASSERT_NE(m, nullptr);
  const std::string expected = read_file(kFixtures / "golden.input-doc.json");
  ASSERT_FALSE(expected.empty());
  // Regenerate with: fw-model --input-doc golden.yaml > golden.input-doc.json (and review).
  EXPECT_EQ(doc_text(input_doc(*m)), expected);
}

TEST(ExportDocument, BareTemplateHasEveryKey) {
  const std::string text = R"({"Resources": {"Queue": {"Type": "AWS::SQS::Queue"}}})";
  auto m = parse_ok(text);
  ASSERT_NE(m, nullptr);
  Json doc = input_doc(*m);
  EXPECT_EQ(keys_of(doc),
            (std::vector<std::string>{"template", "parameters", "conditions", "conditionParamRefs",
                                      "conditionImplications", "conditionMutexGroups", "conditionExclusions",
                                      "resourceConditionMap", "mappings", "resources", "outputs", "edges", "cycles",
                                      "outputEmptyJoins", "outputSelectIndexes", "samImplicitResources",
                                      "globalsParamRefs", "isCdk",
                                      "fnIfConditions", "findInMapNames", "paramsReferencedInDefinitions",
                                      "hasDynamicFindinmapName", "hasParseErrors", "parsedRules",
                                      "resolutionSources"}));
  EXPECT_EQ(doc["template"].dump(), R"({"formatVersion":null,"description":null,"transforms":[],)"
                                    R"("rawTopLevelKeys":["Resources"],"bodySize":)" +
                                        std::to_string(text.size()) + "}");
  for (const char* key : {"parameters", "conditions", "resourceConditionMap", "mappings", "outputs"}) {
    EXPECT_EQ(doc[key], Json::object()) << key;
  }
  for (const char* key : {"conditionImplications", "conditionMutexGroups", "conditionExclusions", "edges", "cycles",
                          "parsedRules", "resolutionSources"}) {
    EXPECT_EQ(doc[key], Json::array()) << key;
  }
  ASSERT_EQ(doc["resources"].size(), 1u);
  const Json& queue = doc["resources"]["Queue"];
  EXPECT_EQ(queue.size(), 24u);
  EXPECT_EQ(queue["resourceType"], "AWS::SQS::Queue");
  EXPECT_EQ(queue["properties"], Json::object());
  EXPECT_EQ(queue["incomingRefs"], Json::array());
  for (const char* key : {"condition", "deletionPolicy", "updateReplacePolicy", "creationPolicy", "updatePolicy"}) {
    EXPECT_TRUE(queue[key].is_null()) << key;
  }
}

TEST(ExportDocument, ParseErrorFlagCountsOnlyFatalDefectsOfTheParsePhase) {
  struct Case {
    const char* name;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"clean", R"({"Resources": {"Q": {"Type": "AWS::SQS::Queue"}}})", false},
      // A reference cycle is an F finding of the Lint phase.
      {"cycle",
       R"({"Resources": {"A": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "B"}}},)"
       R"("B": {"Type": "AWS::SNS::Topic", "Properties": {"TopicName": {"Ref": "A"}}}}})",
       false},
      {"scalar mapping",
       R"({"Mappings": {"M": "scalar"}, "Resources": {"Q": {"Type": "AWS::SQS::Queue"}}})", true},
  };
  for (const auto& c : cases) {
    auto m = parse_ok(c.text);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(to_diagnostic_json(*m).has_parse_errors, c.expected) << c.name;
    EXPECT_EQ(input_doc(*m)["hasParseErrors"], c.expected) << c.name;
  }
  // The cycle is there, and it is fatal, yet it does not mark the parse as failed.
  auto cycle = parse_ok(cases[1].text);
  ASSERT_NE(cycle, nullptr);
  EXPECT_TRUE(cycle->is_incomplete());
  EXPECT_EQ(to_diagnostic_json(*cycle).cycles.size(), 1u);
}

TEST(ExportDocument, ServerlessCyclesAreLeftOutOnlyUnderTheTransform) {
  const std::string resources = R"(
Resources:
  Fn:
    Type: AWS::Serverless::Function
    Properties:
      Handler: index.handler
      Runtime: python3.12
      CodeUri: s3://bucket/key
      Environment:
        Variables:
          ROLE: !GetAtt Role.Arn
  Role:
    Type: AWS::IAM::Role
    Properties:
      RoleName: !Ref Fn
  A:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !GetAtt B.TopicName
  B:
    Type: AWS::SNS::Topic
    Properties:
      TopicName: !GetAtt A.TopicName
)";
  auto sam = parse_ok("Transform: AWS::Serverless-2016-10-31" + resources);
  ASSERT_NE(sam, nullptr);
  ASSERT_EQ(sam->reference_graph.cycles().size(), 2u);
  Json doc = input_doc(*sam);
  EXPECT_EQ(doc["cycles"], Json::parse(R"([["A","B"]])"));
  // The function's execution role is created by the transform; its destinations are names it can be read by.
  EXPECT_EQ(doc["samImplicitResources"], Json::parse(R"(["Fn.DestinationQueue","Fn.DestinationTopic","FnRole"])"));

  auto plain = parse_ok(resources);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(input_doc(*plain)["cycles"], Json::parse(R"([["A","B"],["Fn","Role"]])"));
}

TEST(ExportDocument, OneModelExportedFromSeveralThreadsGivesOneDocument) {
  auto m = parse_ok(read_file(kFixtures / "golden.yaml"));
  ASSERT_NE(m, nullptr);
  const std::string first = doc_text(input_doc(*m));
  std::vector<std::string> docs(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < docs.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) docs[t] = doc_text(input_doc(*m));
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& doc : docs) EXPECT_TRUE(doc == first);
}

// The document written from the model item by item has the bytes of the one written from the
// whole diagnostic record.
std::string record_doc_text(const model::SemanticModel& m) {
  auto doc = write_input_document(to_diagnostic_json(m), m.body_size);
  if (!doc.ok()) ADD_FAILURE() << doc.error().message;
  return doc.ok() ? doc_text(*doc) : std::string();
}

TEST(ExportDocument, ItemByItemDocumentMatchesTheWholeRecord) {
  const std::string texts[] = {
      read_file(kFixtures / "golden.yaml"),
      fw_hostile::many_outputs(20),
      fw_hostile::self_depends_on(20),
      fw_hostile::sam_functions(5),
      fw_hostile::many_resources(20),
  };
  for (const auto& text : texts) {
    auto m = parse_ok(text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(doc_text(input_doc(*m)), record_doc_text(*m)) << text.substr(0, 120);
  }
}

// While the document is written, the heap holds little beyond the model and the document:
// the records of resources, outputs and edges are made and written one at a time.
TEST(ExportDocument, WritingHoldsOneItemRecordAtATime) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"resources", fw_hostile::many_resources(3000)},
      {"outputs", fw_hostile::many_outputs(3000)},
  };
  for (const auto& c : cases) {
    auto m = parse_ok(c.text);
    ASSERT_NE(m, nullptr);
    const long long before = fw_test_alloc::live_bytes();
    fw_test_alloc::reset_peak();
    auto doc = semantic_model_to_input_json(*m);
    ASSERT_TRUE(doc.ok()) << c.name;
    const long long kept = fw_test_alloc::live_bytes() - before;
    const long long transient = fw_test_alloc::peak_bytes() - before - kept;
    RecordProperty(std::string(c.name) + "_transient_ratio",
                   std::to_string(static_cast<double>(transient) / static_cast<double>(kept)));
    EXPECT_GT(kept, 0) << c.name;
    EXPECT_LT(transient * 10, kept) << c.name << ": " << transient << " bytes beyond a " << kept
                                    << " byte document";
  }
}

// --- Corpus ------------------------------------------------------------------------------

std::vector<fs::path> corpus_files() {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    auto ext = entry.path().extension().string();
    if (ext == ".json" || ext == ".yaml" || ext == ".yml" || ext == ".template") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every corpus document, one per line, in file order.
std::string corpus_documents(const std::vector<fs::path>& files) {
  std::string all;
  for (const auto& file : files) {
    auto m = model::SemanticModel::parse(read_file(file));
    all.append(file.string()).push_back('\t');
    if (m.ok()) {
      all.append(input_doc(**m).dump(-1, ' ', false, Json::error_handler_t::replace));
    } else {
      all.append("unreadable");
    }
    all.push_back('\n');
  }
  return all;
}

constexpr const char* kChildOutputVar = "FW_EXPORT_CORPUS_CHILD_OUT";

TEST(ExportCorpus, DocumentsAreValidJsonAndIdenticalAcrossProcesses) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  const std::string here = corpus_documents(files);

  // In the child process: write the documents and stop.
  if (const char* out = std::getenv(kChildOutputVar)) {
    std::ofstream(out, std::ios::binary) << here;
    return;
  }

  std::size_t documents = 0;
  std::istringstream lines(here);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string body = line.substr(tab + 1);
    if (body == "unreadable") continue;
    ++documents;
    Json parsed = Json::parse(body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << line.substr(0, tab);
    EXPECT_EQ(parsed.size(), 25u) << line.substr(0, tab);
    EXPECT_EQ(parsed.dump(), body) << line.substr(0, tab);
  }
  EXPECT_GT(documents, 0u);
  // A second build in this process gives the same bytes.
  EXPECT_EQ(corpus_documents(files), here);

  // And so does another process.
  const fs::path out = fs::temp_directory_path() / ("fw_export_corpus_" + std::to_string(::getpid()) + ".txt");
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = std::string(kChildOutputVar) + "='" + out.string() + "' '" + self +
                          "' --gtest_filter=ExportCorpus.DocumentsAreValidJsonAndIdenticalAcrossProcesses"
                          " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string there = read_file(out);
  fs::remove(out);
  EXPECT_TRUE(there == here) << "documents differ between processes";
}

TEST(ExportCorpus, ItemByItemDocumentsMatchTheWholeRecord) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  std::size_t compared = 0;
  for (const auto& file : files) {
    auto m = model::SemanticModel::parse(read_file(file));
    if (!m.ok()) continue;
    ++compared;
    EXPECT_TRUE(doc_text(input_doc(**m)) == record_doc_text(**m)) << file;
  }
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace formwork::template_model::diagnostic

// The embedded GetAtt attribute lists against real templates: every Fn::GetAtt of the
// sample corpus that names a resource of a known, non-serverless type reads an
// attribute the lists hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/parse.hpp"
#include "test_files.hpp"

namespace formwork::template_model::parser {
namespace {

namespace fs = std::filesystem;

using fw_test_files::read_file;

// Logical ID -> declared type, for the resources of a parsed template.
std::unordered_map<std::string, std::string> resource_types(const TemplateIR& ir) {
  std::unordered_map<std::string, std::string> out;
  if (ir.resources == NO_NODE) return out;
  const auto* resources = ir.arena.node(ir.resources).as_object();
  if (resources == nullptr) return out;
  for (const auto& member : resources->members) {
    const auto* body = ir.arena.node(member.value).as_object();
    if (body == nullptr) continue;
    if (auto type = body->find("Type")) {
      if (const auto* text = ir.arena.node(*type).as_string()) out.emplace(member.key, *text);
    }
  }
  return out;
}

TEST(GetattCorpusAttributes, EveryGetattOnAKnownTypeNamesAKnownAttribute) {
  const fs::path dir = fs::path(FW_SHARED_DIR) / "corpus" / "sample-templates";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
  // The committed documents, read from the source tree.
  const Json known_doc = Json::parse(read_file(fs::path(FW_DATA_DIR) / "known_resource_types.json"));
  std::unordered_set<std::string> known;
  for (const auto& t : known_doc["known_resource_types"]) known.insert(t.get<std::string>());
  const Json getatt = Json::parse(read_file(fs::path(FW_DATA_DIR) / "getatt_attributes.json"));
  std::unordered_map<std::string, std::unordered_set<std::string>> attributes;
  for (const auto& [type, names] : getatt["getatt_attributes"].items()) {
    for (const auto& n : names) attributes[type].insert(n.get<std::string>());
  }

  std::size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension().string();
    if (ext != ".json" && ext != ".yaml" && ext != ".yml" && ext != ".template") continue;
    auto ir = parse(read_file(entry.path()));
    if (!ir.ok()) continue;
    const auto types = resource_types(*ir);
    for (const auto& slot : ir->arena.slots()) {
      const IntrinsicFn* fn = slot.node.as_intrinsic();
      if (fn == nullptr) continue;
      const auto* call = std::get_if<IntrinsicFn::GetAtt>(&fn->value);
      if (call == nullptr || call->attribute.empty()) continue;
      const auto type = types.find(call->resource);
      if (type == types.end() || !known.count(type->second)) continue;
      const std::string& t = type->second;
      // Serverless types expand into other resources, a custom resource returns what
      // its provider sends, and a stack returns its outputs.
      if (t.starts_with("AWS::Serverless::") || t == "AWS::CloudFormation::CustomResource") continue;
      if (t == "AWS::CloudFormation::Stack" && call->attribute.starts_with("Outputs.")) continue;
      ++checked;
      const auto list = attributes.find(t);
      const bool listed = list != attributes.end() && list->second.count(call->attribute) > 0;
      EXPECT_TRUE(listed) << entry.path().lexically_relative(dir).string() << ": " << t << "."
                          << call->attribute;
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace formwork::template_model::parser

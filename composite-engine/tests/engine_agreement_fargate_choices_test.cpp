// Fargate sizes chosen by parameters (allowed values looked up in mappings) give one E3047 per
// task definition, for the first invalid pair, with the number of invalid pairs in its context;
// sizes the template fixes by conditions alone give one finding per invalid pair. Both engines
// report the same.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine_agreement_support.hpp"

namespace {

namespace ea = formwork::engine_agreement;
namespace ve = formwork::validation_engine::engine;

// Two CPU and two memory choices, of which two pairs are invalid; the default pair is valid.
constexpr std::string_view kChosenByParameters = R"(
Parameters:
  Cpu: {Type: String, Default: '0.25', AllowedValues: ['0.25', '1']}
  Memory: {Type: String, Default: '0.5', AllowedValues: ['0.5', '4']}
Mappings:
  CpuMap:
    '0.25': {Cpu: 256}
    '1': {Cpu: 1024}
  MemoryMap:
    '0.5': {Memory: 512}
    '4': {Memory: 4096}
Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions: [{Name: app, Image: nginx}]
      Cpu: !FindInMap [CpuMap, !Ref Cpu, Cpu]
      Memory: !FindInMap [MemoryMap, !Ref Memory, Memory]
      NetworkMode: awsvpc
      RequiresCompatibilities: [FARGATE]
)";

// The same choices made by two independent conditions: each invalid pair is the template's own.
constexpr std::string_view kFixedByConditions = R"(
Parameters:
  Big: {Type: String, Default: 'no', AllowedValues: ['yes', 'no']}
  Roomy: {Type: String, Default: 'no', AllowedValues: ['yes', 'no']}
Conditions:
  IsBig: !Equals [!Ref Big, 'yes']
  IsRoomy: !Equals [!Ref Roomy, 'yes']
Resources:
  Task:
    Type: AWS::ECS::TaskDefinition
    Properties:
      ContainerDefinitions: [{Name: app, Image: nginx}]
      Cpu: !If [IsBig, 1024, 256]
      Memory: !If [IsRoomy, 4096, 512]
      NetworkMode: awsvpc
      RequiresCompatibilities: [FARGATE]
)";

struct Found {
  std::vector<std::string> messages;
  std::vector<std::string> counts;  // the invalidCombinations context value of each finding, or ""
};

Found fargate_findings(const ve::ValidationEngine& engine, std::string_view text) {
  ve::ValidateConfig config;
  config.detail_level = formwork::diagnostics::DetailLevel::Detailed;
  auto report = ve::validate_bytes_with_path(engine, ea::shared_validator(), text, std::move(config), "t.yaml");
  Found found;
  if (!report) {
    found.messages.push_back("error: " + report.error().text());
    return found;
  }
  for (const auto& d : report->diagnostics) {
    if (d.rule_id != "E3047") continue;
    found.messages.push_back(d.message);
    const formwork::Json* count = nullptr;
    if (d.context && d.context->extra) count = d.context->extra->find("invalidCombinations");
    found.counts.push_back(count == nullptr ? std::string() : count->dump());
  }
  return found;
}

TEST(EngineAgreementFargateChoices, ParameterChoicesGiveOneCountedFinding) {
  struct Row {
    const char* name;
    std::string_view text;
    std::vector<std::string> messages;
    std::vector<std::string> counts;
  };
  const Row rows[] = {
      {"chosen by parameters", kChosenByParameters,
       {"Cpu 1024 is not compatible with Memory 512 for Fargate"},
       {"2"}},
      {"fixed by conditions", kFixedByConditions,
       {"Cpu 1024 is not compatible with Memory 512 for Fargate", "Cpu 256 is not compatible with Memory 4096 for Fargate"},
       {"", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const ve::ValidationEngine* engine :
         {static_cast<const ve::ValidationEngine*>(&ea::shared_cel_engine()),
          static_cast<const ve::ValidationEngine*>(&ea::shared_rego_engine())}) {
      SCOPED_TRACE(std::string(engine->engine_name()));
      const Found found = fargate_findings(*engine, row.text);
      EXPECT_EQ(found.messages, row.messages);
      EXPECT_EQ(found.counts, row.counts);
    }
  }
}

}  // namespace

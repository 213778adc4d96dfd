#include "formwork/template_model/parser/yaml_loader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "formwork/common/log.hpp"
#include "formwork/template_model/parser/yaml11.hpp"
#include "formwork/template_model/parser/yaml_events.hpp"

namespace formwork::template_model::parser {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 28> kTagTable = {{
    {"Ref", "Ref"},
    {"GetAtt", "Fn::GetAtt"},
    {"Sub", "Fn::Sub"},
    {"Join", "Fn::Join"},
    {"Select", "Fn::Select"},
    {"If", "Fn::If"},
    {"FindInMap", "Fn::FindInMap"},
    {"Split", "Fn::Split"},
    {"Base64", "Fn::Base64"},
    {"Cidr", "Fn::Cidr"},
    {"GetAZs", "Fn::GetAZs"},
    {"GetStackOutput", "Fn::GetStackOutput"},
    {"ImportValue", "Fn::ImportValue"},
    {"Transform", "Fn::Transform"},
    {"And", "Fn::And"},
    {"Or", "Fn::Or"},
    {"Not", "Fn::Not"},
    {"Equals", "Fn::Equals"},
    {"Condition", "Condition"},
    {"ToJsonString", "Fn::ToJsonString"},
    {"Length", "Fn::Length"},
    {"ForEach", "Fn::ForEach"},
    {"ValueOf", "Fn::ValueOf"},
    {"ValueOfAll", "Fn::ValueOfAll"},
    {"RefAll", "Fn::RefAll"},
    {"Contains", "Fn::Contains"},
    {"EachMemberEquals", "Fn::EachMemberEquals"},
    {"EachMemberIn", "Fn::EachMemberIn"},
}};

}  // namespace

bool is_known_tag(std::string_view suffix) {
  for (const auto& row : kTagTable)
    if (row.first == suffix) return true;
  return false;
}

std::string cfn_tag_key(std::string_view suffix) {
  for (const auto& row : kTagTable)
    if (row.first == suffix) return std::string(row.second);
  return "Fn::" + std::string(suffix);
}

}  // namespace formwork::template_model::parser

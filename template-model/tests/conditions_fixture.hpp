#pragma once
// Builds small intermediate forms for the condition tests straight from JSON text, so the
// tests depend only on the node shapes and not on the template readers.
//
// With `intrinsics` set, the one-key objects "Ref", "Condition", "Fn::And", "Fn::Or",
// "Fn::Not", "Fn::Equals", "Fn::FindInMap" and "Fn::GetAtt" become intrinsic nodes the way
// the IR builder stores them ("Condition" as a Ref to "Condition:<name>"); without it only
// "Ref", "Fn::FindInMap" and "Fn::GetAtt" do, and the condition functions stay plain objects.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/conditions/model.hpp"
#include "formwork/template_model/parser/ir.hpp"

namespace formwork::template_model::conditions::testing {

class IrFixture {
 public:
  explicit IrFixture(bool intrinsics = true) : intrinsics_(intrinsics) {}

  NodeId add(const Json& j) {
    if (j.is_null()) return alloc(Node::Null{});
    if (j.is_boolean()) return alloc(Node::Bool{j.get<bool>()});
    if (j.is_number_integer()) return alloc(Node::Int{j.get<std::int64_t>()});
    if (j.is_number_float()) return alloc(Node::Float{j.get<double>()});
    if (j.is_string()) return alloc(Node::String{j.get<std::string>()});
    if (j.is_array()) {
      std::vector<NodeId> items;
      for (const Json& e : j) items.push_back(add(e));
      return alloc(Node::Array{std::move(items)});
    }
    if (j.size() == 1) {
      const std::string& key = j.begin().key();
      const Json& v = j.begin().value();
      if (key == "Ref" && v.is_string()) return alloc(IntrinsicFn(IntrinsicFn::Ref{v.get<std::string>()}));
      if (key == "Fn::GetAtt") return alloc(IntrinsicFn(IntrinsicFn::GetAtt{"R", "A"}));
      if (key == "Fn::FindInMap" && v.is_array() && v.size() == 3) {
        NodeId a = add(v[0]), b = add(v[1]), c = add(v[2]);
        return alloc(IntrinsicFn(IntrinsicFn::FindInMap{a, b, c, std::nullopt}));
      }
      if (intrinsics_) {
        if (key == "Condition" && v.is_string()) {
          return alloc(IntrinsicFn(IntrinsicFn::Ref{"Condition:" + v.get<std::string>()}));
        }
        if ((key == "Fn::And" || key == "Fn::Or") && v.is_array()) {
          std::vector<NodeId> items;
          for (const Json& e : v) items.push_back(add(e));
          return key == "Fn::And" ? alloc(IntrinsicFn::and_(std::move(items)))
                                  : alloc(IntrinsicFn::or_(std::move(items)));
        }
        if (key == "Fn::Not" && v.is_array() && v.size() == 1) {
          return alloc(IntrinsicFn(IntrinsicFn::Not{add(v[0])}));
        }
        if (key == "Fn::Equals" && v.is_array() && v.size() == 2) {
          NodeId a = add(v[0]), b = add(v[1]);
          return alloc(IntrinsicFn(IntrinsicFn::Equals{a, b}));
        }
      }
    }
    std::vector<Node::Member> members;
    for (auto it = j.begin(); it != j.end(); ++it) members.push_back(Node::Member{it.key(), add(it.value())});
    return alloc(Node::Object{std::move(members)});
  }

  // Sets the Conditions section from a JSON object (or any JSON value).
  IrFixture& conditions(const Json& section) {
    ir.conditions = add(section);
    return *this;
  }

  // Sets the Conditions section from (name, expression) pairs; cheap for very many entries.
  IrFixture& conditions(const std::vector<std::pair<std::string, Json>>& entries) {
    std::vector<Node::Member> members;
    members.reserve(entries.size());
    for (const auto& [name, expr] : entries) members.push_back(Node::Member{name, add(expr)});
    ir.conditions = alloc(Node::Object{std::move(members)});
    return *this;
  }

  ConditionModel model(const ParameterTable& params, const PseudoParameterOverrides& pseudo = {},
                       const MappingsTable& mappings = {}) {
    return ConditionModel::from_ir_with_tracker(ir, params, pseudo, mappings, tracker);
  }
  ConditionModel model(const std::vector<std::pair<std::string, ParameterInfo>>& params = {},
                       const PseudoParameterOverrides& pseudo = {}, const MappingsTable& mappings = {});

  TemplateIR ir;
  std::shared_ptr<BudgetTracker> tracker = std::make_shared<BudgetTracker>();

 private:
  NodeId alloc(Node n) { return ir.arena.alloc(SpannedNode{ROOT_PATH, std::move(n), SourceSpan::none()}); }
  bool intrinsics_;
};

inline ParameterTable params_of(const std::vector<std::pair<std::string, ParameterInfo>>& entries) {
  ParameterTable table;
  for (const auto& [name, info] : entries) table.insert_or_assign(name, info);
  return table;
}

inline ConditionModel IrFixture::model(const std::vector<std::pair<std::string, ParameterInfo>>& params,
                                       const PseudoParameterOverrides& pseudo, const MappingsTable& mappings) {
  return model(params_of(params), pseudo, mappings);
}

// Sets one leaf of a mappings table.
inline void set_mapping_leaf(MappingsTable& table, const std::string& map, const std::string& top,
                             const std::string& second, Json value) {
  auto* tops = table.find(map);
  if (tops == nullptr) tops = &table.insert_or_assign(map, {});
  auto* seconds = tops->find(top);
  if (seconds == nullptr) seconds = &tops->insert_or_assign(top, {});
  seconds->insert_or_assign(second, std::make_shared<const Json>(std::move(value)));
}

// A declared parameter, optionally with allowed values.
inline ParameterInfo declared(std::optional<std::vector<std::string>> allowed = std::nullopt) {
  ParameterInfo p;
  p.allowed_values = std::move(allowed);
  return p;
}

// {"Fn::Equals": [{"Ref": name}, literal]}
inline Json eq_ref(const std::string& name, const Json& literal) {
  return Json{{"Fn::Equals", Json::array({Json{{"Ref", name}}, literal})}};
}
inline Json cond_ref(const std::string& name) { return Json{{"Condition", name}}; }

}  // namespace formwork::template_model::conditions::testing

#include "formwork/rego_engine/builtins/values.hpp"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formwork/template_model/coercion/coercion.hpp"

namespace formwork::rego_engine::builtins {

namespace coercion = template_model::coercion;

namespace {

std::string dotted(const std::vector<std::string>& segments) {
  std::string out = "Properties";
  for (const std::string& s : segments) {
    out += '.';
    out += s;
  }
  return out;
}

// One container being walked: the next member to visit, and for arrays its index.
struct Frame {
  Json::const_iterator next;
  Json::const_iterator end;
  bool is_array = false;
  std::size_t index = 0;
  bool pushed_segment = false;  // whether the walk pushed a segment to enter this container
};

bool is_container(const Json& j) { return j.is_array() || j.is_object(); }

}  // namespace

NativeResult cfn_type_compatible(const Captured&, const Args& args) {
  const auto t = texts<1>(args, 1);
  if (!t) return not_a_string();
  return NativeResult::of(rego::Value::boolean(coercion::type_compatible(general(args, 0), (*t)[0])));
}

NativeResult coerce_port_to_string(const Captured&, const Args& args) {
  auto s = coercion::coerce_port_to_string(general(args, 0));
  return s ? NativeResult::of(rego::Value::string(std::move(*s))) : NativeResult::undefined();
}

NativeResult effective_resource_type(const Captured&, const Args& args) {
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  const std::string_view type = (*t)[0];
  if (type == "AWS::Serverless::SimpleTable") return NativeResult::of(rego::Value::string("AWS::DynamoDB::Table"));
  if (type == "AWS::Serverless::Application") {
    return NativeResult::of(rego::Value::string("AWS::CloudFormation::Stack"));
  }
  return NativeResult::of(args[0]);
}

NativeResult param_allowed_values(const Captured&, const Args& args) {
  const ModelPtr m = eval_context::current_model();
  if (m == nullptr) return NativeResult::undefined();
  const auto t = texts<1>(args);
  if (!t) return not_a_string();
  std::vector<rego::Value> out;
  if (const auto* p = m->parameters.find((*t)[0]); p != nullptr && p->allowed_values) {
    out.reserve(p->allowed_values->size());
    for (const std::string& v : *p->allowed_values) out.push_back(rego::Value::string(v));
  }
  return NativeResult::of(rego::Value::array(std::move(out)));
}

NativeResult matching_property_paths(const Captured&, const Args& args) {
  auto properties = value_to_json(args[0]);
  if (!properties) return NativeResult::fail(std::move(properties).error());
  const auto* names_list = array_items(args, 1);
  if (names_list == nullptr) return not_an_array();
  std::unordered_set<std::string, TextHash, std::equal_to<>> names;
  for (const rego::Value& n : *names_list) {
    if (!n.is_string()) return not_a_string();
    names.insert(n.as_string());
  }
  Json out = Json::array();
  if (names.empty() || !is_container(*properties)) return answer(out);

  // Depth first with an explicit stack, so the depth of the value costs heap, not stack.
  std::vector<std::string> segments;
  std::vector<Frame> stack;
  stack.push_back({properties->cbegin(), properties->cend(), properties->is_array(), 0, false});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.end) {
      if (top.pushed_segment) segments.pop_back();
      stack.pop_back();
      continue;
    }
    const auto it = top.next++;
    const Json& child = *it;
    if (top.is_array) {
      segments.push_back(std::to_string(top.index++));
    } else {
      segments.push_back(it.key());
      if (names.contains(it.key())) {
        Json match = Json::object();
        match["path"] = dotted(segments);
        match["property"] = it.key();
        match["value"] = child;
        out.push_back(std::move(match));
      }
    }
    if (is_container(child)) {
      stack.push_back({child.cbegin(), child.cend(), child.is_array(), 0, true});  // `top` is invalid now
    } else {
      segments.pop_back();
    }
  }
  return answer(out);
}

}  // namespace formwork::rego_engine::builtins

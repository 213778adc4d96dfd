// Rendering of the IR back into the JSON a template author would have written.
#include "formwork/template_model/export/authored_template.hpp"

#include <cmath>
#include <type_traits>

#include "formwork/common/json.hpp"

namespace formwork::template_model::authored_template {
namespace {

using F = IntrinsicFn;

// Argument values are nodes, so each one goes back through render_authored_json and may itself
// hold lists, mappings or functions. An empty argument list gives an empty object, not null.
Json named_object(const Arena& arena, const std::vector<NamedArg>& args) {
  Json o = Json::object();
  for (const auto& a : args) o[a.name] = render_authored_json(arena, a.value);
  return o;
}

// The value under the function's key. Kept out of render_authored_json so that the frame of
// the recursion through plain lists and mappings stays small.
[[gnu::noinline]] Json intrinsic_value(const Arena& arena, const IntrinsicFn& fn) {
  // An operand that is NO_NODE comes back as null, so the fixed-length arrays below keep every
  // operand in its position.
  auto r = [&arena](NodeId id) { return render_authored_json(arena, id); };
  return std::visit(
      [&](const auto& x) -> Json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, F::Ref>) {
          // A target that starts with the ten-character marker loses it: "Condition:IsProd" is
          // written as "IsProd", while "MyBucket" passes through whole.
          if (x.target.size() >= 10 && x.target.compare(0, 10, "Condition:") == 0)
            return Json(x.target.substr(10));
          return Json(x.target);
        } else if constexpr (std::is_same_v<T, F::GetAtt>) {
          return Json::array({x.resource, x.attribute});
        } else if constexpr (std::is_same_v<T, F::Sub>) {
          // The bare string form is used only when there is no variable map. A map that is present
          // but empty still gives the two-element form.
          if (!x.variables) return Json(x.template_text);
          return Json::array({Json(x.template_text), named_object(arena, *x.variables)});
        } else if constexpr (std::is_same_v<T, F::Join>) {
          return Json::array({r(x.delimiter), r(x.list)});
        } else if constexpr (std::is_same_v<T, F::Select>) {
          return Json::array({r(x.index), r(x.list)});
        } else if constexpr (std::is_same_v<T, F::If>) {
          // The condition here is a name and is written as a string; in IfInline below it is a
          // node and has to be rendered.
          return Json::array({Json(x.condition), r(x.if_true), r(x.if_false)});
        } else if constexpr (std::is_same_v<T, F::IfInline>) {
          return Json::array({r(x.condition), r(x.if_true), r(x.if_false)});
        } else if constexpr (std::is_same_v<T, F::FindInMap>) {
          Json a = Json::array({r(x.map_name), r(x.top_level_key), r(x.second_level_key)});
          // The default goes in as a fourth element, wrapped in its own object: [map, top, second,
          // {"DefaultValue": value}]. Without one the array stays at three elements.
          if (x.default_value) {
            Json d = Json::object();
            d["DefaultValue"] = r(*x.default_value);
            a.push_back(std::move(d));
          }
          return a;
        } else if constexpr (std::is_same_v<T, F::Split>) {
          return Json::array({r(x.delimiter), r(x.source)});
        } else if constexpr (std::is_same_v<T, F::Cidr>) {
          return Json::array({r(x.ip_block), r(x.count), r(x.cidr_bits)});
        } else if constexpr (std::is_same_v<T, F::Base64> || std::is_same_v<T, F::GetAZs> ||
                             std::is_same_v<T, F::ImportValue> ||
                             std::is_same_v<T, F::ToJsonString> || std::is_same_v<T, F::Length>) {
          // The single operand stands bare under the key, unlike Not, which wraps its one operand
          // in an array.
          return r(x.value);
        } else if constexpr (std::is_same_v<T, F::GetStackOutput>) {
          return named_object(arena, x.args);
        } else if constexpr (std::is_same_v<T, F::Transform>) {
          Json o = Json::object();
          o["Name"] = x.name;
          // Written even when there are no parameters, as an empty object.
          o["Parameters"] = named_object(arena, x.parameters);
          return o;
        } else if constexpr (std::is_same_v<T, F::And> || std::is_same_v<T, F::Or>) {
          return render_list(arena, x.conditions);
        } else if constexpr (std::is_same_v<T, F::Not>) {
          return Json::array({r(x.condition)});
        } else if constexpr (std::is_same_v<T, F::Equals> || std::is_same_v<T, F::Contains> ||
                             std::is_same_v<T, F::EachMemberEquals> ||
                             std::is_same_v<T, F::EachMemberIn>) {
          return Json::array({r(x.left), r(x.right)});
        } else if constexpr (std::is_same_v<T, F::ForEach>) {
          return Json::array({Json(x.loop_name), Json(x.identifier), r(x.collection), r(x.output)});
        } else if constexpr (std::is_same_v<T, F::ValueOf>) {
          return Json::array({x.parameter, x.attribute});
        } else if constexpr (std::is_same_v<T, F::ValueOfAll>) {
          return Json::array({x.parameter_type, x.attribute});
        } else {
          // Makes the final branch exhaustive: a new alternative of the variant without a branch
          // of its own stops the build here instead of being rendered as a RefAll.
          static_assert(std::is_same_v<T, F::RefAll>);
          return Json(x.parameter_type);
        }
      },
      fn.value);
}

}  // namespace

// Keeps the order of the ids and gives an empty array for an empty list. It and
// render_authored_json call each other, one level of nesting at a time.
Json render_list(const Arena& arena, const std::vector<NodeId>& ids) {
  Json a = Json::array();
  for (NodeId id : ids) a.push_back(render_authored_json(arena, id));
  return a;
}

// Recursion depth follows the nesting of the nodes, so the ids must not form a cycle.
Json render_authored_json(const Arena& arena, NodeId id) {
  // Has to come before the arena lookup, since NO_NODE marks the absence of a node.
  if (id == NO_NODE) return Json(nullptr);
  const Node& node = arena.node(id);
  switch (node.kind()) {
    case Node::Kind::Null: return Json(nullptr);
    // The unchecked dereference here and in the cases below relies on kind() naming the
    // alternative the node holds.
    case Node::Kind::Bool: return Json(node.get_if<Node::Bool>()->value);
    case Node::Kind::Int: return Json(node.get_if<Node::Int>()->value);
    case Node::Kind::Float: {
      const double f = node.get_if<Node::Float>()->value;
      // JSON has no notation for NaN or infinity, so those become null.
      return std::isfinite(f) ? Json(f) : Json(nullptr);
    }
    case Node::Kind::String: return Json(node.get_if<Node::String>()->value);
    case Node::Kind::Array: return render_list(arena, node.as_array()->items);
    case Node::Kind::Object: {
      Json o = Json::object();
      for (const auto& m : node.as_object()->members) o[m.key] = render_authored_json(arena, m.value);
      return o;
    }
    case Node::Kind::Intrinsic: {
      const IntrinsicFn& fn = *node.as_intrinsic();
      Json o = Json::object();
      // A function becomes an object with one key, its name, over the operands that
      // intrinsic_value lays out.
      o[std::string(cfn_function_name(fn))] = intrinsic_value(arena, fn);
      return o;
    }
  }
  // Each case above returns, so control gets here only for a kind that has no case.
  return Json(nullptr);
}

}  // namespace formwork::template_model::authored_template

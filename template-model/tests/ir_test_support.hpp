/*
 * Lets a test run one document through both source trees and look at a function call's arguments
 * without knowing its kind. to_yaml copies a parsed JSON value into an independent YAML tree,
 * calling itself for each element and member, so its stack use grows with the nesting. fn_children
 * works at the other end, on a built intrinsic function, and returns node ids that mean something
 * only together with the arena they came from. The namespace aliases here are the ones the
 * including tests write their code with.
 */
#pragma once
// Helpers shared by the IR tests: JSON text to either source tree, and the argument ids of
// an intrinsic function in payload order.
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "formwork/common/json.hpp"
#include "formwork/template_model/parser/builder.hpp"

namespace ir_test {

namespace tmod = formwork::template_model;
namespace tp = formwork::template_model::parser;
using formwork::Json;

// The YAML tree that a loader would produce for the same document (integers stay Int,
// other numbers become Float text).
inline tp::YamlValue to_yaml(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return tp::YamlValue::null();
    case Json::value_t::boolean: return tp::YamlValue::boolean(j.get<bool>());
    case Json::value_t::number_integer: return tp::YamlValue::integer(j.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // The JSON parser stores non-negative integers as unsigned, so an ordinary 12 takes this
      // branch. Up to 2^63 - 1 the value fits a signed integer; above that, as with
      // 18446744073709551615, a cast would turn it negative, so its digits are kept as float text.
      if (j.get<std::uint64_t>() <= 9223372036854775807ULL)
        return tp::YamlValue::integer(static_cast<std::int64_t>(j.get<std::uint64_t>()));
      return tp::YamlValue::floating(j.dump());
    case Json::value_t::number_float: return tp::YamlValue::floating(j.dump());
    case Json::value_t::string: return tp::YamlValue::string(j.get<std::string>());
    case Json::value_t::array: {
      tp::YamlValue::Sequence s;
      for (const auto& e : j) s.push_back(to_yaml(e));
      return tp::YamlValue::sequence(std::move(s));
    }
    case Json::value_t::object: {
      tp::YamlMapping m;
      // Members are inserted in the JSON value's iteration order, which becomes the mapping's
      // order.
      for (auto it = j.begin(); it != j.end(); ++it)
        m.insert(tp::YamlValue::string(it.key()), to_yaml(it.value()));
      return tp::YamlValue::mapping(std::move(m));
    }
    // Covers the remaining JSON kinds, binary and discarded, which have no YAML counterpart here.
    default: return tp::YamlValue::invalid();
  }
}

// Argument node ids of a call, in payload order (Sub variables, FindInMap default included).
inline std::vector<tmod::NodeId> fn_children(const tmod::IntrinsicFn& fn) {
  using F = tmod::IntrinsicFn;
  std::vector<tmod::NodeId> out;
  // A kind that matches no branch leaves out empty and still compiles. A new function kind with
  // node arguments therefore needs its own branch, or its arguments silently go unlisted.
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // A Sub without a variables map has no argument nodes and gives an empty list.
        if constexpr (std::is_same_v<T, F::Sub>) {
          if (x.variables)
            for (const auto& v : *x.variables) out.push_back(v.value);
        } else if constexpr (std::is_same_v<T, F::Join>) {
          out = {x.delimiter, x.list};
        } else if constexpr (std::is_same_v<T, F::Select>) {
          out = {x.index, x.list};
        } else if constexpr (std::is_same_v<T, F::If>) {
          // Only the two branches are listed for If; IfInline below has a node for its condition
          // too, and lists it first.
          out = {x.if_true, x.if_false};
        } else if constexpr (std::is_same_v<T, F::IfInline>) {
          out = {x.condition, x.if_true, x.if_false};
        } else if constexpr (std::is_same_v<T, F::FindInMap>) {
          out = {x.map_name, x.top_level_key, x.second_level_key};
          // The default is optional, so the list has three or four ids.
          if (x.default_value) out.push_back(*x.default_value);
        } else if constexpr (std::is_same_v<T, F::Split>) {
          out = {x.delimiter, x.source};
        } else if constexpr (std::is_same_v<T, F::Cidr>) {
          out = {x.ip_block, x.count, x.cidr_bits};
        } else if constexpr (std::is_same_v<T, F::Base64> || std::is_same_v<T, F::GetAZs> ||
                             std::is_same_v<T, F::ImportValue> || std::is_same_v<T, F::ToJsonString> ||
                             std::is_same_v<T, F::Length>) {
          out = {x.value};
        } else if constexpr (std::is_same_v<T, F::GetStackOutput>) {
          for (const auto& a : x.args) out.push_back(a.value);
        } else if constexpr (std::is_same_v<T, F::Transform>) {
          for (const auto& a : x.parameters) out.push_back(a.value);
        } else if constexpr (std::is_same_v<T, F::And> || std::is_same_v<T, F::Or>) {
          // The condition list is already a vector of node ids and is copied whole.
          out = x.conditions;
        } else if constexpr (std::is_same_v<T, F::Not>) {
          out = {x.condition};
        } else if constexpr (std::is_same_v<T, F::Equals> || std::is_same_v<T, F::Contains> ||
                             std::is_same_v<T, F::EachMemberEquals> || std::is_same_v<T, F::EachMemberIn>) {
          out = {x.left, x.right};
        } else if constexpr (std::is_same_v<T, F::ForEach>) {
          out = {x.collection, x.output};
        }
      },
      fn.value);
  return out;
}

}  // namespace ir_test

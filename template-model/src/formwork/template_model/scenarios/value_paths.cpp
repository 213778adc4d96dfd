#include "formwork/template_model/scenarios/value_paths.hpp"

#include <charconv>

#include "formwork/common/json.hpp"
#include "formwork/common/text.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using resolver::Conditional;
using resolver::Enum;
using resolver::List;
using resolver::Map;
using resolver::ValueKind;

constexpr std::string_view WILDCARD = "{}";

// The element or member of a JSON container that one segment names, or null.
const Json* json_child(const Json& j, std::string_view segment) {
  if (j.is_object()) {
    const auto it = j.find(segment);
    return it == j.end() ? nullptr : &*it;
  }
  if (j.is_array()) {
    const auto idx = parse_path_index(segment);
    if (!idx || *idx >= j.size()) return nullptr;
    return &j[static_cast<std::size_t>(*idx)];
  }
  return nullptr;
}

// Wildcard matches as raw pointers into `root`, walked one segment at a time.
std::vector<const Json*> wildcard_matches(const Json& root, std::string_view path) {
  std::vector<const Json*> frontier{&root};
  for (const auto segment : split_all(path, '.')) {
    std::vector<const Json*> next;
    for (const Json* j : frontier) {
      if (j->is_array() && segment == WILDCARD) {
        for (const auto& item : *j) next.push_back(&item);
      } else if (const Json* child = json_child(*j, segment)) {
        next.push_back(child);
      }
    }
    frontier = std::move(next);
    if (frontier.empty()) break;
  }
  return frontier;
}

ResolvedValuePtr concrete_at(const JsonPtr& root, std::string_view path) {
  if (path.find(WILDCARD) != std::string_view::npos) {
    const auto matches = json_ptrs_matching_wildcard_path(root, path);
    if (matches.empty()) return nullptr;
    std::vector<ResolvedValuePtr> variants;
    variants.reserve(matches.size());
    for (const auto& m : matches) variants.push_back(ResolvedValue::concrete(m));
    return ResolvedValue::enumeration(std::move(variants));
  }
  // Each dot-separated segment in turn ("a..b" has an empty middle one), read in place.
  const Json* j = root.get();
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    j = json_child(*j, path.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (j == nullptr) return nullptr;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return ResolvedValue::concrete(JsonPtr(root, j));
}

ResolvedValuePtr item_step(const ResolvedValuePtr& item, std::optional<std::string_view> rest) {
  return rest ? resolved_value_at_path(item, *rest) : item;
}

}  // namespace

std::optional<std::uint64_t> parse_path_index(std::string_view segment) noexcept {
  if (!segment.empty() && segment.front() == '+') segment.remove_prefix(1);
  if (segment.empty()) return std::nullopt;
  for (const char c : segment) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(segment.data(), segment.data() + segment.size(), value);
  if (ec != std::errc() || ptr != segment.data() + segment.size()) return std::nullopt;
  return value;
}

ResolvedValuePtr resolved_value_at_path(const ResolvedValuePtr& value, std::string_view path) {
  const std::size_t dot = path.find('.');
  const std::string_view head = path.substr(0, dot);
  std::optional<std::string_view> rest;
  if (dot != std::string_view::npos && dot + 1 < path.size()) rest = path.substr(dot + 1);

  switch (value->kind()) {
    case ValueKind::Concrete:
      return concrete_at(ResolvedValue::shared_json(value), path);
    case ValueKind::List: {
      const auto& items = value->as<List>()->items;
      if (head == WILDCARD) {
        std::vector<ResolvedValuePtr> found;
        for (const auto& item : items) {
          if (auto r = item_step(item, rest)) found.push_back(std::move(r));
        }
        if (found.empty()) return nullptr;
        return ResolvedValue::enumeration(std::move(found));
      }
      const auto idx = parse_path_index(head);
      if (!idx || *idx >= items.size()) return nullptr;
      return item_step(items[static_cast<std::size_t>(*idx)], rest);
    }
    case ValueKind::Map: {
      for (const auto& e : value->as<Map>()->entries) {
        if (e.key == head) return item_step(e.value, rest);
      }
      return nullptr;
    }
    case ValueKind::Enum: {
      // Each variant's value at the path keeps what the variant's choice implies.
      const auto& e = *value->as<Enum>();
      std::vector<ResolvedValuePtr> found;
      std::vector<ConditionScenario> implied;
      for (std::size_t i = 0; i < e.variants.size(); ++i) {
        if (auto r = resolved_value_at_path(e.variants[i], path)) {
          found.push_back(std::move(r));
          implied.push_back(e.implied_by(i));
        }
      }
      if (found.empty()) return nullptr;
      return ResolvedValue::enumeration(std::move(found), std::move(implied));
    }
    case ValueKind::Conditional: {
      const auto& c = *value->as<Conditional>();
      auto t = resolved_value_at_path(c.if_true, path);
      auto f = resolved_value_at_path(c.if_false, path);
      if (!t && !f) return nullptr;
      if (!t) t = ResolvedValue::dynamic("path not found in true branch");
      if (!f) f = ResolvedValue::dynamic("path not found in false branch");
      return ResolvedValue::conditional(c.condition, std::move(t), std::move(f));
    }
    default:
      return nullptr;
  }
}

std::vector<Json> json_values_matching_wildcard_path(const Json& value, std::string_view path) {
  std::vector<Json> out;
  for (const Json* j : wildcard_matches(value, path)) out.push_back(*j);
  return out;
}

std::vector<JsonPtr> json_ptrs_matching_wildcard_path(const JsonPtr& root, std::string_view path) {
  std::vector<JsonPtr> out;
  for (const Json* j : wildcard_matches(*root, path)) out.emplace_back(root, j);
  return out;
}

}  // namespace formwork::template_model::resolved_value

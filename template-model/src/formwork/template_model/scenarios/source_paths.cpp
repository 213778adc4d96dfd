#include "formwork/template_model/scenarios/source_paths.hpp"

#include "formwork/common/json.hpp"
#include "formwork/template_model/scenarios/value_paths.hpp"

namespace formwork::template_model::resolved_value {
namespace {

using resolver::Conditional;
using resolver::Enum;
using resolver::List;
using resolver::Map;
using resolver::ValueKind;

// The walk works on a span of the segments (index `at`) so that no step copies them.
std::optional<std::string> json_step(const Json& value, const std::vector<std::string>& segments,
                                     std::size_t at, std::string path) {
  const Json* j = &value;
  for (; at < segments.size(); ++at) {
    const std::string& seg = segments[at];
    if (j->is_array()) {
      const auto idx = parse_path_index(seg);
      if (!idx || *idx >= j->size()) return std::nullopt;
      j = &(*j)[static_cast<std::size_t>(*idx)];
    } else if (j->is_object()) {
      const auto it = j->find(seg);
      if (it == j->end()) return std::nullopt;
      j = &*it;
    } else {
      return std::nullopt;
    }
    path = append_source_path(path, seg);
  }
  return path;
}

std::optional<std::string> value_step(const ResolvedValue& value, const std::vector<std::string>& segments,
                                      std::size_t at, const ConditionScenario& scenario,
                                      const std::string& path) {
  const bool done = at >= segments.size();
  switch (value.kind()) {
    case ValueKind::Concrete:
      return json_step(value.as<resolver::Concrete>()->value(), segments, at, path);
    case ValueKind::List: {
      if (done) return std::nullopt;
      const auto& items = value.as<List>()->items;
      const auto idx = parse_path_index(segments[at]);
      if (!idx || *idx >= items.size()) return std::nullopt;
      return value_step(*items[static_cast<std::size_t>(*idx)], segments, at + 1, scenario,
                        append_source_path(path, segments[at]));
    }
    case ValueKind::Map: {
      if (done) return std::nullopt;
      for (const auto& e : value.as<Map>()->entries) {
        if (e.key == segments[at]) {
          return value_step(*e.value, segments, at + 1, scenario, append_source_path(path, e.key));
        }
      }
      return std::nullopt;
    }
    case ValueKind::Enum: {
      for (const auto& v : value.as<Enum>()->variants) {
        if (auto r = value_step(*v, segments, at, scenario, path)) return r;
      }
      return std::nullopt;
    }
    case ValueKind::Conditional: {
      const auto& c = *value.as<Conditional>();
      const auto decided = scenario.get(c.condition);
      if (!decided) return std::nullopt;
      const std::string next = append_source_path(append_source_path(path, "Fn::If"), *decided ? "1" : "2");
      const ResolvedValue& chosen = *decided ? *c.if_true : *c.if_false;
      // A list or object a branch chooses at the end of the path is written at that branch.
      if (done && (chosen.is<List>() || chosen.is<Map>())) return next;
      return value_step(chosen, segments, at, scenario, next);
    }
    default:  // Reference, Dynamic, TypedDynamic
      if (done) return path;
      return std::nullopt;
  }
}

}  // namespace

std::string append_source_path(std::string_view path, std::string_view segment) {
  std::string out;
  out.reserve(path.size() + 1 + segment.size());
  out.append(path);
  if (!path.empty()) out.push_back('.');
  out.append(segment);
  return out;
}

std::optional<std::string> scenario_source_path_at(const ResolvedValue& value,
                                                   std::string_view effective_path,
                                                   const ConditionScenario& scenario,
                                                   std::string_view base_path) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= effective_path.size()) {
    std::size_t dot = effective_path.find('.', start);
    if (dot == std::string_view::npos) dot = effective_path.size();
    if (dot > start) segments.emplace_back(effective_path.substr(start, dot - start));
    start = dot + 1;
  }
  return value_step(value, segments, 0, scenario, std::string(base_path));
}

std::optional<std::string> scenario_source_path_segments(const ResolvedValue& value,
                                                         const std::vector<std::string>& segments,
                                                         const ConditionScenario& scenario,
                                                         const std::string& path_so_far) {
  return value_step(value, segments, 0, scenario, path_so_far);
}

std::optional<std::string> json_scenario_source_path(const Json& value,
                                                     const std::vector<std::string>& segments,
                                                     const std::string& path_so_far) {
  return json_step(value, segments, 0, path_so_far);
}

std::optional<std::string> effective_path_from_scenario_source_path(std::string_view source_path) {
  if (source_path.empty()) return std::string();
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = source_path.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? source_path.size() : dot;
    if (end == start) return std::nullopt;  // empty segment
    segments.push_back(source_path.substr(start, end - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i] == "Fn::If") {
      if (i + 1 >= segments.size() || (segments[i + 1] != "1" && segments[i + 1] != "2")) return std::nullopt;
      ++i;
      continue;
    }
    out = append_source_path(out, segments[i]);
  }
  return out;
}

}  // namespace formwork::template_model::resolved_value

#include "formwork/template_model/analyses/hardcoded_az.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include <optional>

#include "formwork/common/fault.hpp"
#include "formwork/common/json.hpp"

namespace formwork::template_model::hardcoded_az {

namespace {

const re2::RE2& az_re() {
  static const re2::RE2* const re = [] {
    auto* compiled = new re2::RE2(AVAILABILITY_ZONE_PATTERN);
    if (!compiled->ok()) throw InternalFault("AVAILABILITY_ZONE_PATTERN is a valid regex");
    return compiled;
  }();
  return *re;
}

// The value at a path: the deep lookup, or the stored top-level property when that finds nothing.
resolver::ResolvedValuePtr value_at(const AzQueries& model, std::string_view id, const std::string& path) {
  if (auto deep = model.resolve_deep(id, path)) return deep;
  return model.resolve(id, path);
}

void push_if_hardcoded_az(const AzQueries& model, std::string_view id, const std::string& path,
                          std::vector<HardcodedAz>& out) {
  for (AzAlternative& a : model.alternatives(id, path)) {
    if (a.from_intrinsic || a.value == nullptr) continue;
    const auto* c = a.value->as<resolver::Concrete>();
    if (c == nullptr || !c->value().is_string()) continue;
    const auto& zone = c->value().get_ref<const std::string&>();
    if (is_zone_name(zone)) out.push_back({path, zone, std::move(a.scenario)});
  }
}

// The walk of one table row. Rows have at most two "{}" segments, so the recursion is
// bounded by the table, not by the template.
void walk(const AzQueries& model, std::string_view id, const std::vector<std::string_view>& segments,
          std::size_t pos, const std::string& path, std::vector<HardcodedAz>& out) {
  if (pos == segments.size()) {
    push_if_hardcoded_az(model, id, path, out);
    return;
  }
  std::string_view seg = segments[pos];
  if (seg == "*") {
    if (model.is_from_intrinsic(id, path)) return;
    const std::size_t n = model.list_positions(id, path);
    for (std::size_t i = 0; i < n; ++i) push_if_hardcoded_az(model, id, fmt::format("{}.{}", path, i), out);
    return;
  }
  if (seg == "{}") {
    const std::size_t n = model.list_positions(id, path);
    for (std::size_t i = 0; i < n; ++i) walk(model, id, segments, pos + 1, fmt::format("{}.{}", path, i), out);
    return;
  }
  walk(model, id, segments, pos + 1, fmt::format("{}.{}", path, seg), out);
}

}  // namespace

std::vector<AzAlternative> AzQueries::alternatives(std::string_view logical_id, std::string_view path) const {
  std::vector<AzAlternative> out;
  const std::string text(path);
  out.push_back(AzAlternative{value_at(*this, logical_id, text), {}, is_from_intrinsic(logical_id, path)});
  return out;
}

std::size_t AzQueries::list_positions(std::string_view logical_id, std::string_view path) const {
  const auto v = value_at(*this, logical_id, std::string(path));
  if (!v) return 0;
  if (const auto* c = v->as<resolver::Concrete>()) return c->value().is_array() ? c->value().size() : 0;
  if (const auto* l = v->as<resolver::List>()) return l->items.size();
  return 0;
}

std::vector<HardcodedAz> find(const AzQueries& model, std::string_view logical_id, std::string_view resource_type) {
  std::vector<HardcodedAz> out;
  for (const AzPropertyRow& row : AZ_PROPERTY_TABLE) {
    if (row.resource_type != resource_type) continue;
    std::vector<std::string_view> segments;
    std::string_view rest = row.path;
    while (true) {
      std::size_t dot = rest.find('.');
      segments.push_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    walk(model, logical_id, segments, 0, "Properties", out);
  }
  return out;
}

bool is_zone_name(std::string_view text) {
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), az_re());
}

std::string message(std::string_view zone) {
  return fmt::format("Avoid hardcoding availability zones '{}'", zone);
}

}  // namespace formwork::template_model::hardcoded_az

/*
 * Turns the rule tables document into checked tables in two separate stages. Reading walks the
 * JSON tree and fills a RuleTablesRaw by position, with the name table and the array of list
 * pointers kept in step so that an index from one selects the field in the other. Validation then
 * takes the raw tables by value, checks the lists and the pattern, parses the path lists into
 * segments and moves the plain lists into the result. Both stages stop at the first failure and
 * return its message, so a caller gets either complete tables or one error.
 */
#include "formwork/data_source/rule_tables.hpp"

#include <fmt/format.h>

#include <array>
#include <unordered_set>

#include "formwork/data_source/strict_json.hpp"

namespace formwork::data_source {

namespace {

namespace sj = strict_json;

// The position of a name here is the index that read_raw receives, so the order must match the
// fields of RuleTablesRaw and the pointers in lists_of. A name added or moved here alone would
// send values to the wrong field.
constexpr std::array<std::string_view, 22> TABLE_NAMES = {
    "api_gateway_mixing_resource_types",
    "ebs_iops_ignored_volume_types",
    "ebs_iops_property_paths",
    "iam_role_arn_property_paths",
    "image_id_parameter_types",
    "image_id_property_paths",
    "lambda_zip_required_properties",
    "package_property_paths",
    "password_property_names",
    "previous_generation_instance_pattern",
    "previous_generation_instance_property_paths",
    "resource_policy_paths",
    "secret_dynamic_reference_property_paths",
    "snapshot_capable_resource_types",
    "snapstart_recommendation_excluded_runtimes",
    "snapstart_recommendation_runtime_prefixes",
    "snapstart_runtime_prefixes",
    "snapstart_supported_regions",
    "snapstart_unsupported_runtime_prefixes",
    "snapstart_unsupported_runtimes",
    "update_policy_resource_types",
    "valid_parameter_types",
};

// Position of the one table that is a single string, not a list. Both index mappings below depend
// on it, so it has to change whenever a name is inserted before the pattern.
constexpr std::size_t PATTERN_INDEX = 9;

// The 21 string lists of a RuleTablesRaw, in declaration order (the pattern skipped).
std::array<std::vector<std::string>*, 21> lists_of(RuleTablesRaw& r) {
  // All pointers have the same type, so the compiler can't catch two swapped entries; the order
  // has to follow TABLE_NAMES without the pattern. They point into `r` and are valid only while it
  // lives.
  return {&r.api_gateway_mixing_resource_types,
          &r.ebs_iops_ignored_volume_types,
          &r.ebs_iops_property_paths,
          &r.iam_role_arn_property_paths,
          &r.image_id_parameter_types,
          &r.image_id_property_paths,
          &r.lambda_zip_required_properties,
          &r.package_property_paths,
          &r.password_property_names,
          &r.previous_generation_instance_property_paths,
          &r.resource_policy_paths,
          &r.secret_dynamic_reference_property_paths,
          &r.snapshot_capable_resource_types,
          &r.snapstart_recommendation_excluded_runtimes,
          &r.snapstart_recommendation_runtime_prefixes,
          &r.snapstart_runtime_prefixes,
          &r.snapstart_supported_regions,
          &r.snapstart_unsupported_runtime_prefixes,
          &r.snapstart_unsupported_runtimes,
          &r.update_policy_resource_types,
          &r.valid_parameter_types};
}

// Inverse of the mapping in read_raw: from a list's position to its table name, stepping over the
// pattern. List 8 is name 8, password_property_names, while list 9 is name 10,
// previous_generation_instance_property_paths.
std::string_view list_name(std::size_t list_index) {
  return TABLE_NAMES[list_index < PATTERN_INDEX ? list_index : list_index + 1];
}

std::optional<std::string> read_raw(const sj::Node& node, RuleTablesRaw& raw) {
  auto lists = lists_of(raw);
  return sj::read_record(node, "RuleTablesRaw", TABLE_NAMES, /*reject_unknown=*/true,
                         [&](std::size_t i, const sj::Node& value) -> std::optional<std::string> {
                           if (i == PATTERN_INDEX) {
                             return sj::read_string(value, raw.previous_generation_instance_pattern);
                           }
                           // Lists after the pattern sit one place lower than their names: name
                           // 12, secret_dynamic_reference_property_paths, fills list 11. Index 9
                           // has already returned above, so no name is mapped onto a neighbour's
                           // list.
                           return sj::read_string_list(value, *lists[i < PATTERN_INDEX ? i : i - 1]);
                         });
}

}  // namespace

// Covers the segments only, starting at "Properties"; callers that want the full path put
// "Resources/" and the resource type in front themselves.
std::string ResourcePropertyPath::joined(std::string_view sep) const {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) out += sep;
    if (const auto* key = std::get_if<PathKey>(&segments[i])) {
      out += key->name;
    } else {
      out += '*';
    }
  }
  return out;
}

Result<ResourcePropertyPath, std::string> ResourcePropertyPath::parse(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    // The text after the last slash is pushed even when empty, so `parts` has at least one element
    // and parts[0] is valid for empty text too. A trailing slash yields an empty last part, which
    // is rejected below.
    if (slash == std::string_view::npos) {
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  if (parts[0] != "Resources") return make_err(fmt::format("path must start with 'Resources/': {}", text));
  // Must come before parts[1] and parts[2] are read. It also guarantees at least two segments in
  // the result: "Properties" and one more.
  if (parts.size() < 4) {
    return make_err(fmt::format(
        "path too short, expected at least Resources/<type>/Properties/<segment>: {}", text));
  }
  // The prefix test below would reject an empty type as well; checking it first gives the more
  // precise message.
  if (parts[1].empty()) return make_err(fmt::format("empty resource type in path: {}", text));
  if (!parts[1].starts_with("AWS::")) {
    return make_err(fmt::format("resource type must start with 'AWS::': {}", text));
  }
  if (parts[2] != "Properties") {
    return make_err(fmt::format("first segment after resource type must be 'Properties': {}", text));
  }
  ResourcePropertyPath path;
  path.resource_type = std::string(parts[1]);
  path.segments.reserve(parts.size() - 2);
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] == "*") {
      path.segments.emplace_back(PathAny{});
    } else if (parts[i].empty()) {
      return make_err(fmt::format("empty literal segment in path: {}", text));
    } else {
      path.segments.emplace_back(PathKey{std::string(parts[i])});
    }
  }
  return path;
}

Result<NormalizedRuleTablesDocument, std::string> read_rule_tables_document(std::string_view text) {
  auto tree = sj::parse(text);
  if (!tree) return make_err(std::move(tree).error());
  NormalizedRuleTablesDocument doc;
  static constexpr std::array<std::string_view, 1> FIELDS = {"rule_tables"};
  auto err = sj::read_record(*tree, "NormalizedRuleTablesDocument", FIELDS, /*reject_unknown=*/true,
                             [&](std::size_t, const sj::Node& value) {
                               // The outer record has a single field, so the index is ignored and
                               // its value is read as the nested record of tables.
                               return read_raw(value, doc.rule_tables);
                             });
  if (err) return make_err(std::move(*err));
  return doc;
}

// Compares entries exactly, so two that differ only in case both pass. An empty entry is reported
// before a duplicate, even if it occurs twice.
Status<std::string> validate_nonempty_unique(std::span<const std::string> entries,
                                             std::string_view name) {
  if (entries.empty()) return make_err(fmt::format("{} must not be empty", name));
  // Holds views into `entries`, which avoids copying the strings; they stay valid because the
  // span's strings are not changed during the loop.
  std::unordered_set<std::string_view> seen;
  seen.reserve(entries.size());
  for (const std::string& entry : entries) {
    if (entry.empty()) return make_err(fmt::format("empty string entry in {}", name));
    if (!seen.insert(entry).second) return make_err(fmt::format("duplicate entry in {}: {}", name, entry));
  }
  return Unit{};
}

// Keeps the order of the entries, and `name` serves only the error text. An empty span gives an
// empty vector, not an error, so rejecting empty lists is left to validate_nonempty_unique.
Result<std::vector<ResourcePropertyPath>, std::string> parse_paths(
    std::span<const std::string> entries, std::string_view name) {
  std::vector<ResourcePropertyPath> out;
  out.reserve(entries.size());
  for (const std::string& entry : entries) {
    auto parsed = ResourcePropertyPath::parse(entry);
    if (!parsed) return make_err(fmt::format("invalid path in {}: {}", name, parsed.error()));
    out.push_back(std::move(parsed).value());
  }
  return out;
}

Status<std::string> validate_ebs_iops_shape(std::span<const ResourcePropertyPath> paths) {
  for (const ResourcePropertyPath& p : paths) {
    std::size_t wildcards = 0;
    for (const PathSegment& s : p.segments) wildcards += is_any(s) ? 1 : 0;
    if (wildcards != 1 && wildcards != 2) {
      return make_err(fmt::format(
          "ebs_iops_property_paths entry must have exactly 1 or 2 wildcards, found {} in: Resources/{}/{}",
          wildcards, p.resource_type, p.joined("/")));
    }
    const std::size_t n = p.segments.size();
    // The size tests here and in the next condition keep n - 1 and n - 2 from wrapping around,
    // since this function also accepts paths that were not built by parse.
    const auto* last = n >= 1 ? std::get_if<PathKey>(&p.segments[n - 1]) : nullptr;
    if (n < 2 || last == nullptr || last->name != "Ebs" || !is_any(p.segments[n - 2])) {
      return make_err(fmt::format("ebs_iops_property_paths entry must end in */Ebs: Resources/{}/{}",
                                  p.resource_type, p.joined("/")));
    }
  }
  return Unit{};
}

Result<RuleTables, std::string> RuleTables::validate(RuleTablesRaw raw) {
  {
    // Checks every list, path lists included, before any path is parsed, so an empty or repeated
    // entry in a late table is reported ahead of a malformed path in an early one.
    const auto lists = lists_of(raw);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      auto ok = validate_nonempty_unique(*lists[i], list_name(i));
      if (!ok) return make_err(std::move(ok).error());
    }
  }
  if (raw.previous_generation_instance_pattern.empty()) {
    return make_err(std::string("previous_generation_instance_pattern must not be empty"));
  }

  RuleTables out;
  auto ebs = parse_paths(raw.ebs_iops_property_paths, "ebs_iops_property_paths");
  if (!ebs) return make_err(std::move(ebs).error());
  // The shape check needs parsed segments and applies to this table alone, which is why it is
  // handled apart from the path lists below.
  if (auto shape = validate_ebs_iops_shape(*ebs); !shape) return make_err(std::move(shape).error());
  out.ebs_iops_property_paths = std::move(ebs).value();

  struct PathList {
    std::vector<std::string>* raw;
    std::vector<ResourcePropertyPath>* parsed;
    std::string_view name;
  };
  // Each row ties a raw list to its destination in `out`; the name is used only in errors, so a
  // mismatched row would compile and fill the wrong table.
  const std::array<PathList, 6> path_lists = {{
      {&raw.iam_role_arn_property_paths, &out.iam_role_arn_property_paths, "iam_role_arn_property_paths"},
      {&raw.image_id_property_paths, &out.image_id_property_paths, "image_id_property_paths"},
      {&raw.package_property_paths, &out.package_property_paths, "package_property_paths"},
      {&raw.previous_generation_instance_property_paths, &out.previous_generation_instance_property_paths,
       "previous_generation_instance_property_paths"},
      {&raw.resource_policy_paths, &out.resource_policy_paths, "resource_policy_paths"},
      {&raw.secret_dynamic_reference_property_paths, &out.secret_dynamic_reference_property_paths,
       "secret_dynamic_reference_property_paths"},
  }};
  for (const PathList& pl : path_lists) {
    auto parsed = parse_paths(*pl.raw, pl.name);
    if (!parsed) return make_err(std::move(parsed).error());
    *pl.parsed = std::move(parsed).value();
  }

  // The remaining tables need no conversion and are moved out of `raw`, which is this function's
  // own copy. This has to stay after all checks, because a moved-from list no longer holds
  // dependable contents.
  out.api_gateway_mixing_resource_types = std::move(raw.api_gateway_mixing_resource_types);
  out.ebs_iops_ignored_volume_types = std::move(raw.ebs_iops_ignored_volume_types);
  out.image_id_parameter_types = std::move(raw.image_id_parameter_types);
  out.lambda_zip_required_properties = std::move(raw.lambda_zip_required_properties);
  out.password_property_names = std::move(raw.password_property_names);
  out.previous_generation_instance_pattern = std::move(raw.previous_generation_instance_pattern);
  out.snapshot_capable_resource_types = std::move(raw.snapshot_capable_resource_types);
  out.snapstart_recommendation_excluded_runtimes = std::move(raw.snapstart_recommendation_excluded_runtimes);
  out.snapstart_recommendation_runtime_prefixes = std::move(raw.snapstart_recommendation_runtime_prefixes);
  out.snapstart_runtime_prefixes = std::move(raw.snapstart_runtime_prefixes);
  out.snapstart_supported_regions = std::move(raw.snapstart_supported_regions);
  out.snapstart_unsupported_runtime_prefixes = std::move(raw.snapstart_unsupported_runtime_prefixes);
  out.snapstart_unsupported_runtimes = std::move(raw.snapstart_unsupported_runtimes);
  out.update_policy_resource_types = std::move(raw.update_policy_resource_types);
  out.valid_parameter_types = std::move(raw.valid_parameter_types);
  return out;
}

}  // namespace formwork::data_source

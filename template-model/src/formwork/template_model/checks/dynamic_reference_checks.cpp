/*
 * Scans every string of the parsed template for dynamic references and reports bad syntax,
 * forbidden places and stray blanks. check_dynamic_references drives it: one pass over the arena,
 * where a string holding "{{" has its path split into components that the syntax and placement
 * checks share. Placement first classifies the path, then for SSM secure strings in resource
 * properties reduces it to a type-based form and looks that up in a fixed list. The map of
 * resource types this needs is built at most once per run and reused for later strings.
 */
#include "formwork/template_model/checks/dynamic_reference_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "formwork/template_model/analyses/dynamic_ref.hpp"

namespace formwork::template_model::checks {
namespace {

// The "Fn::" keys of the intrinsic functions, as path components.
constexpr std::array<std::string_view, 26> FUNCTION_KEYS = {
    "Fn::GetAtt",      "Fn::Sub",           "Fn::Join",          "Fn::Select",     "Fn::If",
    "Fn::FindInMap",   "Fn::Split",         "Fn::Base64",        "Fn::Cidr",       "Fn::GetAZs",
    "Fn::ImportValue", "Fn::GetStackOutput", "Fn::Transform",    "Fn::And",        "Fn::Or",
    "Fn::Not",         "Fn::Equals",        "Fn::ToJsonString",  "Fn::Length",     "Fn::ForEach",
    "Fn::ValueOf",     "Fn::ValueOfAll",    "Fn::RefAll",        "Fn::Contains",   "Fn::EachMemberEquals",
    "Fn::EachMemberIn"};

// Normalised property paths where an ssm-secure reference may stand.
constexpr std::array<std::string_view, 11> PASSWORD_PROPERTY_PATHS = {
    "Resources/AWS::DirectoryService::MicrosoftAD/Properties/Password",
    "Resources/AWS::DirectoryService::SimpleAD/Properties/Password",
    "Resources/AWS::ElastiCache::ReplicationGroup/Properties/AuthToken",
    "Resources/AWS::IAM::User/Properties/LoginProfile/Password",
    "Resources/AWS::KinesisFirehose::DeliveryStream/Properties/RedshiftDestinationConfiguration/Password",
    "Resources/AWS::OpsWorks::App/Properties/AppSource/Password",
    "Resources/AWS::OpsWorks::Stack/Properties/RdsDbInstances/*/DbPassword",
    "Resources/AWS::OpsWorks::Stack/Properties/CustomCookbooksSource/Password",
    "Resources/AWS::RDS::DBCluster/Properties/MasterUserPassword",
    "Resources/AWS::RDS::DBInstance/Properties/MasterUserPassword",
    "Resources/AWS::Redshift::Cluster/Properties/MasterUserPassword",
};

bool is_function_component(std::string_view c) {
  return std::find(FUNCTION_KEYS.begin(), FUNCTION_KEYS.end(), c) != FUNCTION_KEYS.end();
}

// True when some component is a function key other than the ones allowed.
bool under_function_other_than(const std::vector<std::string_view>& parts,
                               std::initializer_list<std::string_view> allowed) {
  // Components are compared whole and case-sensitively. With only Fn::If allowed, a path through
  // Fn::If/1/Fn::Join/1 gives true because of Fn::Join, while Fn::If/1 alone gives false.
  for (std::string_view c : parts) {
    if (!is_function_component(c)) continue;
    if (std::find(allowed.begin(), allowed.end(), c) == allowed.end()) return true;
  }
  return false;
}

// ASCII digits with one optional leading "+", no overflow of 64 bits.
bool is_u64_decimal(std::string_view s) {
  // A lone "+" is empty after this step and is rejected.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v * 10 + d cannot wrap. 18446744073709551615 passes; with a
    // final 6 the limit is 1844674407370955160, the digits so far are one above it, and the number
    // is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  return true;
}

// Byte length of the Unicode white-space character at `pos`, 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  // Bytes beyond the end read as 0, so a multi-byte sequence cut off by the end of the string
  // matches nothing.
  auto b = [&](std::size_t i) { return pos + i < s.size() ? static_cast<unsigned char>(s[pos + i]) : 0u; };
  unsigned c0 = b(0);
  if ((c0 >= 0x09 && c0 <= 0x0D) || c0 == 0x20) return 1;
  // From here on the tests match UTF-8 sequences: U+0085 and U+00A0 take two bytes, the others
  // three. The returned length is what lets the caller step over a whole character.
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c0 == 0xE2 && b(1) == 0x80) {
    unsigned c2 = b(2);
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

std::size_t skip_white_space(std::string_view s, std::size_t pos) {
  while (std::size_t n = white_space_at(s, pos)) pos += n;
  return pos;
}

// Moves `pos` only on a match, so a failed attempt leaves it usable for another try. `pos` must
// not exceed the size of `s`, or substr throws.
bool take(std::string_view s, std::size_t& pos, std::string_view word) {
  if (s.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

// After "{{": white space, "resolve", optional blanks, ":", optional blanks, a service
// name, optional blanks and ":".
bool is_spaced_reference(std::string_view s, std::size_t pos) {
  std::size_t p = skip_white_space(s, pos);
  // At least one blank must follow the braces: "{{ resolve:ssm:x}}" goes on, "{{resolve :ssm:x}}"
  // stops here.
  if (p == pos) return false;
  if (!take(s, p, "resolve")) return false;
  p = skip_white_space(s, p);
  if (!take(s, p, ":")) return false;
  p = skip_white_space(s, p);
  for (std::string_view service : {"ssm-secure", "secretsmanager", "ssm"}) {
    // Each service starts again from `p`. The colon required below keeps "ssm" from matching the
    // front of "ssm-secure", so the result does not hang on the order of the list.
    std::size_t q = p;
    if (!take(s, q, service)) continue;
    q = skip_white_space(s, q);
    if (q < s.size() && s[q] == ':') return true;
  }
  return false;
}

// Judges the text between the last "{{" and the last "}}" after it. A string without such a pair,
// with nothing between the braces, or whose text does not begin with "resolve:" yields no message.
std::optional<std::string> syntax_error(std::string_view value) {
  std::size_t open = value.rfind("{{");
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view after = value.substr(open + 2);
  std::size_t close = after.rfind("}}");
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  std::string_view content = after.substr(0, close);
  if (content.substr(0, 8) != "resolve:") return std::nullopt;
  std::vector<std::string_view> parts = dynamic_ref::split_parts(content);
  // This test also guards parts[1] and parts[2] below. In the format string doubled braces print
  // as single ones, so the content appears wrapped in "{{" and "}}".
  if (parts.size() < 3) return fmt::format("Dynamic reference '{{{{{}}}}}' must have at least 3 parts", content);
  if (parts[1] == "secretsmanager") {
    // A third part "arn" selects a separate set of rules, since an ARN contains colons of its own.
    return parts[2] == "arn" ? dynamic_ref::secretsmanager_arn_error(parts, content)
                             : dynamic_ref::secretsmanager_error(parts, content);
  }
  if (parts[1] == "ssm" || parts[1] == "ssm-secure") return dynamic_ref::ssm_error(parts, content);
  return fmt::format("'{}' is not one of {}", parts[1], R"(["ssm", "ssm-secure", "secretsmanager"])");
}

// The resource types of the template, read when first asked for: only an SSM secure reference
// in a resource property needs them.
class ResourceTypesOnDemand {
 public:
  ResourceTypesOnDemand(const Arena& arena, NodeId resources_section)
      : arena_(arena), resources_section_(resources_section) {}
  const ResourceTypeMap& get() {
    // Filled once and not replaced later, so references handed out earlier stay valid as long as
    // this object lives. The arena is borrowed and must outlive it.
    if (!types_) types_ = resource_types_of(arena_, resources_section_);
    return *types_;
  }

 private:
  const Arena& arena_;
  NodeId resources_section_;
  std::optional<ResourceTypeMap> types_;
};

// Gives at most one finding per string, the first that applies in the order ssm-secure,
// secretsmanager, ssm. Parameter places can only draw the ssm-secure finding.
std::optional<ParseDefect> placement_error(const Arena& arena, NodeId id, std::string_view value,
                                           const std::vector<std::string_view>& parts,
                                           ResourceTypesOnDemand& resource_types) {
  if (value.find("{{resolve:") == std::string_view::npos) return std::nullopt;
  DynamicReferenceLocation where = classify_reference_location(parts);
  if (where == DynamicReferenceLocation::Other) return std::nullopt;
  // Strings under Fn::Sub are judged here as well as those under Fn::If, which is wider than the
  // syntax check allows.
  if (under_function_other_than(parts, {"Fn::If", "Fn::Sub"})) return std::nullopt;
  auto defect = [&](std::string_view rule, std::string message) {
    return make_parse_defect_at(rule, std::move(message), arena.span(id), arena.path(id));
  };
  if (value.find("{{resolve:ssm-secure:") != std::string_view::npos) {
    bool allowed = false;
    if (where == DynamicReferenceLocation::ResourceProperty) {
      const ResourceTypeMap& types = resource_types.get();
      auto it = types.find(std::string(parts[1]));
      // When the type is unknown the path begins "Resources//Properties", which equals no entry of
      // the list, so the reference is reported.
      std::string norm = normalised_property_path(parts, it == types.end() ? std::string_view() : it->second);
      allowed = std::find(PASSWORD_PROPERTY_PATHS.begin(), PASSWORD_PROPERTY_PATHS.end(), norm) !=
                PASSWORD_PROPERTY_PATHS.end();
    }
    if (!allowed)
      return defect("E1027", fmt::format("Dynamic reference '{}' to SSM secure strings can only be used in "
                                         "resource properties",
                                         value));
  }
  if (value.find("{{resolve:secretsmanager:") != std::string_view::npos &&
      (where == DynamicReferenceLocation::ResourceMetadata || where == DynamicReferenceLocation::OutputValue ||
       where == DynamicReferenceLocation::OutputExport))
    return defect("E1051",
                  fmt::format("Dynamic reference '{}' to secrets manager can only be used in resource properties",
                              value));
  // The colon after "ssm" keeps this from matching "{{resolve:ssm-secure:".
  if (value.find("{{resolve:ssm:") != std::string_view::npos && where == DynamicReferenceLocation::OutputExport)
    return defect("E1052", fmt::format("Dynamic reference '{}' to SSM parameters is not allowed here", value));
  return std::nullopt;
}

}  // namespace

ResourceTypeMap resource_types_of(const Arena& arena, NodeId resources_section) {
  ResourceTypeMap out;
  if (!arena.contains(resources_section)) return out;
  const auto* section = arena.node(resources_section).as_object();
  if (section == nullptr) return out;
  for (const auto& entry : section->members) {
    if (!arena.contains(entry.value)) continue;
    const auto* body = arena.node(entry.value).as_object();
    if (body == nullptr) continue;
    auto type = body->find("Type");
    if (!type || !arena.contains(*type)) continue;
    // emplace keeps the first type if a logical id occurs twice. Resources without a string Type
    // are left out, and a lookup treats them as unknown.
    if (const std::string* text = arena.node(*type).as_string()) out.emplace(entry.key, *text);
  }
  return out;
}

DynamicReferenceLocation classify_reference_location(const std::vector<std::string_view>& c) {
  using L = DynamicReferenceLocation;
  // Shorter paths lack the third component that the tests below read.
  if (c.size() < 3) return L::Other;
  if (c[0] == "Parameters" && (c[2] == "Default" || c[2] == "AllowedValues")) return L::Parameter;
  if (c[0] == "Resources" && c[2] == "Metadata") return L::ResourceMetadata;
  if (c[0] == "Resources" && c[2] == "Properties") return L::ResourceProperty;
  // Only the first three components decide, so a string deep inside the value, as in
  // Outputs/U/Value/Fn::Join/1/0, is still classed as OutputValue.
  if (c[0] == "Outputs" && c[2] == "Value") return L::OutputValue;
  if (c[0] == "Outputs" && c[2] == "Export") return L::OutputExport;
  return L::Other;
}

std::string normalised_property_path(const std::vector<std::string_view>& c, std::string_view type) {
  std::string out = "Resources/";
  out += type;
  out += "/Properties";
  bool skip = false;
  for (std::size_t i = 3; i < c.size(); ++i) {
    if (is_function_component(c[i])) {
      skip = true;
    } else if (is_u64_decimal(c[i])) {
      if (!skip) out += "/*";
    } else {
      out += '/';
      out += c[i];
      // Numbers are dropped from a function key up to the next ordinary name; after that name they
      // count as list indexes again.
      skip = false;
    }
  }
  return out;
}

void check_dynamic_references(const Arena& arena, NodeId resources_section, std::vector<ParseDefect>& defects) {
  ResourceTypesOnDemand types(arena, resources_section);
  for (NodeId id = 0; id < arena.size(); ++id) {
    const std::string* text = arena.node(id).as_string();
    if (text == nullptr) continue;
    std::string_view value = *text;
    std::size_t first_open = value.find("{{");
    if (first_open == std::string_view::npos) continue;  // no check looks at a string without "{{"
    std::vector<std::string_view> parts = arena.paths().components(arena.path_id(id));

    // Syntax is judged only where no function other than Fn::If encloses the string; an argument
    // of Fn::Join, for instance, may hold just a piece of the final text.
    if (!under_function_other_than(parts, {"Fn::If"}))
      if (auto message = syntax_error(value))
        defects.push_back(make_parse_defect_at("E1050", std::move(*message), arena.span(id), arena.path(id)));

    if (auto placed = placement_error(arena, id, value, parts, types)) defects.push_back(std::move(*placed));

    // Resumes one character after the last hit, not two, so overlapping braces are tried too: in
    // "{{{ resolve:ssm:x}}" the pair at 0 fails and the pair at 1 matches.
    for (std::size_t open = first_open; open != std::string_view::npos; open = value.find("{{", open + 1)) {
      if (!is_spaced_reference(value, open + 2)) continue;
      defects.push_back(make_parse_defect_at(
          "W1053",
          fmt::format("'{}' has spaces and will not be resolved as a dynamic reference. Remove spaces from "
                      "'{{{{resolve:...}}}}'",
                      value),
          arena.span(id), arena.path(id)));
      // One finding per string is enough, since the message quotes the whole value.
      break;
    }
  }
}

}  // namespace formwork::template_model::checks

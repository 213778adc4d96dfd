// Fn::FindInMap, Fn::Cidr and Fn::GetAZs: argument handling (paths, spreading a mapping
// name or an address block over its alternatives, observations) and the zone and block
// computations.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "formwork/common/json.hpp"
#include "formwork/template_model/analyses/regions.hpp"
#include "formwork/template_model/resolver/resolver.hpp"
#include "formwork/template_model/resolver/value_functions.hpp"

namespace formwork::template_model::resolver {

namespace {

// Computes the values of three intrinsics in two layers. The Resolver methods resolve the argument
// nodes, record what was used and, for maps and address blocks, spread over alternatives; free
// functions then work on resolved values and touch no resolver state. Input that cannot be
// computed becomes a Dynamic with a reason instead of an error. FindInMap alone shares state
// between calls, the counters in lookup_ that bound how many alternatives are produced.
constexpr std::string_view CIDR_FAILED = "Cidr calculation failed";
constexpr std::string_view CIDR_RUNTIME = "Cidr runtime value";
constexpr std::string_view GETAZS_RUNTIME = "GetAZs runtime value";

ResolvedValuePtr cidr_dyn(std::string_view reason) { return ResolvedValue::dynamic(std::string(reason)); }

// Zone letters of the regions that do not have exactly a, b and c.
struct ZoneLetters {
  std::string_view region;
  std::string_view letters;
};
// A region missing from this table gets "abc". Each letter is appended to the region name, so "ac"
// yields us-west-1a and us-west-1c.
constexpr std::array<ZoneLetters, 6> ZONE_EXCEPTIONS = {{
    {"ap-northeast-1", "abcd"},
    {"ap-northeast-2", "abcd"},
    {"ca-central-1", "abcd"},
    {"us-west-2", "abcd"},
    {"us-east-1", "abcdef"},
    {"us-west-1", "ac"},
}};

// An unsigned decimal text: an optional leading "+", then digits only, no overflow.
template <class T>
std::optional<T> read_unsigned(std::string_view text) {
  // std::from_chars does not accept a plus sign, so one is dropped here; a second one fails the
  // digit check below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value = 0;
  // With only digits left, the remaining failure is overflow: "4294967296" gives nothing for a
  // 32-bit T.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whether the text is an unsigned decimal (an optional leading "+", then digits only),
// whatever its size.
bool all_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A count or a number of bits: a non-negative JSON integer, or a string holding one;
// anything else is 0. An integer beyond the 64-bit range (a digit string that overflows,
// or a number the reader could only hold as a float that large) is none: no block can be
// calculated from it.
std::optional<std::uint64_t> read_u64(const Json& j) {
  // Unsigned comes first because is_number_integer() is also true for unsigned numbers, and
  // reading those as int64 would spoil values above the signed maximum.
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer()) {
    const auto i = j.get<std::int64_t>();
    return i < 0 ? 0 : static_cast<std::uint64_t>(i);
  }
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // The bounds are plus and minus 2^64. The negated form also turns NaN into none. A float
    // within the bounds counts as 0 even when whole, so 8.0 reads as 0.
    if (!(d > -18446744073709551616.0 && d < 18446744073709551616.0)) return std::nullopt;
    return 0;
  }
  if (j.is_string()) {
    const std::string& text = j.get_ref<const std::string&>();
    if (auto v = read_unsigned<std::uint64_t>(text)) return *v;
    // Digits that failed to parse can only have overflowed, which is none; other text such as
    // "abc" or "-1" falls through to 0.
    if (all_digits(text)) return std::nullopt;
  }
  return 0;
}

}  // namespace

std::optional<std::vector<std::string>> availability_zones(std::string_view region) {
  if (!regions::is_known_region(region)) return std::nullopt;
  std::string_view letters = "abc";
  for (const auto& e : ZONE_EXCEPTIONS) {
    if (e.region == region) letters = e.letters;
  }
  std::vector<std::string> out;
  out.reserve(letters.size());
  for (char letter : letters) {
    std::string zone(region);
    zone.push_back(letter);
    out.push_back(std::move(zone));
  }
  return out;
}

// Recurses through Enum and Conditional values, so nested alternatives are handled at any depth
// and each gets its own zone list or its own Dynamic.
ResolvedValuePtr resolve_getazs_value(const ResolvedValue& value,
                                      const model::PseudoParameterOverrides& overrides) {
  if (const auto* c = value.as<Concrete>()) {
    std::string region;
    if (c->value().is_string() && !c->value().get_ref<const std::string&>().empty()) {
      region = c->value().get_ref<const std::string&>();
    } else {
      // An empty string or a non-string value means the current region: the override if given,
      // otherwise the default.
      region = overrides.region.value_or(std::string(model::DEFAULT_REGION));
    }
    auto zones = availability_zones(region);
    if (!zones) return ResolvedValue::dynamic(fmt::format("GetAZs unknown region {}", region));
    Json out = Json::array();
    for (auto& z : *zones) out.push_back(Json(std::move(z)));
    return ResolvedValue::concrete(std::move(out));
  }
  if (const auto* e = value.as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(resolve_getazs_value(*alt, overrides));
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  if (const auto* cond = value.as<Conditional>()) {
    return ResolvedValue::conditional(cond->condition,
                                      resolve_getazs_value(*cond->if_true, overrides),
                                      resolve_getazs_value(*cond->if_false, overrides));
  }
  return cidr_dyn(GETAZS_RUNTIME);
}

std::optional<std::vector<std::string>> calculate_cidr_blocks(std::string_view block,
                                                              std::uint64_t count,
                                                              std::uint64_t cidr_bits) {
  const auto slash = block.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto prefix = read_unsigned<std::uint32_t>(block.substr(slash + 1));
  if (!prefix || *prefix > 32) return std::nullopt;
  // Must precede the subtraction below, which would wrap around for larger values.
  if (cidr_bits > 32) return std::nullopt;
  const std::uint32_t p = *prefix;
  const auto n = static_cast<std::uint32_t>(32 - cidr_bits);
  // As p is at least 0, this also rejects 32 bits (n = 0), which keeps the later shift by
  // cidr_bits below 32.
  if (n <= p) return std::nullopt;  // sub-blocks must be smaller than the block

  // Exactly four dotted pieces of 0..255.
  std::string_view address = block.substr(0, slash);
  std::uint32_t ip = 0;
  int pieces = 0;
  while (true) {
    const auto dot = address.find('.');
    const auto piece = read_unsigned<std::uint32_t>(address.substr(0, dot));
    // An empty piece, as in "10..0.0", fails to parse. The test for four pieces already read stops
    // a fifth from shifting the first out of ip.
    if (!piece || *piece > 255 || pieces == 4) return std::nullopt;
    ip = (ip << 8) | *piece;
    ++pieces;
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  if (pieces != 4) return std::nullopt;

  const std::uint32_t host_bits = 32 - p;  // 1..32, as n > p
  const std::uint32_t base = host_bits == 32 ? 0 : (ip & ~((std::uint32_t{1} << host_bits) - 1));
  // Sub-blocks the block holds: 2^(n - p), with n - p in 1..32.
  const std::uint64_t held = std::uint64_t{1} << (n - p);
  if (count > held) return std::nullopt;  // blocks never run past the given block
  // The cap comes after the capacity check: asking for 300 blocks where 4096 fit returns 256, but
  // asking for 300 where 256 fit fails.
  const std::uint64_t blocks = std::min<std::uint64_t>(count, 256);
  const std::uint64_t step = std::uint64_t{1} << cidr_bits;  // cidr_bits < 32 here
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(blocks));
  for (std::uint64_t i = 0; i < blocks; ++i) {
    const auto start = static_cast<std::uint32_t>(base + i * step);  // stays inside the block
    out.push_back(fmt::format("{}.{}.{}.{}/{}", start >> 24, (start >> 16) & 255,
                              (start >> 8) & 255, start & 255, n));
  }
  return out;
}

// Needs all three arguments Concrete; spreading over block alternatives is left to resolve_cidr.
ResolvedValuePtr resolve_cidr_value(const ResolvedValue& block, const ResolvedValue& count,
                                    const ResolvedValue& cidr_bits) {
  const auto* b = block.as<Concrete>();
  const auto* c = count.as<Concrete>();
  const auto* s = cidr_bits.as<Concrete>();
  if (b == nullptr || c == nullptr || s == nullptr) return cidr_dyn(CIDR_RUNTIME);
  // A non-string block becomes an empty view, which has no slash and so ends as a failed
  // calculation. The view points into the block's JSON, so the block must outlive it.
  const std::string_view address =
      b->value().is_string() ? std::string_view(b->value().get_ref<const std::string&>()) : std::string_view();
  const auto n = read_u64(c->value());
  const auto bits = read_u64(s->value());
  if (!n || !bits) return cidr_dyn(CIDR_FAILED);
  auto blocks = calculate_cidr_blocks(address, *n, *bits);
  if (!blocks) return cidr_dyn(CIDR_FAILED);
  Json out = Json::array();
  for (auto& t : *blocks) out.push_back(Json(std::move(t)));
  return ResolvedValue::concrete(std::move(out));
}

ResolvedValuePtr Resolver::resolve_find_in_map(const IntrinsicFn::FindInMap& f, const SourceSpan&) {
  ResolvedValuePtr m;
  ResolvedValuePtr k1;
  ResolvedValuePtr k2;
  {
    // The scopes close before any lookup, so the default value is resolved at the path of the call
    // itself and not below one of its arguments.
    PathScope fn(*this, ".Fn::FindInMap");
    {
      PathScope arg(*this, ".0");
      m = resolve_node(f.map_name);
    }
    {
      PathScope arg(*this, ".1");
      k1 = resolve_node(f.top_level_key);
    }
    PathScope arg(*this, ".2");
    k2 = resolve_node(f.second_level_key);
  }
  // A name that is not a string becomes the empty string, and is still recorded and looked up as
  // such.
  const auto name_of = [](const Concrete& c) {
    return c.value().is_string() ? c.value().get_ref<const std::string&>() : std::string();
  };
  if (const auto* c = m->as<Concrete>()) {
    std::string name = name_of(*c);
    record_mapping_use(name);
    return lookup_mapping(name, *k1, *k2, f.default_value);
  }
  if (const auto* e = m->as<Enum>()) {
    // The lookups for all mapping names share one enumeration budget, so a long list of
    // names cannot multiply the cap of a single lookup.
    if (lookup_.nesting == 0) {
      lookup_.produced = 0;
      lookup_.text_bytes = 0;
    }
    // While this is above zero, a FindInMap reached from inside the loop keeps the running
    // counters instead of resetting them.
    ++lookup_.nesting;
    std::vector<ResolvedValuePtr> out;
    out.reserve(std::min(e->variants.size(), MAX_ENUM_COMBINATIONS));
    for (std::size_t i = 0; i < e->variants.size(); ++i) {
      const ResolvedValuePtr& alt = e->variants[i];
      // Stopping early leaves out shorter than the variants, but its entries still match the first
      // ones by position.
      if (!enum_budget_left()) break;
      const auto* c = alt->as<Concrete>();
      if (c == nullptr) {
        out.push_back(ResolvedValue::dynamic("non-concrete enum map name"));
        ++lookup_.produced;
        continue;
      }
      std::string name = name_of(*c);
      // The index ties the recorded use to what choosing this variant implies.
      record_mapping_use(name, e->implied_by(i));
      ResolvedValuePtr v = lookup_mapping(name, *k1, *k2, f.default_value);
      // A single result is counted here; an Enum result adds nothing at this point.
      if (!v->is<Enum>()) count_enum_element(*v);
      out.push_back(std::move(v));
    }
    --lookup_.nesting;
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  // Reached when the name is neither Concrete nor Enum, a Conditional included; the default then
  // stands in without any mapping being recorded.
  if (f.default_value) return resolve_node(*f.default_value);
  return ResolvedValue::dynamic("FindInMap with dynamic map name");
}

// Only the block is spread, and only one level deep: an Enum as count or bits, or an alternative
// that is itself an Enum, ends as a runtime Dynamic.
ResolvedValuePtr Resolver::resolve_cidr(const IntrinsicFn::Cidr& f, const SourceSpan&) {
  const ResolvedValuePtr block = resolve_node(f.ip_block);
  const ResolvedValuePtr count = resolve_node(f.count);
  const ResolvedValuePtr bits = resolve_node(f.cidr_bits);
  if (const auto* e = block->as<Enum>()) {
    std::vector<ResolvedValuePtr> out;
    out.reserve(e->variants.size());
    for (const auto& alt : e->variants) out.push_back(resolve_cidr_value(*alt, *count, *bits));
    return ResolvedValue::enumeration_from(*e, std::move(out));
  }
  if (const auto* cond = block->as<Conditional>()) {
    return ResolvedValue::conditional(cond->condition, resolve_cidr_value(*cond->if_true, *count, *bits),
                                      resolve_cidr_value(*cond->if_false, *count, *bits));
  }
  return resolve_cidr_value(*block, *count, *bits);
}

ResolvedValuePtr Resolver::resolve_get_azs(const IntrinsicFn::GetAZs& f, const SourceSpan&) {
  record_resolution_source("Intrinsic/Fn::GetAZs", /*replace=*/true);
  // The resolved argument is a temporary that lives until the end of this statement, long enough
  // for the reference passed on.
  return resolve_getazs_value(*resolve_node(f.value), in_.pseudo_parameter_overrides);
}

}  // namespace formwork::template_model::resolver

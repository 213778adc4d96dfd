/*
 * Reads IPv4 and IPv6 networks from text, compares them and writes them back. Both families share
 * one 128-bit Address of two 64-bit halves, with an IPv4 address in the low 32 bits of lo and hi
 * at zero. Parsing splits off the prefix, reads the address and keeps its host bits; masks built
 * from family and prefix then give the first and last address and drive the comparisons. Since the
 * halves do not tell the families apart, each comparison checks the family first.
 */
#include "formwork/template_model/analyses/cidr.hpp"

#include <fmt/format.h>

#include <array>

namespace formwork::template_model::cidr {

namespace {

constexpr std::uint64_t ALL_ONES = ~std::uint64_t{0};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The mask of `prefix` leading one bits over an address of the family, placed as Address
// places addresses of that family.
Address mask_of(Family family, std::uint8_t prefix) {
  if (family == Family::V4) {
    // For /24 the host bits are 0xFFFFFFFF >> 24 = 0xFF, which leaves the mask 0xFFFFFF00.
    const std::uint64_t host = prefix >= 32 ? 0 : (std::uint64_t{0xFFFFFFFFu} >> prefix);
    return {0, std::uint64_t{0xFFFFFFFFu} & ~host};
  }
  // Prefix 0 is answered apart because 64 - 0 would shift a 64-bit value by its full width, which
  // is undefined. A /48 shifts hi by 16 and leaves lo at zero.
  if (prefix == 0) return {0, 0};
  if (prefix <= 64) return {ALL_ONES << (64 - prefix), 0};
  if (prefix >= 128) return {ALL_ONES, ALL_ONES};
  return {ALL_ONES, ALL_ONES << (128 - prefix)};
}

Address host_mask_of(Family family, std::uint8_t prefix) {
  const Address m = mask_of(family, prefix);
  // The complement is held to 32 bits; a plain ~ would also set hi and the upper half of lo, and
  // the last address would no longer be an IPv4 one.
  if (family == Family::V4) return {0, std::uint64_t{0xFFFFFFFFu} & ~m.lo};
  return {~m.hi, ~m.lo};
}

// One decimal octet 0-255 without leading zeros, at `pos`; advances past it.
std::optional<std::uint32_t> read_octet(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::uint32_t value = 0;
  // Stopping after three digits keeps the value at 999 or less until the range check.
  while (pos < text.size() && is_digit(text[pos]) && pos - start < 3) {
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  const std::size_t len = pos - start;
  if (len == 0) return std::nullopt;
  if (pos < text.size() && is_digit(text[pos])) return std::nullopt;  // four digits or more
  // A lone "0" passes, "01" does not.
  if (len > 1 && text[start] == '0') return std::nullopt;
  if (value > 255) return std::nullopt;
  return value;
}

// A whole dotted quad.
std::optional<std::uint32_t> read_dotted_quad(std::string_view text) {
  std::size_t pos = 0;
  std::uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    auto octet = read_octet(text, pos);
    if (!octet) return std::nullopt;
    out = (out << 8) | *octet;
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

// A decimal prefix from 0 to `max`: one optional "+", then digits (leading zeros allowed).
std::optional<std::uint8_t> read_prefix_number(std::string_view text, unsigned max) {
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '+') ++pos;
  // Refuses both an empty text and a lone "+".
  if (pos == text.size()) return std::nullopt;
  unsigned value = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[pos] - '0');
    if (value > max) return std::nullopt;  // also keeps the number from growing
  }
  return static_cast<std::uint8_t>(value);
}

// A dotted netmask whose one bits are contiguous from the top, as a prefix length.
std::optional<std::uint8_t> read_netmask(std::string_view text) {
  auto mask = read_dotted_quad(text);
  if (!mask) return std::nullopt;
  const std::uint32_t inverted = ~*mask;
  // The host part must be ones followed by nothing: inverted + 1 is a power of two (or zero).
  if ((inverted & (inverted + 1)) != 0) return std::nullopt;
  std::uint8_t ones = 0;
  for (std::uint32_t m = *mask; (m & 0x80000000u) != 0; m <<= 1) ++ones;
  return ones;
}

// Splits at the one "/"; a second "/" makes the text no network.
bool split_prefix(std::string_view text, std::string_view& address, std::optional<std::string_view>& prefix) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    address = text;
    prefix.reset();
    return true;
  }
  address = text.substr(0, slash);
  prefix = text.substr(slash + 1);
  return prefix->find('/') == std::string_view::npos;
}

// The sixteen bytes of an IPv6 address text (no prefix).
std::optional<Address> read_ipv6_address(std::string_view text) {
  std::array<std::uint16_t, 8> groups{};
  std::size_t count = 0;
  std::optional<std::size_t> gap;  // group index where "::" stands
  std::size_t pos = 0;
  if (text.size() >= 2 && text[0] == ':' && text[1] == ':') {
    gap = 0;
    pos = 2;
  } else if (!text.empty() && text[0] == ':') {
    return std::nullopt;
  }
  while (pos < text.size()) {
    if (count == 8) return std::nullopt;
    // An embedded dotted quad takes the last two groups.
    const std::size_t next_colon = text.find(':', pos);
    const std::string_view piece = text.substr(pos, next_colon == std::string_view::npos ? text.size() - pos
                                                                                        : next_colon - pos);
    if (piece.find('.') != std::string_view::npos) {
      // The quad fills two groups, so at most six may precede it, and nothing may follow it.
      if (next_colon != std::string_view::npos || count > 6) return std::nullopt;
      auto quad = read_dotted_quad(piece);
      if (!quad) return std::nullopt;
      groups[count++] = static_cast<std::uint16_t>(*quad >> 16);
      groups[count++] = static_cast<std::uint16_t>(*quad & 0xFFFFu);
      pos = text.size();
      break;
    }
    // Four hex digits fill the 16 bits of a group exactly. An empty piece arises from a third
    // colon, as in ":::".
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    std::uint16_t value = 0;
    for (char c : piece) {
      const int h = hex_value(c);
      if (h < 0) return std::nullopt;
      value = static_cast<std::uint16_t>((value << 4) | h);
    }
    groups[count++] = value;
    pos += piece.size();
    if (pos == text.size()) break;
    ++pos;  // the ':'
    if (pos < text.size() && text[pos] == ':') {
      // A second "::" would leave open how many zero groups each one stands for.
      if (gap) return std::nullopt;
      gap = count;
      ++pos;
    } else if (pos == text.size()) {
      return std::nullopt;  // a single trailing ':'
    }
  }
  if (gap) {
    if (count > 7) return std::nullopt;  // "::" stands for at least one group
    const std::size_t fill = 8 - count;
    // Moves the groups after the gap to the end, starting with the last so that none is
    // overwritten before it has moved. "2001:db8::1" has count 3, gap 2 and fill 5: the 1 goes
    // from index 2 to 7, and indexes 2 to 6 become zero.
    for (std::size_t i = count; i > *gap; --i) groups[i - 1 + fill] = groups[i - 1];
    for (std::size_t i = 0; i < fill; ++i) groups[*gap + i] = 0;
  } else if (count != 8) {
    return std::nullopt;
  }
  Address out;
  for (std::size_t i = 0; i < 4; ++i) out.hi = (out.hi << 16) | groups[i];
  for (std::size_t i = 4; i < 8; ++i) out.lo = (out.lo << 16) | groups[i];
  return out;
}

Address bit_and(const Address& a, const Address& b) { return {a.hi & b.hi, a.lo & b.lo}; }
Address bit_or(const Address& a, const Address& b) { return {a.hi | b.hi, a.lo | b.lo}; }

std::string ipv6_text(const Address& a) {
  std::array<std::uint16_t, 8> g{};
  for (std::size_t i = 0; i < 4; ++i) g[i] = static_cast<std::uint16_t>(a.hi >> (48 - 16 * i));
  for (std::size_t i = 0; i < 4; ++i) g[4 + i] = static_cast<std::uint16_t>(a.lo >> (48 - 16 * i));
  // Start 8 means no run was found. Length 1 to begin with means that only runs of two or more
  // zero groups are shortened, and the strict comparison below keeps the first of equally long
  // runs.
  std::size_t best_start = 8;
  std::size_t best_len = 1;
  for (std::size_t i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && g[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // Steps to the last group of the run, and the loop's own increment goes past it. The "::"
      // already ends in a colon, so the next group adds none.
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", g[i]);
  }
  return out;
}

}  // namespace

Address Network::network_address() const { return bit_and(address, mask_of(family, prefix)); }

Address Network::last_address() const { return bit_or(address, host_mask_of(family, prefix)); }

std::optional<Network> parse_ipv4(std::string_view text) {
  std::string_view address_text;
  std::optional<std::string_view> prefix_text;
  if (!split_prefix(text, address_text, prefix_text)) return std::nullopt;
  auto address = read_dotted_quad(address_text);
  if (!address) return std::nullopt;
  std::uint8_t prefix = 32;
  if (prefix_text) {
    auto p = prefix_text->find('.') != std::string_view::npos ? read_netmask(*prefix_text)
                                                               : read_prefix_number(*prefix_text, 32);
    if (!p) return std::nullopt;
    prefix = *p;
  }
  return Network{Family::V4, Address{0, *address}, prefix};
}

std::optional<Network> parse_ipv6(std::string_view text) {
  std::string_view address_text;
  std::optional<std::string_view> prefix_text;
  if (!split_prefix(text, address_text, prefix_text)) return std::nullopt;
  auto address = read_ipv6_address(address_text);
  if (!address) return std::nullopt;
  std::uint8_t prefix = 128;
  if (prefix_text) {
    auto p = read_prefix_number(*prefix_text, 128);
    if (!p) return std::nullopt;
    prefix = *p;
  }
  return Network{Family::V6, *address, prefix};
}

std::optional<Network> parse(std::string_view text) {
  // No text reads as both families, because IPv6 needs eight groups or a "::" and a dotted quad
  // alone has neither.
  if (auto v4 = parse_ipv4(text)) return v4;
  return parse_ipv6(text);
}

bool is_valid_cidr_strict(std::string_view text) {
  if (text.find('/') == std::string_view::npos) return false;
  auto network = parse(text);
  if (!network) return false;
  if (network->family == Family::V6) return true;
  return network->network_address() == network->address;
}

bool contains_address(const Network& network, Family family, const Address& address) {
  if (network.family != family) return false;
  const Address m = mask_of(network.family, network.prefix);
  return bit_and(address, m) == bit_and(network.address, m);
}

bool overlaps(const Network& a, const Network& b) {
  if (a.family != b.family) return false;
  const Address m = mask_of(a.family, a.prefix < b.prefix ? a.prefix : b.prefix);
  return bit_and(a.address, m) == bit_and(b.address, m);
}

bool subnet_of(const Network& inner, const Network& outer) {
  if (inner.family != outer.family) return false;
  return !(inner.address < outer.address) && !(outer.last_address() < inner.last_address());
}

// Writes the address as stored, host bits included, and the prefix as a number even if it was read
// from a netmask.
std::string to_string(const Network& network) {
  if (network.family == Family::V6) return fmt::format("{}/{}", ipv6_text(network.address), network.prefix);
  const std::uint32_t a = network.ipv4();
  return fmt::format("{}.{}.{}.{}/{}", a >> 24, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu, a & 0xFFu, network.prefix);
}

}  // namespace formwork::template_model::cidr

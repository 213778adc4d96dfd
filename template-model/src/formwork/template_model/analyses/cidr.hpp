#pragma once
// IPv4 and IPv6 networks in CIDR notation: strict parsing, containment, overlap and text.
//
// A network keeps its address as written, host bits included; the arithmetic derives the
// network and last addresses with masks only, so nothing ever wraps (prefix 0 and the full
// prefix, /32 and /128, included). Texts are read in one pass with no allocation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formwork::template_model::cidr {

enum class Family : std::uint8_t { V4, V6 };

// A 128-bit address as two halves, most significant first. An IPv4 address lives in the low
// 32 bits of `lo`, `hi` being zero.
struct Address {
  std::uint64_t hi = 0;
  std::uint64_t lo = 0;
  friend bool operator==(const Address&, const Address&) = default;
  friend auto operator<=>(const Address&, const Address&) = default;
};

struct Network {
  Family family = Family::V4;
  Address address;  // as written
  std::uint8_t prefix = 0;
  friend bool operator==(const Network&, const Network&) = default;

  // The address with its host bits cleared, and with them set.
  Address network_address() const;
  Address last_address() const;
  // The IPv4 address as a number whose most significant byte is the first octet.
  std::uint32_t ipv4() const { return static_cast<std::uint32_t>(address.lo); }
};

// An IPv4 network as the VPC analyses read one: a dotted quad (four decimal octets 0-255,
// no leading zeros), optionally "/" and either a decimal prefix 0-32 (leading zeros and one
// leading "+" allowed) or a dotted netmask whose one bits are contiguous from the top. A
// bare address is the network of prefix 32. Anything else, IPv6 included, is none.
std::optional<Network> parse_ipv4(std::string_view text);

// An IPv6 network: eight groups of one to four hex digits separated by ":", one "::" standing
// for one or more zero groups, the last two groups optionally written as a dotted quad;
// optionally "/" and a decimal prefix 0-128 written as for IPv4. A bare address is the
// network of prefix 128. Zone suffixes and every other form are none.
std::optional<Network> parse_ipv6(std::string_view text);

// Either family: IPv4 when the text parses as IPv4, else IPv6.
std::optional<Network> parse(std::string_view text);

// A network written with a "/": an IPv6 network in any case, an IPv4 network only when no
// bit below its prefix is set (with prefix 0 the whole address is zero). A bare address,
// and anything that does not parse, answers false.
bool is_valid_cidr_strict(std::string_view text);

// Whether the address agrees with the network's own address under the network's mask.
// Addresses of the other family are never contained.
bool contains_address(const Network& network, Family family, const Address& address);

// Whether the two blocks share an address: their addresses agree under the shorter of the two
// masks. Blocks of different families never overlap.
bool overlaps(const Network& a, const Network& b);

// Whether `inner` lies within `outer`, the addresses taken as written: inner's address is
// not below outer's and inner's last address is not above outer's. A block written with host
// bits set does not contain blocks that start below its written address. Different families:
// false.
bool subnet_of(const Network& inner, const Network& outer);

// The address as written and the prefix: 10.0.0.0/16; for IPv6 the address in its shortest
// form (lower-case hex, the longest run of two or more zero groups as "::", the first run on
// a tie), 2001:db8::/32.
std::string to_string(const Network& network);

}  // namespace formwork::template_model::cidr

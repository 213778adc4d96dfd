// CIDR arithmetic: which texts are networks, how they print, and containment and overlap at
// the edges of the address space (/0, /32, /128, the all-ones addresses).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formwork/template_model/analyses/cidr.hpp"

namespace {

namespace cidr = formwork::template_model::cidr;

// One input text and the network text it should print as. The printed form shows the address and
// the prefix length together, so a single comparison checks both.
struct ParseCase {
  const char* text;
  std::optional<std::string> printed;  // none: not a network of that family
};

TEST(AnalysesCidr, Ipv4TextsAndTheirPrintedForm) {
  // Two rows guard the number reading. The long run of zeros ending in 32 is still 32, so length
  // alone is no reason to refuse, and 100000000000000000000 does not fit 64 bits, so it must not
  // wrap into the valid range.
  const std::vector<ParseCase> cases = {
      {"10.0.0.0/16", "10.0.0.0/16"},
      {"10.0.0.5", "10.0.0.5/32"},  // a bare address is a host network
      {"10.0.0.5/16", "10.0.0.5/16"},  // host bits are kept as written
      {"10.0.0.0/255.255.0.0", "10.0.0.0/16"},
      {"10.0.0.0/0.0.0.0", "10.0.0.0/0"},
      {"10.0.0.0/255.255.255.255", "10.0.0.0/32"},
      {"10.0.0.0/016", "10.0.0.0/16"},
      {"10.0.0.0/+8", "10.0.0.0/8"},
      {"10.0.0.0/000000000000000000000000032", "10.0.0.0/32"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"255.255.255.255/32", "255.255.255.255/32"},
      {"10.0.0.0/33", std::nullopt},
      {"10.0.0.0/100000000000000000000", std::nullopt},
      {"10.0.0.0/255.0.255.0", std::nullopt},
      {"10.0.0.0/0.255.255.255", std::nullopt},
      {"10.0.0.0/255.255.00.0", std::nullopt},
      {"10.0.0.0/", std::nullopt},
      {"10.0.0.0/+", std::nullopt},
      {"10.0.0.0/++8", std::nullopt},
      {"10.0.0.0/-8", std::nullopt},
      {"10.0.0.0/8/8", std::nullopt},
      {"10.0.0.0/ 8", std::nullopt},
      {"010.0.0.0/8", std::nullopt},
      {"10.00.0.0/8", std::nullopt},
      {"10.0.0/8", std::nullopt},
      {"10.0.0.0.0/8", std::nullopt},
      {"256.0.0.0/8", std::nullopt},
      {"1000.0.0.0/8", std::nullopt},
      {"10.0.0.0.", std::nullopt},
      {"+10.0.0.0", std::nullopt},
      {"", std::nullopt},
      {"/8", std::nullopt},
      {"::/0", std::nullopt},
      {"::ffff:10.0.0.1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = cidr::parse_ipv4(c.text);
    // Refusal and printed text are compared as one optional, so a text wrongly accepted shows what
    // it was read as.
    EXPECT_EQ(got ? std::optional<std::string>(cidr::to_string(*got)) : std::nullopt, c.printed) << c.text;
  }
}

TEST(AnalysesCidr, Ipv6TextsAndTheirPrintedForm) {
  const std::vector<ParseCase> cases = {
      {"2001:db8::/32", "2001:db8::/32"},
      {"2001:0DB8:0000:0:0:0:0:1/128", "2001:db8::1/128"},
      {"::/0", "::/0"},
      {"::1", "::1/128"},
      {"::", "::/128"},
      {"1::", "1::/128"},
      {"::ffff:10.0.0.1/96", "::ffff:a00:1/96"},
      {"1:0:0:2:0:0:0:3/64", "1:0:0:2::3/64"},  // the longer run of zeros is shortened
      {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4/128"},  // equal runs: the first
      {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0/128"},  // a single zero group stays
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128"},
      {"2001:db8::/+064", "2001:db8::/64"},
      {"2001:db8::/129", std::nullopt},
      {"2001:db8::1::1", std::nullopt},
      {"1::2:3:4:5:6:7:8", std::nullopt},  // "::" standing for no group
      {"1:2:3:4:5:6:7:8:9", std::nullopt},
      {"1:2:3:4:5:6:7", std::nullopt},
      {"12345::", std::nullopt},
      {":1::", std::nullopt},
      {"1:2:", std::nullopt},
      {"1:::2", std::nullopt},
      {"::g", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"1.2.3.4::", std::nullopt},
      {"::1.2.3.4:5", std::nullopt},
      {"1:2:3:4:5:6:7:1.2.3.4", std::nullopt},
      {"2001:db8::/32/1", std::nullopt},
      {"10.0.0.0/8", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = cidr::parse_ipv6(c.text);
    EXPECT_EQ(got ? std::optional<std::string>(cidr::to_string(*got)) : std::nullopt, c.printed) << c.text;
  }
}

TEST(AnalysesCidr, StrictNetworkText) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"10.0.0.0/16", true},          {"0.0.0.0/0", true},         {"10.0.0.1/32", true},
      {"10.0.0.0/255.255.0.0", true}, {"255.255.255.255/32", true}, {"2001:db8::1/32", true},
      {"::/0", true},                 {"::1/128", true},            {"10.0.0.0/0", false},
      {"10.0.0.1/31", false},         {"10.0.0.0/33", false},       {"10.0.0.0", false},
      {"::1", false},                 {"word", false},              {"", false},
      {"2001:db8::/129", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(cidr::is_valid_cidr_strict(text), expected) << text;
}

// Two networks and their expected relation. Overlap holds in both directions, but containment is
// stated only for a inside b, so pairs such as /24 and /16 appear in both orders.
struct PairCase {
  const char* a;
  const char* b;
  bool overlaps;
  bool a_within_b;
};

TEST(AnalysesCidr, OverlapAndContainment) {
  const std::vector<PairCase> cases = {
      {"10.0.1.0/24", "10.0.0.0/16", true, true},
      {"10.0.0.0/16", "10.0.1.0/24", true, false},
      {"10.0.0.0/24", "10.0.1.0/24", false, false},
      {"10.0.0.128/25", "10.0.0.0/24", true, true},
      {"10.0.0.0/8", "10.0.0.0/8", true, true},
      // Written host bits: overlap compares under the masks, containment as written.
      {"10.0.0.0/24", "10.0.0.5/16", true, false},
      {"10.0.200.0/24", "10.0.0.5/16", true, true},
      // The ends of the address space never wrap.
      {"255.255.255.0/24", "0.0.0.0/0", true, true},
      {"255.255.255.255/32", "255.255.255.0/24", true, true},
      {"0.0.0.0/32", "255.255.255.255/32", false, false},
      {"0.0.0.0/0", "10.0.0.0/8", true, false},
      {"2001:db8:1::/48", "2001:db8::/32", true, true},
      {"2001:db8::/48", "2001:db8:1::/48", false, false},
      {"2001:db8::8000:0:0:0/65", "2001:db8::/64", true, true},
      {"2001:db8:0:1::/65", "2001:db8::/64", false, false},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", "ffff::/16", true, true},
      {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", "::/0", true, true},
      {"::/0", "::/1", true, false},
      {"::/128", "::1/128", false, false},
      // Different families share nothing.
      {"0.0.0.0/0", "::/0", false, false},
      {"::ffff:10.0.0.0/104", "10.0.0.0/8", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = cidr::parse(c.a);
    const auto b = cidr::parse(c.b);
    // Guards the dereferences below. A failure leaves the whole test, so later rows are not run.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(cidr::overlaps(*a, *b), c.overlaps);
    EXPECT_EQ(cidr::overlaps(*b, *a), c.overlaps);
    EXPECT_EQ(cidr::subnet_of(*a, *b), c.a_within_b);
  }
}

TEST(AnalysesCidr, NetworkAndLastAddresses) {
  struct Case {
    const char* text;
    cidr::Address network;
    cidr::Address last;
  };
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  // The IPv4 /0 row must end at 32 set bits, not fill the low half. With /63 one host bit lies in
  // the high half, so the last address has 1 added there and a low half of all ones.
  const std::vector<Case> cases = {
      {"10.0.0.5/16", {0, 0x0A000000u}, {0, 0x0A00FFFFu}},
      {"10.0.0.5/0", {0, 0}, {0, 0xFFFFFFFFu}},
      {"10.0.0.5/32", {0, 0x0A000005u}, {0, 0x0A000005u}},
      {"::1/0", {0, 0}, {ones, ones}},
      {"::1/128", {0, 1}, {0, 1}},
      {"1::1/64", {0x0001000000000000u, 0}, {0x0001000000000000u, ones}},
      {"1::1/63", {0x0001000000000000u, 0}, {0x0001000000000001u, ones}},
  };
  for (const auto& c : cases) {
    const auto n = cidr::parse(c.text);
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(n->network_address(), c.network) << c.text;
    EXPECT_EQ(n->last_address(), c.last) << c.text;
    // The last address is part of the network, so the upper bound is inclusive, even at the
    // all-ones address.
    EXPECT_TRUE(cidr::contains_address(*n, n->family, c.last)) << c.text;
  }
}

}  // namespace

// IP address blocks: containment, intersection, expansion and merging, IPv4 and IPv6.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "formwork/rego/builtins/builtins.hpp"

namespace formwork::rego::builtins {

namespace {

// An address block: 16 bytes (IPv4 in the last 4), its family and prefix length.
struct Block {
  std::array<unsigned char, 16> addr{};
  bool v4 = true;
  int prefix = 0;

  int bits() const { return v4 ? 32 : 128; }
  int offset() const { return v4 ? 96 : 0; }  // bit where the address starts in `addr`
  bool bit(int i) const {
    int k = offset() + i;
    return ((addr[static_cast<std::size_t>(k / 8)] >> (7 - k % 8)) & 1) != 0;
  }
  void set_bit(int i, bool on) {
    int k = offset() + i;
    auto& b = addr[static_cast<std::size_t>(k / 8)];
    unsigned char m = static_cast<unsigned char>(1u << (7 - k % 8));
    b = on ? static_cast<unsigned char>(b | m) : static_cast<unsigned char>(b & ~m);
  }
  Block network() const {
    Block n = *this;
    for (int i = prefix; i < bits(); ++i) n.set_bit(i, false);
    return n;
  }
};

bool parse_addr(const std::string& s, Block& out) {
  unsigned char buf[16] = {};
  if (inet_pton(AF_INET, s.c_str(), buf) == 1) {
    out.v4 = true;
    out.addr = {};
    std::copy(buf, buf + 4, out.addr.begin() + 12);
    out.prefix = 32;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), buf) == 1) {
    out.v4 = false;
    std::copy(buf, buf + 16, out.addr.begin());
    out.prefix = 128;
    return true;
  }
  return false;
}

// "a.b.c.d/n", or with `bare_ok` a single address (a block of one).
bool parse_block(const std::string& s, Block& out, bool bare_ok) {
  std::size_t slash = s.find('/');
  if (slash == std::string::npos) return bare_ok && parse_addr(s, out);
  if (!parse_addr(s.substr(0, slash), out)) return false;
  std::string p = s.substr(slash + 1);
  if (p.empty() || p.size() > 3 || !std::all_of(p.begin(), p.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return false;
  }
  int n = std::stoi(p);
  if (n > out.bits()) return false;
  out.prefix = n;
  return true;
}

bool contains(const Block& outer, const Block& inner) {
  if (outer.v4 != inner.v4 || inner.prefix < outer.prefix) return false;
  for (int i = 0; i < outer.prefix; ++i) {
    if (outer.bit(i) != inner.bit(i)) return false;
  }
  return true;
}

std::string addr_text(const Block& b) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (b.v4) {
    inet_ntop(AF_INET, b.addr.data() + 12, buf, sizeof buf);
  } else {
    inet_ntop(AF_INET6, b.addr.data(), buf, sizeof buf);
  }
  return buf;
}

std::string block_text(const Block& b) { return addr_text(b) + "/" + std::to_string(b.prefix); }

Status cidr_contains(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  Block a;
  Block b;
  if (!parse_block(c.args[0].as_string(), a, false)) return c.fail("invalid CIDR address: " + c.args[0].as_string());
  if (!parse_block(c.args[1].as_string(), b, true)) {
    return c.fail("invalid CIDR or IP address: " + c.args[1].as_string());
  }
  return c.ok(Value::boolean(contains(a, b)));
}

Status cidr_intersects(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  if (!c.args[1].is_string()) return c.type_error(1, "string");
  Block a;
  Block b;
  if (!parse_block(c.args[0].as_string(), a, false)) return c.fail("invalid CIDR address: " + c.args[0].as_string());
  if (!parse_block(c.args[1].as_string(), b, false)) return c.fail("invalid CIDR address: " + c.args[1].as_string());
  return c.ok(Value::boolean(contains(a, b) || contains(b, a)));
}

Status cidr_is_valid(Call& c) {
  Block b;
  return c.ok(Value::boolean(c.args[0].is_string() && parse_block(c.args[0].as_string(), b, false)));
}

// Every address of the block; blocks beyond the size limit end the evaluation.
Status cidr_expand(Call& c) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  Block b;
  if (!parse_block(c.args[0].as_string(), b, false)) return c.fail("invalid CIDR address: " + c.args[0].as_string());
  int host = b.bits() - b.prefix;
  if (host >= 20) c.grow(std::size_t{1} << 20, "net.cidr_expand");
  std::uint64_t n = std::uint64_t{1} << host;
  Block cur = b.network();
  std::vector<Value> out;
  for (std::uint64_t i = 0; i < n; ++i) {
    c.grow(out.size(), "net.cidr_expand");
    Block a = cur;
    a.prefix = a.bits();
    out.push_back(Value::string(addr_text(a)));
    for (int k = b.bits() - 1; k >= b.prefix; --k) {  // add one
      bool was = cur.bit(k);
      cur.set_bit(k, !was);
      if (!was) break;
    }
  }
  return c.ok_set(std::move(out));
}

// The smallest list of blocks covering the same addresses: blocks inside others dropped and
// sibling halves joined, repeatedly.
Status cidr_merge(Call& c) {
  const Value& in = c.args[0];
  if (!in.is_array() && !in.is_set()) return c.type_error(0, "one of {array, set}");
  std::vector<Block> blocks;
  for (const auto& x : in.items()) {
    if (!x.is_string()) return c.type_error(0, "one of {array, set} of strings");
    Block b;
    if (!parse_block(x.as_string(), b, true)) return c.fail("invalid CIDR or IP address: " + x.as_string());
    blocks.push_back(b.network());
  }
  auto less = [](const Block& a, const Block& b) {
    if (a.v4 != b.v4) return a.v4;
    if (a.addr != b.addr) return a.addr < b.addr;
    return a.prefix < b.prefix;
  };
  bool changed = true;
  while (changed) {
    changed = false;
    std::sort(blocks.begin(), blocks.end(), less);
    std::vector<Block> out;
    for (const auto& b : blocks) {
      c.budget.charge(1);
      if (!out.empty() && contains(out.back(), b)) {
        changed = changed || out.back().prefix != b.prefix || out.back().addr != b.addr;
        continue;
      }
      if (!out.empty() && out.back().v4 == b.v4 && out.back().prefix == b.prefix && b.prefix > 0) {
        Block up = out.back();
        up.prefix -= 1;
        Block bu = b;
        bu.prefix -= 1;
        if (up.network().addr == bu.network().addr) {
          out.back() = up.network();
          changed = true;
          continue;
        }
      }
      out.push_back(b);
    }
    blocks = std::move(out);
  }
  std::vector<Value> out;
  for (const auto& b : blocks) out.push_back(Value::string(block_text(b)));
  return c.ok_set(std::move(out));
}

}  // namespace

void add_net(std::vector<Builtin>& t) {
  t.push_back({"net.cidr_contains", 2, cidr_contains});
  t.push_back({"net.cidr_intersects", 2, cidr_intersects});
  t.push_back({"net.cidr_is_valid", 1, cidr_is_valid});
  t.push_back({"net.cidr_expand", 1, cidr_expand});
  t.push_back({"net.cidr_merge", 1, cidr_merge});
}

}  // namespace formwork::rego::builtins

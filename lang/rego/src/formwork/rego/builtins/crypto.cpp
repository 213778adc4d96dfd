// Digests and message authentication codes of text: crypto.md5/sha1/sha256 and crypto.hmac.*,
// each the lower-case hex of the digest of the text's bytes, and crypto.hmac.equal.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "formwork/rego/builtins/builtins.hpp"
#include "formwork/rego/limits.hpp"

namespace formwork::rego::builtins {

namespace {

// Hashing reads every byte of its text once.
void charge_scan(Call& c, std::size_t bytes) { c.budget.charge(1 + bytes / limits::kBytesPerStep); }

Status hex_result(Call& c, const unsigned char* md, unsigned int len) {
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back("0123456789abcdef"[md[i] >> 4]);
    out.push_back("0123456789abcdef"[md[i] & 15]);
  }
  return c.ok_text(std::move(out));
}

Status digest(Call& c, const EVP_MD* md) {
  if (!c.args[0].is_string()) return c.type_error(0, "string");
  const std::string& text = c.args[0].as_string();
  charge_scan(c, text.size());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), out, &len, md, nullptr) != 1) return c.fail("digest failed");
  return hex_result(c, out, len);
}

Status hmac(Call& c, const EVP_MD* md) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (!c.args[i].is_string()) return c.type_error(i, "string");
  }
  const std::string& text = c.args[0].as_string();
  std::string_view key = c.args[1].as_string();
  charge_scan(c, text.size() + key.size());
  // A key longer than the hash's block is replaced by its digest in any case; doing so first
  // keeps a key of any length within the library's int length.
  unsigned char short_key[EVP_MAX_MD_SIZE];
  if (key.size() > INT_MAX) {
    unsigned int n = 0;
    if (EVP_Digest(key.data(), key.size(), short_key, &n, md, nullptr) != 1) return c.fail("digest failed");
    key = std::string_view(reinterpret_cast<const char*>(short_key), n);
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
           text.size(), out, &len) == nullptr) {
    return c.fail("digest failed");
  }
  return hex_result(c, out, len);
}

Status md5(Call& c) { return digest(c, EVP_md5()); }
Status sha1(Call& c) { return digest(c, EVP_sha1()); }
Status sha256(Call& c) { return digest(c, EVP_sha256()); }
Status hmac_md5(Call& c) { return hmac(c, EVP_md5()); }
Status hmac_sha1(Call& c) { return hmac(c, EVP_sha1()); }
Status hmac_sha256(Call& c) { return hmac(c, EVP_sha256()); }
Status hmac_sha512(Call& c) { return hmac(c, EVP_sha512()); }

// Compares in time that depends only on the lengths, never on where the texts first differ.
Status hmac_equal(Call& c) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (!c.args[i].is_string()) return c.type_error(i, "string");
  }
  const std::string& a = c.args[0].as_string();
  const std::string& b = c.args[1].as_string();
  charge_scan(c, a.size());
  return c.ok(Value::boolean(a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0));
}

}  // namespace

void add_crypto(std::vector<Builtin>& t) {
  t.push_back({"crypto.md5", 1, md5});
  t.push_back({"crypto.sha1", 1, sha1});
  t.push_back({"crypto.sha256", 1, sha256});
  t.push_back({"crypto.hmac.md5", 2, hmac_md5});
  t.push_back({"crypto.hmac.sha1", 2, hmac_sha1});
  t.push_back({"crypto.hmac.sha256", 2, hmac_sha256});
  t.push_back({"crypto.hmac.sha512", 2, hmac_sha512});
  t.push_back({"crypto.hmac.equal", 2, hmac_equal});
}

}  // namespace formwork::rego::builtins

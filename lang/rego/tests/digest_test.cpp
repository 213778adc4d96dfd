// crypto.md5/sha1/sha256 and crypto.hmac.*: the published test vectors, the bytes of UTF-8
// text, what they refuse, and what hashing costs.
#include <gtest/gtest.h>

#include <string>

#include "eval_support.hpp"
#include "formwork/rego/rego.hpp"

namespace formwork::rego {
namespace {

using DigestCase = QueryCase;

// Each expected text holds all bindings of the query as `answers` writes them, with strings in
// quotes. A literal that continues with a hex digit after a \x escape has to be split, as in
// "\xaf" "code", or the c would be read as part of the escape.
TEST(Digest, KnownDigestsAsLowerCaseHex) {
  const DigestCase cases[] = {
      {"md5 (RFC 1321)", "a := crypto.md5(\"\"); b := crypto.md5(\"abc\"); c := crypto.md5(\"message digest\")",
       "a=\"d41d8cd98f00b204e9800998ecf8427e\" b=\"900150983cd24fb0d6963f7d28e17f72\" "
       "c=\"f96b697d7cb7938d525a2f31aaf161d0\""},
      {"sha1 (FIPS 180)",
       "a := crypto.sha1(\"abc\"); b := crypto.sha1(\"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq\")",
       "a=\"a9993e364706816aba3e25717850c26c9cd0d89d\" b=\"84983e441c3bd26ebaae4aa1f95129e5e54670f1\""},
      {"sha256 (FIPS 180)",
       "a := crypto.sha256(\"\"); b := crypto.sha256(\"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq\")",
       "a=\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\" "
       "b=\"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1\""},
      {"the bytes of UTF-8 text",
       "a := crypto.md5(\"\xe6\x97\xa5\xe6\x9c\xac\"); b := crypto.sha1(\"\xe6\x97\xa5\xe6\x9c\xac\"); "
       "c := crypto.sha256(\"\xe6\x97\xa5\xe6\x9c\xac\")",
       "a=\"4dbed2e657457884e67137d3514119b3\" b=\"44da6bbcf285cdb317aa91174217990d1b94d64d\" "
       "c=\"cf2abf0c5be326cb922a70f8163f91079c4d9aa8655c60ead89ad545c9de2e92\""},
      {"hmac with md5 and sha1 (RFC 2202, case 2)",
       "a := crypto.hmac.md5(\"what do ya want for nothing?\", \"Jefe\"); "
       "b := crypto.hmac.sha1(\"what do ya want for nothing?\", \"Jefe\")",
       "a=\"750c783e6ab0b503eaa86e310a5db738\" b=\"effcdf6ae5eb2fa2d27416d5f184df9c259a7c79\""},
      {"hmac with sha256 and sha512 (RFC 4231, case 2)",
       "a := crypto.hmac.sha256(\"what do ya want for nothing?\", \"Jefe\"); "
       "b := crypto.hmac.sha512(\"what do ya want for nothing?\", \"Jefe\")",
       "a=\"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843\" "
       "b=\"164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
       "caeab1a34d4a6b4b636e070a38bce737\""},
      {"hmac with a key longer than the block and UTF-8 text",
       "a := crypto.hmac.sha256(\"\xc3\xbcn\xc3\xaf" "code\", concat(\"\", [\"k\" | some _ in numbers.range(1, 200)]))",
       "a=\"5208440d0d20397febee53b14b61a36a60bfe82f2f8d7e08d10a0c899d7e1969\""},
      {"hmac.equal compares whole texts",
       "a := crypto.hmac.equal(\"750c783e\", \"750c783e\"); b := crypto.hmac.equal(\"750c783e\", \"750c783f\"); "
       "c := crypto.hmac.equal(\"750c783e\", \"750c783\"); d := crypto.hmac.equal(\"\", \"\")",
       "a=true b=false c=false d=true"},
      {"a digest of what is no text is undefined", "x := crypto.sha256(1)", "undefined"},
      {"an hmac without a text key is undefined", "x := crypto.hmac.sha1(\"a\", [\"k\"])", "undefined"},
  };
  for (const auto& c : cases) {
    // Runs without strict builtin errors, so an operand of the wrong type makes the query
    // undefined; the last two rows rely on that.
    EXPECT_EQ(run("package t\n", c.query), c.want) << c.what;
  }
  // With strict errors on, the same kind of wrong operand stops evaluation with a message. The
  // position is that of the call in the module: t.rego is the name `run` gives it, and the call
  // starts at column 6, after "p := ".
  EXPECT_EQ(run("package t\np := crypto.hmac.equal(\"a\", null)\n", "x := data.t.p", true),
            "error type error: t.rego:2:6: crypto.hmac.equal: operand 2 must be string but got null");
}

// Hashing reads the whole text: a step per 64 bytes, for the key of an hmac as for its text.
TEST(Digest, HashingIsChargedByTheSizeOfTheText) {
  // Returns the steps of one evaluation that makes the call 100 times over a text of `size` bytes.
  // last_steps is read after eval_rule, as it reports on the evaluation just done.
  auto steps = [](std::size_t size, const char* call) {
    Interpreter in;
    EXPECT_TRUE(in.add_module("d.rego", std::string("package d\nn := count([i | some i in numbers.range(1, 100); ") +
                                            call + "])\n")
                    .ok());
    in.set_input(Value::object({{Value::string("t"), Value::string(std::string(size, 'x'))}}));
    auto r = in.eval_rule("data.d.n");
    EXPECT_TRUE(r.ok()) << r.error().message();
    return in.last_steps();
  };
  // The long text is the hashed message in the first call and the key in the second, so both
  // operands are shown to be charged.
  for (const char* call : {"crypto.sha256(input.t)", "crypto.hmac.sha512(\"m\", input.t)"}) {
    SCOPED_TRACE(call);
    // Subtracting the run over 64 bytes removes the cost of the loop itself. 64 * 1024 bytes are
    // 1024 blocks of 64, so each call costs about 1023 steps more and 100 calls about 102300, just
    // above the bound of 100000. Charging a call once for the whole loop, or at a flat rate, would
    // fall far below it.
    EXPECT_GE(steps(64 * 1024, call) - steps(64, call), 100u * 1000u);
  }
}

}  // namespace
}  // namespace formwork::rego

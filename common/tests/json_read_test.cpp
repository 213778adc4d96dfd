// The one-pass reader gives the JSON library's value for every text, and the library's error
// for every text the library refuses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formwork/common/json.hpp"
#include "formwork/common/json_read.hpp"

namespace {

using formwork::Json;

// The value as written, with each number's kind: equal values of different kinds print alike.
std::string shape(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      std::string out = "{";
      for (const auto& [key, member] : v.items()) out += Json(key).dump() + ":" + shape(member) + ",";
      return out + "}";
    }
    case Json::value_t::array: {
      std::string out = "[";
      for (const auto& item : v) out += shape(item) + ",";
      return out + "]";
    }
    case Json::value_t::number_integer:
      return "i" + v.dump();
    case Json::value_t::number_unsigned:
      return "u" + v.dump();
    case Json::value_t::number_float:
      return "f" + v.dump();
    default:
      return v.dump();
  }
}

TEST(JsonRead, GivesTheLibrarysValue) {
  const std::string_view texts[] = {
      R"({"b":1,"a":[true,false,null],"c":{"d":"e"}})",
      "  \n\t[ ]\r\n",
      "{}",
      R"([0,-0,7,-7,123456789012345678,-123456789012345678,1234567890123456789,18446744073709551615])",
      R"([1.5,-2e3,0.0,1E+2,3e-2,18446744073709551616,-9223372036854775809])",
      R"(["plain","esc \" \\ \/ \b \f \n \r \t","\u0041\u00e9\u20ac\ud83d\ude00","\u0000x"])",
      "[\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xee\x80\x80\"]",
      R"({"k":1,"k":2,"j":3})",
      R"({"region":{"allOf":[{"if":{"properties":{"Engine":{"const":"x"},"LicenseModel":false}}}]}})",
      "\"top\"",
      "42",
      "true",
      "\xef\xbb\xbf{\"bom\":1}",
  };
  for (std::string_view text : texts) {
    const Json expected = Json::parse(text);
    const Json got = formwork::parse_json_text(text);
    EXPECT_EQ(shape(got), shape(expected)) << text;
  }
  // Nesting beyond what the reader takes on itself.
  const std::string deep = std::string(300, '[') + "1" + std::string(300, ']');
  EXPECT_EQ(shape(formwork::parse_json_text(deep)), shape(Json::parse(deep)));
}

TEST(JsonRead, RefusesWhatTheLibraryRefusesWithItsMessage) {
  const std::string_view texts[] = {
      "",
      "   ",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[01]",
      "[-]",
      "[1.]",
      "tru",
      "nul",
      "[1] x",
      "{\"a\":1}{",
      "[\"tab\there\"]",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[\"\\ud800\"]",
      "[\"\\udc00\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"\xc0\xaf\"]",
      "[\"\xed\xa0\x80\"]",
      "[\"\xf4\x90\x80\x80\"]",
      "[\"\xe2\x82\"]",
      "[\"unterminated",
  };
  for (std::string_view text : texts) {
    std::string expected;
    try {
      const Json read = Json::parse(text);
      ADD_FAILURE() << "the library reads " << text;
      continue;
    } catch (const Json::parse_error& e) {
      expected = e.what();
    }
    try {
      const Json read = formwork::parse_json_text(text);
      ADD_FAILURE() << "read " << text;
    } catch (const Json::parse_error& e) {
      EXPECT_EQ(std::string(e.what()), expected) << text;
    }
  }
}

// Every text one edit away from a well-formed or malformed one (a byte removed, or one of
// the bytes that matter to the grammar put in or put in place of another) is read as the
// library reads it, or refused with the library's message.
TEST(JsonRead, AgreesWithTheLibraryOnEveryTextOneEditAway) {
  const std::string_view seeds[] = {
      R"({"b":1,"a":[true,false,null],"c":{"d":"e"}})",
      R"([0,-0,7,-12,123456789012345678,1e2,0.5])",
      R"({"k":[{"k":1,"k":{"x":[]}}],"k":-3})",
      "[\"\\u00e9\\ud83d\\ude00\\n\",\"caf\xc3\xa9\"]",
      " [ {\"a\" : \"b\\\"c\" } , 19 ] ",
  };
  // The grammar's bytes, a lone continuation byte, a lead byte, bytes never in UTF-8, and NUL.
  constexpr char kInserts[] = "\"\\,:[]{}0123456789-+.eEtfnu \t\n\x7f\x1f\x80\xc3\xff";
  std::string inserts(kInserts, sizeof kInserts - 1);
  inserts.push_back('\0');
  const auto outcome = [](const std::string& text, auto read) -> std::string {
    try {
      return "value " + shape(read(text));
    } catch (const Json::exception& e) {
      return std::string("error ") + e.what();
    }
  };
  std::size_t compared = 0;
  const auto check = [&](const std::string& text) {
    const auto library = [](const std::string& t) { return Json::parse(t); };
    const auto quick = [](const std::string& t) { return formwork::parse_json_text(t); };
    EXPECT_EQ(outcome(text, quick), outcome(text, library)) << text;
    ++compared;
  };
  for (std::string_view seed : seeds) {
    const std::string base(seed);
    check(base);
    for (std::size_t at = 0; at <= base.size(); ++at) {
      if (at < base.size()) check(std::string(base).erase(at, 1));
      for (char c : inserts) {
        check(std::string(base).insert(at, 1, c));
        if (at < base.size() && base[at] != c) check(std::string(base).replace(at, 1, 1, c));
      }
    }
  }
  EXPECT_GT(compared, 10000U);
}

}  // namespace

// Fn::Length, Fn::Base64 and Fn::ToJsonString.
#include <gtest/gtest.h>

#include <utility>

#include "formwork/template_model/resolver/value_functions.hpp"
#include "resolver_support.hpp"

namespace {

using namespace resolver_test;

// Runs the three functions over known, partly known and unresolvable arguments, and base64_encode
// on raw bytes. The table test resolves its rows through one Fixture, checking value, recorded
// source and current path after each row, and reads the gathered edge paths once the loop is done.
// The two encoder tests need neither template nor resolver.
const char* const kValueTemplate = R"({
  "Parameters": {"Env": {"Type": "String", "AllowedValues": ["dev", "prod"]}},
  "Resources": {
    "MyBucket": {"Type": "AWS::S3::Bucket"},
    "R": {"Type": "T", "Properties": {
      "LenList": {"Fn::Length": ["a", "b", "c"]},
      "LenPartly": {"Fn::Length": ["a", {"Ref": "MyBucket"}]},
      "LenObject": {"Fn::Length": {"x": 1, "y": 2}},
      "LenMap": {"Fn::Length": {"x": {"Ref": "MyBucket"}}},
      "LenString": {"Fn::Length": "abc"},
      "LenNumber": {"Fn::Length": 3},
      "LenRef": {"Fn::Length": {"Ref": "MyBucket"}},
      "LenIf": {"Fn::Length": {"Fn::If": ["C", ["a", "b"], ["a", "b", "c"]]}},
      "LenIfPartly": {"Fn::Length": {"Fn::If": ["C", ["a", "b"], ["a", {"Ref": "MyBucket"}]]}},
      "LenSplitEnum": {"Fn::Length": {"Fn::Split": ["e", {"Ref": "Env"}]}},
      "B64": {"Fn::Base64": "hello"},
      "B64Empty": {"Fn::Base64": ""},
      "B64One": {"Fn::Base64": "a"},
      "B64Two": {"Fn::Base64": "ab"},
      "B64Three": {"Fn::Base64": "abc"},
      "B64Utf8": {"Fn::Base64": "\u00e9"},
      "B64Number": {"Fn::Base64": 5},
      "B64Array": {"Fn::Base64": ["a"]},
      "B64Sub": {"Fn::Base64": {"Fn::Sub": "${MyBucket}"}},
      "B64Enum": {"Fn::Base64": {"Ref": "Env"}},
      "B64If": {"Fn::Base64": {"Fn::If": ["C", "a", 1]}},
      "JsonObject": {"Fn::ToJsonString": {"b": 1, "a": [true, null, 2.5]}},
      "JsonNumber": {"Fn::ToJsonString": 5},
      "JsonString": {"Fn::ToJsonString": "ab"},
      "JsonEnum": {"Fn::ToJsonString": {"Ref": "Env"}},
      "JsonMap": {"Fn::ToJsonString": {"k": {"Ref": "MyBucket"}}},
      "JsonIf": {"Fn::ToJsonString": {"Fn::If": ["C", {"k": "v"}, {"Ref": "MyBucket"}]}}
    }}
  }
})";

TEST(FnLengthBase64ToJsonString, ResolutionTable) {
  Fixture fx(kValueTemplate);
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"LenList", "3"},
      {"LenPartly", "2"},
      {"LenObject", "2"},
      {"LenMap", "1"},
      {"LenString", "Dyn(Length with unresolvable argument)"},
      {"LenNumber", "Dyn(Length with unresolvable argument)"},
      {"LenRef", "Dyn(Length with unresolvable argument)"},
      {"LenIf", "Cond(C?2:3)"},
      // Only the argument itself counts a partly known list.
      {"LenIfPartly", "Cond(C?2:Dyn(Length with unresolvable argument))"},
      {"LenSplitEnum", "Enum[2,1]"},
      {"B64", R"("aGVsbG8=")"},
      {"B64Empty", R"("")"},
      {"B64One", R"("YQ==")"},
      {"B64Two", R"("YWI=")"},
      {"B64Three", R"("YWJj")"},
      {"B64Utf8", R"("w6k=")"},
      {"B64Number", "Dyn(Base64 with non-string argument)"},
      {"B64Array", "Dyn(Base64 with non-string argument)"},
      {"B64Sub", "Dyn(Base64 with unresolvable argument)"},
      {"B64Enum", R"(Enum["ZGV2","cHJvZA=="])"},
      {"B64If", R"(Cond(C?"YQ==":Dyn(Base64 with non-string argument)))"},
      {"JsonObject", R"("{\"b\":1,\"a\":[true,null,2.5]}")"},
      {"JsonNumber", R"("5")"},
      {"JsonString", R"("\"ab\"")"},
      {"JsonEnum", R"(Enum["\"dev\"","\"prod\""])"},
      {"JsonMap", "Dyn(ToJsonString with unresolvable argument)"},
      {"JsonIf", R"(Cond(C?"{\"k\":\"v\"}":Dyn(ToJsonString with unresolvable argument)))"},
  };
  for (const auto& [prop, expected] : cases) {
    const std::string path = std::string("Properties.") + prop;
    auto v = fx.resolve_in("R", {"Resources", "R", "Properties", prop}, path);
    EXPECT_EQ(show(*v), expected) << prop;
    // Only Base64 records a resolution source of its own (a parameter named directly by
    // the argument of the other two records the parameter's).
    const bool sourced = std::string(prop).rfind("B64", 0) == 0 || std::string(prop) == "JsonEnum" ||
                         std::string(prop) == "LenSplitEnum";
    // A Ref to a resource records no source, so LenRef and JsonMap expect none, whereas the Ref to
    // Env in JsonEnum leaves one at the property's path.
    EXPECT_EQ(fx.resolver->resolution_sources().count({"R", path}), sourced ? 1u : 0u) << prop;
    // Base64 resolves its argument under a longer path, so this check shows that the property's
    // own path is current again afterwards.
    EXPECT_EQ(fx.resolver->current_path(), path);
  }
  // A Ref inside Fn::Base64 is resolved under ".Fn::Base64".
  std::vector<std::string> paths;
  for (const auto& e : fx.resolver->edges()) paths.push_back(e.source_path);
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Properties.B64Enum.Fn::Base64"), paths.end());
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Properties.B64Sub.Fn::Base64"), paths.end());
  // ToJsonString adds nothing to the path of its argument, so the edge of its Ref stands at the
  // property itself.
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Properties.JsonEnum"), paths.end());
}

TEST(Base64Encode, AllByteValuesRoundTripLength) {
  std::string all;
  // Where char is signed, the values from 128 up become negative here. The expected ending below
  // holds only if the encoder reads them as 128 to 255.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string enc = rs::base64_encode(all);
  // 256 bytes are 85 groups of three and one byte over, which makes 86 groups of four characters,
  // or 344.
  EXPECT_EQ(enc.size(), 344u);
  EXPECT_EQ(enc.substr(0, 8), "AAECAwQF");
  // The last full group, 252 to 254, gives "/P3+", and the single byte 255 gives "/w==" with two
  // padding signs.
  EXPECT_EQ(enc.substr(enc.size() - 8), "/P3+/w==");
}

// The lengths run from 0 to 6, so each remainder by three occurs at least twice: one byte over
// takes two padding signs, two bytes over take one, and a full group takes none.
TEST(Base64Encode, PadsEachTailLength) {
  const std::pair<const char*, const char*> rows[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(rs::base64_encode(in), out) << in;
}

}  // namespace

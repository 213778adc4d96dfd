// The byte layout of single values and the reader's checks, with their exact messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "formwork/bindings_python/wire_records.hpp"
#include "formwork/common/json.hpp"
#include "wire_support.hpp"

namespace wire = formwork::bindings_python::wire;
using formwork::Json;
using wire_test::hex;
using wire_test::unhex;

namespace {

// The tag chooses the wire form and is named by the caller, while the C++ type is deduced. One
// type can thus be written under different tags.
template <class Tag, class V>
std::string encoded_text(const V& v) {
  return hex(wire::encode<Tag>(v));
}

// The reader's message for `bytes` read as `Tag` into a `V`, or "ok".
template <class Tag, class V>
std::string failure(std::string_view hex_bytes) {
  // Starts from a value-initialised object; what a failed read leaves in it is dropped, since only
  // the message is compared.
  V value{};
  const std::string bytes = unhex(hex_bytes);
  auto fault = wire::decode<Tag>(bytes, value);
  return fault ? *fault : "ok";
}

// Fixes the basic forms that records are built from: big-endian numbers, four-byte counts and
// one-byte flags.
TEST(WireValues, ScalarsAndContainersHaveTheirExactBytes) {
  using formwork::rules::Severity;
  EXPECT_EQ(encoded_text<wire::Str>(std::string()), "00 00 00 00");
  EXPECT_EQ(encoded_text<wire::Opt<wire::Str>>(std::optional<std::string>()), "00");
  // A present empty string takes five bytes, the flag and a zero count, against the single zero
  // byte of an absent one.
  EXPECT_EQ(encoded_text<wire::Opt<wire::Str>>(std::optional<std::string>("")), "01 00 00 00 00");
  EXPECT_EQ(encoded_text<wire::Opt<wire::Bool>>(std::optional<bool>(true)), "01 01");
  // Enumerations are numbered from 1, so Debug is 1, Warn 3 and Fatal 5, and 0 is not a valid
  // index.
  EXPECT_EQ(encoded_text<wire::Named<Severity>>(Severity::Warn), "00 00 00 03");
  EXPECT_EQ(encoded_text<wire::Named<Severity>>(Severity::Debug), "00 00 00 01");
  EXPECT_EQ(encoded_text<wire::Named<Severity>>(Severity::Fatal), "00 00 00 05");
  // The IEEE 754 bits of the double, highest byte first: sign 0, exponent 1023 (3FF) and a zero
  // fraction.
  EXPECT_EQ(encoded_text<wire::F64>(1.0), "3F F0 00 00 00 00 00 00");
  // Two's complement over eight bytes, so -2 ends in FE.
  EXPECT_EQ(encoded_text<wire::I64>(std::int64_t{-2}), "FF FF FF FF FF FF FF FE");
  // A string's count is its length in bytes: "é" is two.
  EXPECT_EQ(encoded_text<wire::Str>(std::string("\xC3\xA9")), "00 00 00 02 C3 A9");
  EXPECT_EQ(encoded_text<wire::List<wire::U32>>(std::vector<std::uint32_t>{1, 2}),
            "00 00 00 02 00 00 00 01 00 00 00 02");
  // Maps go out sorted by key whatever their own order.
  std::map<std::string, bool, std::greater<>> reversed{{"a", true}, {"b", false}};
  // With std::greater the map iterates "b" before "a", so a writer that followed iteration order
  // would put 62 ahead of 61.
  EXPECT_EQ(encoded_text<wire::Map<wire::Bool>>(reversed), "00 00 00 02 00 00 00 01 61 01 00 00 00 01 62 00");
}

// The variants are 1 null, 2 boolean, 3 integer, 4 float, 5 string, 6 array and 7 object. Signed
// and unsigned integers share variant 3 as long as the value fits 64 signed bits. The largest
// unsigned value rounds to 2^64, whose exponent 1023 + 64 = 1087 gives the leading 43 F0.
TEST(WireValues, JsonValuesTakeTheirWireVariant) {
  const struct {
    Json value;
    std::string bytes;
  } cases[] = {
      {Json(nullptr), "00 00 00 01"},
      {Json(true), "00 00 00 02 01"},
      {Json(-5), "00 00 00 03 FF FF FF FF FF FF FF FB"},
      {Json(std::uint64_t{7}), "00 00 00 03 00 00 00 00 00 00 00 07"},
      // An unsigned integer past the signed range becomes the nearest float (2^64).
      {Json(std::numeric_limits<std::uint64_t>::max()), "00 00 00 04 43 F0 00 00 00 00 00 00"},
      {Json(2.5), "00 00 00 04 40 04 00 00 00 00 00 00"},
      {Json("a"), "00 00 00 05 00 00 00 01 61"},
      {Json::array({1}), "00 00 00 06 00 00 00 01 00 00 00 03 00 00 00 00 00 00 00 01"},
      {Json::parse(R"({"b":null,"a":true})"),
       "00 00 00 07 00 00 00 02 00 00 00 01 61 00 00 00 02 01 00 00 00 01 62 00 00 00 01"},
  };
  // The dumped JSON names the failing row, as the hex alone would not.
  for (const auto& c : cases) EXPECT_EQ(encoded_text<wire::JsonV>(c.value), c.bytes) << c.value.dump();
}

// In the buffer messages the first number is what is left and the second what the next read needs.
// A string asks for its whole length at once (3 < 10), while a byte sequence is read one element
// at a time, so five announced and two present fails at the third with 0 < 1. Counts and
// enumeration indexes are signed 32-bit: 80 00 00 00 is a negative count and is refused, and FF FF
// FF FF is reported as index -1.
TEST(WireValues, ReaderFailuresCarryTheirMessages) {
  using formwork::diagnostics::DetailLevel;
  using formwork::rules::Severity;
  using formwork::validation_engine::cli::AwsCliValue;
  using Str = std::string;
  using Bytes = std::vector<std::uint8_t>;
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {failure<wire::Str, Str>("00 00 00 0A 61 62 63"), "not enough bytes remaining in buffer (3 < 10)"},
      {failure<wire::Str, Str>("00 00 00"), "not enough bytes remaining in buffer (3 < 4)"},
      {failure<wire::ByteSeq, Bytes>("00 00 00 05 01 02"), "not enough bytes remaining in buffer (0 < 1)"},
      {failure<wire::Str, Str>("80 00 00 00 61"), "out of range integral type conversion attempted"},
      {failure<wire::List<wire::Str>, std::vector<Str>>("FF FF FF FF"),
       "out of range integral type conversion attempted"},
      {failure<wire::Opt<wire::Str>, std::optional<Str>>("02"), "unexpected tag byte for Option"},
      {failure<wire::Opt<wire::Bool>, std::optional<bool>>("01 02"), "unexpected byte for Boolean"},
      {failure<wire::Named<DetailLevel>, DetailLevel>("00 00 00 03"), "Invalid DetailLevel enum value: 3"},
      {failure<wire::Named<Severity>, Severity>("00 00 00 00"), "Invalid Severity enum value: 0"},
      {failure<wire::Named<Severity>, Severity>("00 00 00 06"), "Invalid Severity enum value: 6"},
      {failure<wire::Named<Severity>, Severity>("FF FF FF FF"), "Invalid Severity enum value: -1"},
      {failure<wire::Named<AwsCliValue>, AwsCliValue>("00 00 00 0B"), "Invalid AwsCliValue enum value: 11"},
      {failure<wire::Named<AwsCliValue>, AwsCliValue>("00 00 00 00"), "Invalid AwsCliValue enum value: 0"},
      {failure<wire::Named<AwsCliValue>, AwsCliValue>("00 00 00 02 02"), "unexpected byte for Boolean"},
      {failure<wire::Str, Str>("00 00 00 00 00"), "junk data left in buffer after lifting (count: 1)"},
      // UTF-8: a stray continuation byte, a lead byte followed by ASCII, a three-byte form
      // broken at its third byte, an overlong lead, and sequences cut off by the string's end.
      {failure<wire::Str, Str>("00 00 00 03 61 80 62"), "invalid utf-8 sequence of 1 bytes from index 1"},
      {failure<wire::Str, Str>("00 00 00 02 C3 41"), "invalid utf-8 sequence of 1 bytes from index 0"},
      {failure<wire::Str, Str>("00 00 00 04 61 E2 82 41"), "invalid utf-8 sequence of 2 bytes from index 1"},
      {failure<wire::Str, Str>("00 00 00 02 C0 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
      {failure<wire::Str, Str>("00 00 00 03 ED A0 80"), "invalid utf-8 sequence of 1 bytes from index 0"},
      {failure<wire::Str, Str>("00 00 00 03 61 E2 82"), "incomplete utf-8 byte sequence from index 1"},
      {failure<wire::Str, Str>("00 00 00 01 F0"), "incomplete utf-8 byte sequence from index 0"},
      {failure<wire::Str, Str>("00 00 00 04 F0 9F 98 80"), "ok"},
  };
  // For UTF-8 faults the length given is that of the prefix that was still well formed, at least
  // one byte: E2 82 41 reports 2 bytes, C3 41 reports 1. ED A0 80 would encode a surrogate, so it
  // already fails at its second byte. The last row is a complete four-byte character and must
  // pass.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Checks that a count or nesting depth claimed by the input cannot cost more memory or stack than
// the bytes really present justify.
TEST(WireValues, HugeCountsAndDeepNestingFailWithoutAllocatingOrRecursingFar) {
  using formwork::validation_engine::cli::AwsCliValue;
  {
    // Counts the bytes behind them cannot satisfy: nothing is reserved for them.
    wire_test::LargestAllocation largest;
    std::vector<std::string> strings;
    // 7F FF FF FF is the largest count the signed field can hold. The four zero bytes make one
    // empty string, and the second string then finds nothing for its own count.
    EXPECT_EQ(wire::decode<wire::List<wire::Str>>(unhex("7F FF FF FF 00 00 00 00"), strings),
              "not enough bytes remaining in buffer (0 < 4)");
    std::vector<std::uint8_t> bytes;
    // One byte is read as the first element and the next finds none.
    EXPECT_EQ(wire::decode<wire::ByteSeq>(unhex("7F FF FF FF 01"), bytes),
              "not enough bytes remaining in buffer (0 < 1)");
    Json json;
    // The array ends right after its count, so reading the variant of its first element fails.
    EXPECT_EQ(wire::decode<wire::JsonV>(unhex("00 00 00 06 7F FF FF FF"), json),
              "not enough bytes remaining in buffer (0 < 4)");
    // The small strings made for the inputs are counted too, hence a bound of 4096 and not zero;
    // room for two billion elements would be far above it.
    EXPECT_LT(largest.bytes(), 4096u);
  }
  {
    // A huge count with 64 KiB of elements behind it: room is reserved only for the elements
    // those bytes could hold at the element's smallest wire size, not one per byte.
    const std::string behind(65536, '\0');
    // Opened after `behind` is built. The joined input is still allocated inside the scope, at a
    // little over 64 KiB, which the bound below has to allow for.
    wire_test::LargestAllocation largest;
    std::vector<formwork::rules::IdRange> ranges;
    // A range needs at least 12 bytes, a string count and two numbers, so 65536 zero bytes hold
    // 5461 ranges and leave 4. The next range uses those for its string count and finds nothing
    // for its first number.
    EXPECT_EQ(wire::decode<wire::List<wire::Named<formwork::rules::IdRange>>>(unhex("7F FF FF FF") + behind, ranges),
              "not enough bytes remaining in buffer (0 < 4)");
    EXPECT_LE(largest.bytes(), 4 * behind.size());
  }
  // 100,000 nested one-element arrays, as JSON and as a command value.
  for (const std::string_view array_index : {"00 00 00 06", "00 00 00 08"}) {
    std::string deep;
    // Each level adds eight bytes, the array variant and a count of one, which gives an input of
    // 800,000 bytes before the innermost value.
    for (int i = 0; i < 100'000; ++i) deep += unhex(array_index) + unhex("00 00 00 01");
    // Variant 1 is null in both value types, so one ending serves both passes.
    deep += unhex("00 00 00 01");
    Json json;
    AwsCliValue cli;
    const auto fault = array_index == "00 00 00 06" ? wire::decode<wire::JsonV>(deep, json)
                                                    : wire::decode<wire::Named<AwsCliValue>>(deep, cli);
    // The depth limit must answer before recursion exhausts the stack, because a stack overflow
    // would end the process and not yield a message.
    EXPECT_EQ(fault, "value nested deeper than 128 levels");
  }
  // 128 levels are read.
  std::string ok;
  // The limit is inclusive and counts containers: 128 arrays around a null are accepted, and the
  // null does not count as a further level.
  for (int i = 0; i < 128; ++i) ok += unhex("00 00 00 06 00 00 00 01");
  ok += unhex("00 00 00 01");
  Json json;
  EXPECT_EQ(wire::decode<wire::JsonV>(ok, json), std::nullopt);
}

// Reads the same situation into three targets: a standard map, a JSON object and a command value.
// In each the last value written for a key must win.
TEST(WireValues, MapsKeepTheLaterValueOfARepeatedKey) {
  std::map<std::string, std::string, std::less<>> m;
  // {"k": "a", "k": "b"}
  const std::string bytes = unhex("00 00 00 02 00 00 00 01 6B 00 00 00 01 61 00 00 00 01 6B 00 00 00 01 62");
  ASSERT_EQ(wire::decode<wire::Map<wire::Str>>(bytes, m), std::nullopt);
  EXPECT_EQ(m, (std::map<std::string, std::string, std::less<>>{{"k", "b"}}));

  Json object;
  // Borrows the count of 2 from the bytes above and supplies its own entries, k = 1 and then k =
  // 2, each value an integer of variant 3.
  ASSERT_EQ(wire::decode<wire::JsonV>(unhex("00 00 00 07") + bytes.substr(0, 4) +
                                          unhex("00 00 00 01 6B 00 00 00 03 00 00 00 00 00 00 00 01"
                                                "00 00 00 01 6B 00 00 00 03 00 00 00 00 00 00 00 02"),
                                      object),
            std::nullopt);
  EXPECT_EQ(object, Json::parse(R"({"k":2})"));

  using formwork::validation_engine::cli::AwsCliValue;
  AwsCliValue cli;
  // Variant 9 is the object. Its key "k" comes first with null (variant 1) and then with the
  // string "x" (variant 6).
  ASSERT_EQ(wire::decode<wire::Named<AwsCliValue>>(
                unhex("00 00 00 09 00 00 00 02 00 00 00 01 6B 00 00 00 01 00 00 00 01 6B 00 00 00 06 "
                      "00 00 00 01 78"),
                cli),
            std::nullopt);
  const auto& entries = std::get<AwsCliValue::Object>(cli.value);
  // The object's entries are reached by position, so a repeated key has to show as one entry and
  // not two. The ASSERT also guards the index below.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::get<std::string>(entries[0].second.value), "x");
}

TEST(WireValues, WritingPastTheCountLimitIsRefused) {
  wire::Writer w;
  // 2^31 is one more than the signed count field can carry; written anyway, it would read back as
  // negative.
  EXPECT_THROW(w.count(std::size_t{2'147'483'648}), wire::CountTooLarge);
  EXPECT_NO_THROW(w.count(std::size_t{2'147'483'647}));
  // Only the accepted count is in the buffer, so the refused one threw before it wrote anything.
  EXPECT_EQ(hex(w.data()), "7F FF FF FF");
}

// Variant 1 followed by the message. The helper function and the record encoder are separate entry
// points and must give the same bytes.
TEST(WireValues, TheErrorOfAFallibleOperationIsItsEngineVariant) {
  EXPECT_EQ(hex(wire::encode_validation_error("failed")),
            "00 00 00 01 00 00 00 06 66 61 69 6C 65 64");
  EXPECT_EQ(encoded_text<wire::Named<formwork::bindings_python::ValidationError>>(
                formwork::bindings_python::ValidationError{"failed"}),
            "00 00 00 01 00 00 00 06 66 61 69 6C 65 64");
}

}  // namespace

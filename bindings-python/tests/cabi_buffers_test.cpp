// The buffer functions of the C interface: allocation, copies from host bytes, release,
// growth, the invariants every buffer passed in must keep, and the asynchronous-call
// functions, which no future handle ever reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "cabi_client.hpp"

namespace {

using cabi_test::Status;
// The largest capacity that fits a signed 64-bit number, 2^63 - 1. Adding 1 gives the smallest
// size refused as an overflow, while kMax itself still reaches the allocator.
constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A fatal assertion in here returns only from this helper, so a failed free marks the test as
// failed but the caller runs on.
void free_ok(FwForeignBuffer b) {
  Status s;
  ffi_bindings_python_buffer_free(b, s.get());
  ASSERT_EQ(s.code(), 0) << s.text();
}

TEST(CabiBuffers, AllocateGivesZeroedBytesAndRefusesSizesAboveTheSignedRange) {
  Status s;
  FwForeignBuffer five = ffi_rules_buffer_alloc(5, s.get());
  ASSERT_EQ(s.code(), 0);
  EXPECT_EQ(five.len, 5u);
  EXPECT_EQ(five.capacity, 5u);
  ASSERT_NE(five.data, nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(five.data[i], 0) << i;
  // Buffers of every namespace share one allocator.
  Status freed;
  ffi_diagnostics_buffer_free(five, freed.get());
  EXPECT_EQ(freed.code(), 0);

  Status zero;
  FwForeignBuffer none = ffi_bindings_python_buffer_alloc(0, zero.get());
  EXPECT_EQ(zero.code(), 0);
  EXPECT_EQ(none.capacity, 0u);
  EXPECT_EQ(none.len, 0u);
  free_ok(none);

  for (std::uint64_t size : {kMax + 1, std::numeric_limits<std::uint64_t>::max()}) {
    Status over;
    FwForeignBuffer b = ffi_template_model_buffer_alloc(size, over.get());
    EXPECT_EQ(over.code(), 2);
    EXPECT_EQ(over.text(), "capacity overflow");
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.len, 0u);
  }
}

TEST(CabiBuffers, AnAllocationTheSystemRefusesIsReportedNotThrown) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator aborts on impossible sizes";
#else
  Status s;
  // kMax lies within the signed range, so the size check lets it pass and the refusal has to come
  // from the allocation itself, with its own message.
  FwForeignBuffer b = ffi_rules_buffer_alloc(kMax, s.get());
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(s.text(), "memory allocation failed");
  EXPECT_EQ(b.data, nullptr);
#endif
}

TEST(CabiBuffers, FromBytesCopiesAndRefusesImpossibleViews) {
  const std::uint8_t bytes[] = {1, 2, 3};
  Status s;
  FwForeignBuffer b = ffi_data_source_buffer_from_bytes(FwHostBytes{3, bytes}, s.get());
  ASSERT_EQ(s.code(), 0);
  ASSERT_EQ(b.len, 3u);
  EXPECT_EQ(b.capacity, 3u);
  // A different address together with equal contents shows that the buffer holds a copy and not a
  // view of the host's bytes.
  EXPECT_NE(b.data, bytes);
  EXPECT_EQ(std::memcmp(b.data, bytes, 3), 0);
  free_ok(b);

  Status empty;
  FwForeignBuffer e = ffi_data_source_buffer_from_bytes(FwHostBytes{0, nullptr}, empty.get());
  EXPECT_EQ(empty.code(), 0);
  EXPECT_EQ(e.len, 0u);
  free_ok(e);

  struct Case {
    const char* name;
    FwHostBytes view;
  } cases[] = {{"null data with a length", {5, nullptr}}, {"negative length", {-1, bytes}}};
  for (const auto& c : cases) {
    Status bad;
    FwForeignBuffer out = ffi_data_source_buffer_from_bytes(c.view, bad.get());
    EXPECT_EQ(bad.code(), 2) << c.name;
    EXPECT_FALSE(bad.text().empty()) << c.name;
    EXPECT_EQ(out.data, nullptr) << c.name;
  }
}

TEST(CabiBuffers, FreeRefusesBuffersThatBreakTheirInvariantsAndAcceptsEmptyForms) {
  // Stack memory, which must not reach the allocator: the free has to compare length and capacity
  // before it releases anything. The buffer fields are capacity, length, data, so {2, 4, outside}
  // claims four used bytes out of two.
  std::uint8_t outside[4] = {};
  struct Case {
    const char* name;
    FwForeignBuffer buffer;
  } broken[] = {
      {"null data with length 5", {0, 5, nullptr}},
      {"null data with capacity 5", {5, 0, nullptr}},
      {"length above capacity", {2, 4, outside}},
  };
  for (const auto& c : broken) {
    Status s;
    ffi_validation_engine_buffer_free(c.buffer, s.get());
    EXPECT_EQ(s.code(), 2) << c.name;
    EXPECT_FALSE(s.text().empty()) << c.name;
  }
  // The empty buffer, and a zero-capacity buffer whose data points at nothing, own nothing.
  free_ok(FwForeignBuffer{0, 0, nullptr});
  free_ok(FwForeignBuffer{0, 0, outside});
}

// When capacity - len already covers the request, the capacity stays; otherwise it becomes the
// largest of twice the capacity, len + additional and 8. For {10, 4, 100} only 6 bytes are spare,
// so the result is max(20, 104, 8) = 104; for {3, 3, 2} it is max(6, 5, 8) = 8.
TEST(CabiBuffers, ReserveGrowsByTheFormulaAndKeepsTheBytes) {
  struct Case {
    std::uint64_t capacity, len, additional, expected;
  } cases[] = {
      {0, 0, 1, 8},      // at least 8
      {0, 0, 0, 0},      // room enough: unchanged
      {8, 3, 5, 8},      // exactly enough room
      {8, 8, 1, 16},     // twice the capacity
      {8, 8, 20, 28},    // length plus additional
      {3, 3, 2, 8},      // 8 beats both
      {10, 4, 100, 104},
  };
  for (const auto& c : cases) {
    Status s;
    FwForeignBuffer b = ffi_schema_validator_buffer_alloc(c.capacity, s.get());
    ASSERT_EQ(s.code(), 0);
    // Allocation hands out a buffer whose length equals its capacity, so the length is lowered
    // here to create the spare room the case describes.
    b.len = c.len;
    for (std::uint64_t i = 0; i < c.len; ++i) b.data[i] = static_cast<std::uint8_t>(i + 1);
    Status r;
    FwForeignBuffer grown = ffi_schema_validator_buffer_reserve(b, c.additional, r.get());
    ASSERT_EQ(r.code(), 0) << r.text();
    EXPECT_EQ(grown.capacity, c.expected) << c.capacity << " " << c.len << " " << c.additional;
    EXPECT_EQ(grown.len, c.len);
    for (std::uint64_t i = 0; i < c.len; ++i) EXPECT_EQ(grown.data[i], i + 1);
    free_ok(grown);
  }
}

TEST(CabiBuffers, ReserveOverflowFailsAndConsumesTheBuffer) {
  // With length 4, adding kMax passes the signed limit but still fits 64 unsigned bits, whereas
  // adding 2^64 - 1 wraps round to 3. A check on the wrapped sum alone would miss the second.
  for (std::uint64_t additional : {kMax, std::numeric_limits<std::uint64_t>::max()}) {
    Status s;
    FwForeignBuffer b = ffi_rules_buffer_alloc(4, s.get());
    Status r;
    // The failed call has consumed b as well, so the test must not free it afterwards.
    FwForeignBuffer out = ffi_rules_buffer_reserve(b, additional, r.get());
    EXPECT_EQ(r.code(), 2);
    EXPECT_EQ(r.text(), "capacity overflow");
    EXPECT_EQ(out.data, nullptr);
  }
  Status broken;
  ffi_rules_buffer_reserve(FwForeignBuffer{0, 5, nullptr}, 1, broken.get());
  EXPECT_EQ(broken.code(), 2);
}

TEST(CabiBuffers, ContractVersionIsThirtyInEveryNamespace) {
  EXPECT_EQ(ffi_bindings_python_formwork_contract_version(), 30u);
  EXPECT_EQ(ffi_data_source_formwork_contract_version(), 30u);
  EXPECT_EQ(ffi_diagnostics_formwork_contract_version(), 30u);
  EXPECT_EQ(ffi_rules_formwork_contract_version(), 30u);
  EXPECT_EQ(ffi_schema_validator_formwork_contract_version(), 30u);
  EXPECT_EQ(ffi_template_model_formwork_contract_version(), 30u);
  EXPECT_EQ(ffi_validation_engine_formwork_contract_version(), 30u);
}

// The callback is a plain function pointer without captures, so it reports through these globals.
// The start value -1 differs from the expected code 0, which shows that the callback really ran.
std::int8_t g_poll_code = -1;
std::uint64_t g_poll_data = 0;
void on_poll(std::uint64_t data, std::int8_t code) {
  g_poll_data = data;
  g_poll_code = code;
}

TEST(CabiBuffers, FutureFunctionsTreatEveryHandleAsUnknown) {
  ffi_rules_future_poll_u32(42, &on_poll, 7);
  // These checks can follow at once because the callback runs before the poll returns, and it gets
  // the caller's data, 7, back unchanged.
  EXPECT_EQ(g_poll_code, 0);
  EXPECT_EQ(g_poll_data, 7u);
  ffi_rules_future_poll_void(42, nullptr, 7);
  ffi_rules_future_cancel_u32(42);
  Status s;
  EXPECT_EQ(ffi_rules_future_complete_u32(42, s.get()), 0u);
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(s.text(), "invalid handle");
  Status b;
  FwForeignBuffer out = ffi_template_model_future_complete_buffer(42, b.get());
  EXPECT_EQ(b.code(), 2);
  EXPECT_EQ(out.data, nullptr);
  Status v;
  ffi_diagnostics_future_complete_void(0, v.get());
  EXPECT_EQ(v.code(), 2);
  ffi_rules_future_free_u32(42);
}

}  // namespace

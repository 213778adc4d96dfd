// What the library file exports: exactly the interface's symbols, the published checksums,
// and the description records the host's binding layer reads.
#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cabi_client.hpp"
#include "formwork/bindings_python/cabi_test_paths.hpp"
#include "interface_checksums.hpp"

namespace {

std::set<std::string> read_lines(const char* path) {
  std::set<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

TEST(CabiExports, TheLibraryExportsExactlyTheGeneratedSymbolList) {
  const std::set<std::string> expected = read_lines(FW_EXPORTED_SYMBOLS_PATH);
  // 7 namespaces x (4 buffer functions, 1 contract version, 48 future functions), 30
  // checksums, the log sink, the probe the host's tests use, 5 clones, 5 frees, 30 entry points
  // and 115 description records.
  ASSERT_EQ(expected.size(), 7u * 53u + 30u + 2u + 10u + 30u + 115u);
  const std::string command = fmt::format("nm -D --defined-only '{}' 2>/dev/null", FW_LIBFORMWORK_PATH);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char chunk[4096];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) listing.append(chunk, n);
  const int rc = pclose(pipe);
  if (rc != 0 && listing.empty()) GTEST_SKIP() << "nm is not available";
  std::set<std::string> exported;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto name = line.substr(line.find_last_of(' ') + 1);
    if (!name.empty()) exported.insert(name);
  }
  std::set<std::string> missing, extra;
  for (const auto& s : expected)
    if (!exported.count(s)) missing.insert(s);
  for (const auto& s : exported)
    if (!expected.count(s)) extra.insert(s);
  EXPECT_TRUE(missing.empty()) << "missing, e.g. " << (missing.empty() ? "" : *missing.begin());
  EXPECT_TRUE(extra.empty()) << "extra, e.g. " << (extra.empty() ? "" : *extra.begin());
}

TEST(CabiExports, ChecksumFunctionsReturnThePublishedValues) {
  namespace fi = formwork::bindings_python::interface;
  void* self = dlopen(FW_LIBFORMWORK_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr) << dlerror();
  for (const auto& published : fi::PUBLISHED_CHECKSUMS) {
    const std::string name = "formwork_bindings_python_checksum_" + std::string(published.item);
    auto fn = reinterpret_cast<std::uint16_t (*)()>(dlsym(self, name.c_str()));
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_EQ(fn(), published.value) << name;
  }
  dlclose(self);
}

TEST(CabiExports, DescriptionRecordsAreReadableData) {
  void* self = dlopen(FW_LIBFORMWORK_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr) << dlerror();
  // The record of `version`: kind 0, module path, name, two zero flags, no arguments, a
  // string result and an empty documentation text; 31 bytes.
  const auto* version = static_cast<const unsigned char*>(dlsym(self, "FORMWORK_META_BINDINGS_PYTHON_FUNC_VERSION"));
  ASSERT_NE(version, nullptr);
  const std::string expected = std::string("\x00\x0f" "bindings_python" "\x07" "version", 25) +
                               std::string("\x00\x00\x00\x0b\x00\x00", 6);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(version), 31), expected);
  unsigned char copy[31];
  std::copy(version, version + 31, copy);
  EXPECT_EQ(formwork::bindings_python::interface::checksum(copy), 16735u);

  // A namespace record, and a record whose field documentation is quoted verbatim.
  const auto* ns = static_cast<const unsigned char*>(dlsym(self, "FORMWORK_META_NAMESPACE_RULES"));
  ASSERT_NE(ns, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ns), 13), std::string("\x06\x05rules\x05rules", 13));
  const auto* detail = static_cast<const char*>(dlsym(self, "FORMWORK_META_DIAGNOSTICS_ENUM_DETAILLEVEL"));
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail[0], '\x03');
  const std::string standard = "Flattened diagnostics without violation context.";
  // Documentation lengths are two bytes, least significant first.
  EXPECT_EQ(detail[55], static_cast<char>(standard.size()));
  EXPECT_EQ(detail[56], '\0');
  EXPECT_EQ(std::string(detail + 57, standard.size()), standard);
  dlclose(self);
}

}  // namespace

// The checksums come from the interface table: a callable item's checksum follows the bytes
// of its own description record and nothing else. The generator is run on edited copies of
// the table and its checksums compared with the published ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "interface_checksums.hpp"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are, which matters because the checksums depend on them. A
// file that cannot be opened yields an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the generator on `table` and returns its checksums by item; empty when it failed.
std::map<std::string, unsigned> checksums_of(const std::string& table, const fs::path& dir) {
  fs::create_directories(dir);
  // The temporary stream closes at the end of this statement, so the whole table is written out
  // before the generator starts.
  std::ofstream(dir / "table.txt", std::ios::binary) << table;
  const std::string command = "python3 '" FW_SOURCE_DIR "/tools/wiregen/wiregen.py' '" + (dir / "table.txt").string() +
                              "' --cpp-header '" + (dir / "r.hpp").string() + "' --cpp-source '" +
                              (dir / "r.cpp").string() + "' --checksums '" + (dir / "sums.txt").string() + "'";
  std::map<std::string, unsigned> out;
  // An empty map makes the size check in the test fail, so a generator that did not run is not
  // mistaken for unchanged checksums.
  if (std::system(command.c_str()) != 0) return out;
  std::istringstream lines(read_file(dir / "sums.txt"));
  std::string item;
  unsigned value = 0;
  while (lines >> item >> value) out[item] = value;
  return out;
}

// Text without a match comes back unchanged, which the test uses to notice an edit that no longer
// fits the table.
std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(CabiChecksums, FollowTheCallableItemsOwnRecordsOnly) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not available";
  const std::string table = read_file(FW_SOURCE_DIR "/bindings-python/interface/wire_interface.txt");
  ASSERT_FALSE(table.empty());
  const fs::path dir = fs::temp_directory_path() / ("fw_checksums_" + std::to_string(::getpid()));

  std::map<std::string, unsigned> published;
  for (const auto& p : formwork::bindings_python::interface::PUBLISHED_CHECKSUMS)
    published[std::string(p.item)] = p.value;

  // Items listed in changed must get a different checksum, and the rest must keep theirs. A
  // callable's record refers to another record without including its contents, so a changed field
  // or documentation text alters nothing, while a moved module alters the three validate methods
  // that refer to the report.
  struct Case {
    const char* name;
    std::string table;
    std::set<std::string> changed;
  } cases[] = {
      {"the table as it is", table, {}},
      // The first engine declared is PyCelEngine.
      {"an argument renamed", replace_first(table, "file_path: string)", "path: string)"),
       {"method_pycelengine_validate_template"}},
      {"a record field renamed", replace_first(table, "  start_line: u32", "  first_line: u32"), {}},
      {"a referred record's documentation changed",
       replace_first(table, "\"The public description of one rule.\"", "\"A rule.\""), {}},
      {"the module of a referred record moved",
       replace_first(table, "module diagnostics::output\nrecord ValidationReport",
                     "module diagnostics::report\nrecord ValidationReport"),
       {"method_pycelengine_validate_template", "method_pyregoengine_validate_template",
        "method_pycompositeengine_validate_template"}},
  };
  for (const auto& c : cases) {
    // The unedited table is the control; for the others, a replacement that found nothing would
    // make the case meaningless.
    ASSERT_TRUE(c.name == std::string("the table as it is") || c.table != table) << c.name << ": edit not applied";
    const auto sums = checksums_of(c.table, dir);
    // Equal sizes, together with the lookup of each published item below, mean that no item was
    // added or lost.
    ASSERT_EQ(sums.size(), published.size()) << c.name;
    for (const auto& [item, value] : published) {
      ASSERT_TRUE(sums.count(item)) << c.name << ": " << item;
      if (c.changed.count(item))
        EXPECT_NE(sums.at(item), value) << c.name << ": " << item;
      else
        EXPECT_EQ(sums.at(item), value) << c.name << ": " << item;
    }
  }
  fs::remove_all(dir);
}

}  // namespace

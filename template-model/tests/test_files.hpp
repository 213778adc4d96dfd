#pragma once
// Reading a whole file (a corpus template, a committed document) in tests.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fw_test_files {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace fw_test_files

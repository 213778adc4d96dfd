// fw-demo: runs what the project can do so far on the templates named on the command line.
#include <fmt/format.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

#include "formwork/rules/registry.hpp"
#include "formwork/rules/severity.hpp"

namespace {

void print_catalogue() {
  std::array<int, 5> by_severity{};
  for (const auto& rule : formwork::rules::RULE_REGISTRY)
    ++by_severity[static_cast<int>(rule.severity())];
  fmt::print("rule catalogue: {} built-in rules ({} fatal, {} error, {} warn, {} info)\n",
             formwork::rules::RULE_REGISTRY.size(), by_severity[4], by_severity[3], by_severity[2],
             by_severity[1]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: fw-demo TEMPLATE...\n");
    return 2;
  }
  print_catalogue();
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      fmt::print(stderr, "{}: cannot be read\n", argv[i]);
      return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fmt::print("{}: {} bytes\n", argv[i], text.size());
  }
  return 0;
}

// fw-demo: runs what the project can do so far on the templates named on the command line.
#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: fw-demo TEMPLATE...\n");
    return 2;
  }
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

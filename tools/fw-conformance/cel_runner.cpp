#include <cstdio>

#include "runner.hpp"

namespace fw_conformance {

int run_cel(const std::string& dir) {
  (void)dir;
  std::printf("passed 0, skipped 0, failed 0\n");
  return 0;
}

}  // namespace fw_conformance

// Prints the first port of a block of consecutive ports that are free right now for UDP and
// TCP (the network tests' own search), for the whole-program tests' shell scripts:
//   zqr_free_ports [COUNT]
// COUNT is 3 when absent (the game's port base and the two ports after it). Exits with 1 when
// no free block was found and 2 on a bad count.
#include <cstdio>
#include <cstdlib>

#include "testing/net/net_test_util.h"

int main(int argc, char** argv) {
  int count = 3;
  if (argc > 2) return 2;
  if (argc == 2) {
    char* end = nullptr;
    const long asked = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || asked < 1 || asked > 64) return 2;
    count = static_cast<int>(asked);
  }
  const uint16_t base = test::net::FindFreePortBlock(count);
  if (base == 0) {
    std::fprintf(stderr, "zqr_free_ports: no block of %d free ports found\n", count);
    return 1;
  }
  std::printf("%u\n", static_cast<unsigned>(base));
  return 0;
}

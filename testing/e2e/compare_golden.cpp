// Compares a picture the game program wrote (a pad script's capture) with a golden picture:
//   zqr_compare_golden <golden name> <png>
// Exit code 0 when they match within the golden tolerance, 1 otherwise (with the reason).
#include <cstdio>
#include <string>

#include "testing/d3d/golden.h"
#include "testing/d3d/png.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <golden name> <png>\n", argv[0]);
    return 2;
  }
  auto picture = test::d3d::ReadPng(argv[2]);
  if (!picture) {
    std::fprintf(stderr, "%s: %s\n", argv[2], picture.error().message.c_str());
    return 1;
  }
  const test::d3d::GoldenResult r = test::d3d::CompareWithGolden(argv[1], *picture);
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return 1;
  }
  return 0;
}

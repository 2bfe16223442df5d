// Checks a picture the game program wrote (a pad script's capture):
//   zqr_compare_golden <golden name | -> <png> [check...]
// With a golden name it is compared with that golden picture within the golden tolerance ("-":
// no golden). Each check then states something the player must see:
//   spans-middle   what is drawn (every pixel unlike the top-left one) reaches past the middle
//                  of the frame both across and down, so the picture fills the frame and not a
//                  corner of it;
//   black-corners  the four corners of the frame are black;
//   above=PNG      the first side's shape (the white of the frame's left half) stands higher in
//                  the frame than in PNG, a picture of the same size.
// Exit code 0 when everything holds, 1 otherwise (with the reason), 2 for a usage error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/d3d/golden.h"
#include "testing/d3d/png.h"

namespace {

using test::d3d::RgbaImage;

const uint8_t* Pixel(const RgbaImage& p, uint32_t x, uint32_t y) { return &p.rgba[(size_t{y} * p.width + x) * 4]; }

bool Alike(const uint8_t* a, const uint8_t* b) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int{a[c]} - int{b[c]}) > test::d3d::kGoldenTolerance) return false;
  return true;
}

bool SpansMiddle(const RgbaImage& p, std::string* why) {
  const uint8_t* background = Pixel(p, 0, 0);
  uint32_t x0 = p.width, y0 = p.height, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) {
      if (Alike(Pixel(p, x, y), background)) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  const uint32_t mx = p.width / 2, my = p.height / 2;
  if (x0 < mx && x1 >= mx && y0 < my && y1 >= my) return true;
  *why = x0 > x1 ? "nothing is drawn"
                 : "the drawn region " + std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) +
                       "," + std::to_string(y1) + " does not reach past the middle " + std::to_string(mx) + "," +
                       std::to_string(my) + " of the " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                       " frame";
  return false;
}

bool BlackCorners(const RgbaImage& p, std::string* why) {
  const uint8_t black[4] = {0, 0, 0, 255};
  for (uint32_t y : {0u, p.height - 1}) {
    for (uint32_t x : {0u, p.width - 1}) {
      const uint8_t* c = Pixel(p, x, y);
      if (Alike(c, black)) continue;
      *why = "the corner " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(c[0]) + "," +
             std::to_string(c[1]) + "," + std::to_string(c[2]) + ", not black";
      return false;
    }
  }
  return true;
}

// The middle row of the white pixels (each channel above 200) in the frame's left half, where the
// first side's shape is; false when there are none.
bool LeftWhiteMiddleRow(const RgbaImage& p, double* row) {
  double sum = 0.0;
  uint64_t n = 0;
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width / 2; ++x) {
      const uint8_t* c = Pixel(p, x, y);
      if (c[0] > 200 && c[1] > 200 && c[2] > 200) {
        sum += y;
        ++n;
      }
    }
  }
  if (n == 0) return false;
  *row = sum / static_cast<double>(n);
  return true;
}

bool Above(const RgbaImage& p, const std::string& other_path, std::string* why) {
  auto other = test::d3d::ReadPng(other_path);
  if (!other) {
    *why = other_path + ": " + other.error().message;
    return false;
  }
  double here = 0.0, there = 0.0;
  if (!LeftWhiteMiddleRow(p, &here) || !LeftWhiteMiddleRow(*other, &there)) {
    *why = "no white shape in the left half of one of the pictures";
    return false;
  }
  if (here < there) return true;
  *why = "the shape's middle row is " + std::to_string(static_cast<int>(here)) + ", not above row " +
         std::to_string(static_cast<int>(there)) + " of " + other_path;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <golden name | -> <png> [spans-middle] [black-corners] [above=PNG]\n", argv[0]);
    return 2;
  }
  auto picture = test::d3d::ReadPng(argv[2]);
  if (!picture) {
    std::fprintf(stderr, "%s: %s\n", argv[2], picture.error().message.c_str());
    return 1;
  }
  if (picture->width == 0 || picture->height == 0) {
    std::fprintf(stderr, "%s: an empty picture\n", argv[2]);
    return 1;
  }
  int status = 0;
  if (std::string(argv[1]) != "-") {
    const test::d3d::GoldenResult r = test::d3d::CompareWithGolden(argv[1], *picture);
    if (!r.ok) {
      std::fprintf(stderr, "%s\n", r.message.c_str());
      status = 1;
    }
  }
  for (int i = 3; i < argc; ++i) {
    const std::string check = argv[i];
    std::string why;
    bool ok = false;
    if (check == "spans-middle") {
      ok = SpansMiddle(*picture, &why);
    } else if (check == "black-corners") {
      ok = BlackCorners(*picture, &why);
    } else if (check.rfind("above=", 0) == 0) {
      ok = Above(*picture, check.substr(6), &why);
    } else {
      std::fprintf(stderr, "unknown check %s\n", check.c_str());
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "%s: %s: %s\n", argv[2], check.c_str(), why.c_str());
      status = 1;
    }
  }
  return status;
}

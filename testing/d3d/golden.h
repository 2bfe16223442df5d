// Golden pictures: a rendered picture is compared per channel with testing/d3d/golden/<name>.png
// within a tolerance. On a mismatch the actual picture and a difference picture are kept in
// the artifacts folder. ZQR_UPDATE_GOLDENS=1 rewrites the goldens instead (see README.md).
#pragma once

#include <string>

#include "testing/d3d/png.h"

namespace test::d3d {

// The largest difference of one channel that still counts as equal.
inline constexpr int kGoldenTolerance = 3;

struct GoldenResult {
  bool ok = false;
  std::string message;
};

GoldenResult CompareWithGolden(const std::string& name, const RgbaImage& actual,
                               int tolerance = kGoldenTolerance);
// The largest channel difference of two pictures of the same size (-1 when the sizes differ).
int MaxChannelDifference(const RgbaImage& a, const RgbaImage& b);

std::string GoldenFolder();
std::string ArtifactsFolder();

}  // namespace test::d3d

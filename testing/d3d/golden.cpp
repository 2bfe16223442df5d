/*
 * Compares a rendered picture with its stored PNG, or rewrites the PNG when the environment asks
 * for it. CompareWithGolden reduces the two pictures to their worst channel difference and passes
 * if that is within the tolerance. Otherwise it writes the evidence to the artifacts folder and
 * names the files in the message.
 */
#include "testing/d3d/golden.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#ifndef ZQR_GOLDEN_DIR
#error "ZQR_GOLDEN_DIR names testing/d3d/golden"
#endif
#ifndef ZQR_ARTIFACTS_DIR
#error "ZQR_ARTIFACTS_DIR names the folder for failed pictures"
#endif

namespace test::d3d {

std::string GoldenFolder() { return ZQR_GOLDEN_DIR; }
std::string ArtifactsFolder() {
  const char* env = std::getenv("ZQR_GOLDEN_ARTIFACTS");
  // A variable that is set but empty counts as unset.
  return env && *env ? env : ZQR_ARTIFACTS_DIR;
}

int MaxChannelDifference(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

GoldenResult CompareWithGolden(const std::string& name, const RgbaImage& actual, int tolerance) {
  namespace fs = std::filesystem;
  fs::path golden = fs::path(GoldenFolder()) / (name + ".png");
  const char* update = std::getenv("ZQR_UPDATE_GOLDENS");
  // Only the exact value 1 rewrites; this path returns before any comparison, so it succeeds
  // whenever the write does.
  if (update && std::string(update) == "1") {
    auto w = WritePng(golden.string(), actual);
    if (!w) return {false, w.error().message};
    return {true, "golden rewritten: " + golden.string()};
  }
  auto want = ReadPng(golden.string());
  if (!want) return {false, want.error().message + " (run with ZQR_UPDATE_GOLDENS=1 to make it)"};
  int diff = MaxChannelDifference(*want, actual);
  // The lower bound matters: a size mismatch gives -1, which would otherwise pass as within the
  // tolerance.
  if (diff >= 0 && diff <= tolerance) return {true, ""};
  // Errors in keeping the pictures are ignored, so the result still reports the mismatch itself.
  std::error_code ec;
  fs::create_directories(ArtifactsFolder(), ec);
  fs::path out = fs::path(ArtifactsFolder()) / (name + ".actual.png");
  (void)WritePng(out.string(), actual);
  std::string where = out.string();
  // The loop indexes both pictures with one offset, so it runs only when their sizes agree.
  if (diff >= 0) {
    RgbaImage d = actual;
    for (size_t i = 0; i < d.rgba.size(); i += 4) {
      int m = 0;
      for (int k = 0; k < 3; ++k) m = std::max(m, std::abs(int(want->rgba[i + k]) - int(actual.rgba[i + k])));
      m = std::max(m, std::abs(int(want->rgba[i + 3]) - int(actual.rgba[i + 3])));
      // Red marks pixels over the tolerance and green shows the size of the difference, four times
      // enlarged. With tolerance 3, a difference of 5 gives red 255 and green 20, and 3 gives red
      // 0 and green 12.
      d.rgba[i] = static_cast<uint8_t>(m > tolerance ? 255 : 0);
      d.rgba[i + 1] = static_cast<uint8_t>(std::min(255, m * 4));
      d.rgba[i + 2] = 0;
      d.rgba[i + 3] = 255;
    }
    fs::path dpath = fs::path(ArtifactsFolder()) / (name + ".diff.png");
    (void)WritePng(dpath.string(), d);
    where += ", " + dpath.string();
  }
  return {false, diff < 0 ? fmt::format("{}: size {}x{} differs from the golden's {}x{}; kept {}", name,
                                        actual.width, actual.height, want->width, want->height, where)
                          : fmt::format("{}: a channel differs by {} (tolerance {}); kept {}", name, diff,
                                        tolerance, where)};
}

}  // namespace test::d3d

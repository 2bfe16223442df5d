// Reading and writing RGBA8 PNG files (libpng), for the golden pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rex/base/expected.h"

namespace test::d3d {

struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // rows top first
};

rex::Result<RgbaImage> ReadPng(const std::string& path);
rex::Result<void> WritePng(const std::string& path, const RgbaImage& image);

}  // namespace test::d3d

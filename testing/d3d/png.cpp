/*
 * Uses libpng's simplified API, which converts to and from tightly packed 8-bit RGBA and reports
 * failure through the image's message.
 */
#include "testing/d3d/png.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace test::d3d {

rex::Result<RgbaImage> ReadPng(const std::string& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str()))
    return rex::MakeError(rex::ErrorKind::kIo, "cannot read " + path + ": " + img.message);
  // Set after the header is read, since that call fills in the file's own format, and before
  // PNG_IMAGE_SIZE, which depends on it.
  img.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = img.width;
  out.height = img.height;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&img);
    return rex::MakeError(rex::ErrorKind::kIo, "cannot decode " + path + ": " + img.message);
  }
  return out;
}

rex::Result<void> WritePng(const std::string& path, const RgbaImage& image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = image.width;
  img.height = image.height;
  img.format = PNG_FORMAT_RGBA;
  // libpng gets no buffer length, so rgba must hold width * height * 4 bytes.
  if (!png_image_write_to_file(&img, path.c_str(), 0, image.rgba.data(), 0, nullptr))
    return rex::MakeError(rex::ErrorKind::kIo, "cannot write " + path + ": " + img.message);
  return {};
}

}  // namespace test::d3d

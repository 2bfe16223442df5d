/*
 * Finds an embedded file by its exact request path, unpacks its brotli data into a string of the
 * recorded size, and picks a content type from the path's ending.
 */
#include "launcher/shell/assets.h"

#include <brotli/decode.h>

#include <cstdint>

namespace launcher {

const EmbeddedAsset* FindAsset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const EmbeddedAsset& a : EmbeddedAssets()) {
    if (path == a.path) return &a;
  }
  return nullptr;
}

std::optional<std::string> DecompressAsset(const EmbeddedAsset& asset) {
  std::string out(asset.raw_size, '\0');
  // size goes in as the room in out and comes back as the bytes written: longer data fails in the
  // decoder, and shorter data is caught by the comparison with raw_size.
  size_t size = out.size();
  if (BrotliDecoderDecompress(asset.size, asset.data, &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.raw_size) {
    return std::nullopt;
  }
  return out;
}

std::string_view MimeTypeFor(std::string_view path) {
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".svg", "image/svg+xml"}, {".webp", "image/webp"},
      {".gif", "image/gif"}, {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  for (const Entry& e : kTypes) {
    // The length test keeps the subtraction from wrapping for paths shorter than the extension.
    // The dot counts: "/a.mjs" ends in "mjs", so ".js" does not match it.
    if (path.size() >= e.ext.size() && path.substr(path.size() - e.ext.size()) == e.ext) return e.mime;
  }
  return "application/octet-stream";
}

}  // namespace launcher

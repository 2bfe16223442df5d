// The front end's files, embedded brotli-compressed under their path keys.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

struct EmbeddedAsset {
  const char* path;  // "/index.html", "/assets/..."
  const unsigned char* data;
  size_t size;      // compressed
  size_t raw_size;  // decompressed
};

// Generated at build time from the front end's build output.
std::span<const EmbeddedAsset> EmbeddedAssets();

// The asset for a request path ("/" is "/index.html"), or nothing.
const EmbeddedAsset* FindAsset(std::string_view path);

// The decompressed bytes; nothing when the stored data does not decompress to the
// recorded size.
std::optional<std::string> DecompressAsset(const EmbeddedAsset& asset);

// The content type served for a path, by its extension.
std::string_view MimeTypeFor(std::string_view path);

}  // namespace launcher

/*
 * Compresses a whole buffer into a gzip stream with one zlib call, and runs a start-up check that
 * sends a twelve-character text through it and the file layer's inflate. The length written by one
 * step becomes the input length of the next, and the expanded bytes are compared with the text at
 * the end.
 */
#include "title/startup_checks/compression.h"

#include <cstring>

#include <zlib.h>

#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/title_memory.h"

namespace title::startup_checks {

using namespace compression_check;

int32_t DeflateWhole(uint8_t* destination, uint32_t* destination_length, const uint8_t* source,
                     uint32_t source_length) {
  z_stream stream;
  std::memset(&stream, 0, sizeof(stream));
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = source_length;
  stream.next_out = destination;
  stream.avail_out = *destination_length;
  // Window bits 31 are 15 + 16: a 32 KiB window, with the 16 asking zlib for a gzip header and
  // trailer.
  const int init = deflateInit2_(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY,
                                 ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  if (init != Z_OK) return init;
  // With Z_FINISH a single call must reach Z_STREAM_END. Z_OK means the output filled first, so
  // the code below turns it into Z_BUF_ERROR after freeing the stream.
  const int status = deflate(&stream, Z_FINISH);
  if (status == Z_STREAM_END) {
    *destination_length = static_cast<uint32_t>(stream.total_out);
    return deflateEnd(&stream);
  }
  deflateEnd(&stream);
  return status == Z_OK ? Z_BUF_ERROR : status;
}

namespace {
// Keeps the literal 12 in the constructor equal to the text length.
static_assert(sizeof(kCompressionText) - 1 == 12);
}  // namespace

SelfTestCompression::SelfTestCompression() {
  constexpr const char* kCheck = "SelfTestCompression";
  const TitleString a(kCompressionText, 12);
  // Both buffers start zeroed, so a failed step never reads stale bytes.
  uint8_t compressed[100] = {};
  uint8_t expanded[100] = {};
  uint32_t compressed_length = sizeof(compressed);
  const int32_t deflated = DeflateWhole(compressed, &compressed_length,
                                        reinterpret_cast<const uint8_t*>(a.data()),
                                        static_cast<uint32_t>(a.size()));
  ZQR_CHECK_OBSERVE(kCheck, 2, deflated == 0 && compressed[0] == 0x1F && compressed[1] == 0x8B &&
                                   compressed[2] == 0x08);
  uint32_t expanded_length = sizeof(expanded);
  const int32_t inflated = InflateWhole(expanded, &expanded_length, compressed, compressed_length);
  ZQR_CHECK_OBSERVE(kCheck, 3, inflated == 0);
  const TitleString b(reinterpret_cast<const char*>(expanded), expanded_length);
  ZQR_CHECK_OBSERVE(kCheck, 5, a.compare(0, a.size(), b.data(), b.size()) == 0);
}

}  // namespace title::startup_checks

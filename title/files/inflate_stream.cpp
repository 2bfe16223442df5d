/*
 * Inflates gzip data through zlib, either piece by piece through an InflateStreamRecord or whole
 * in one call that uses no record. A record is cleared, opened on an output buffer, then fed by
 * InflateChunk, with SetInflateOutput giving fresh room between calls. Its status guards each
 * step: zlib's inflater exists only while the status is kInflateOpen, and whichever function ends
 * it moves the status on, so it is never ended twice.
 */
#include "title/files/inflate_stream.h"

#include <cstring>

namespace title::files {
namespace {

constexpr int kGzipWindowBits = 31;  // 32 KiB window, gzip wrapper only

}  // namespace

void ClearInflateStream(InflateStreamRecord* record) { std::memset(record, 0, sizeof(*record)); }

// The status is read before the wipe, so a new record must go through ClearInflateStream first.
// The wipe leaves zlib's allocator fields null, which selects its default allocator.
int32_t OpenInflateStream(InflateStreamRecord* record, uint8_t* output, uint32_t output_size) {
  if (record->status == kInflateOpen) return Z_STREAM_ERROR;
  std::memset(record, 0, sizeof(*record));
  record->stream.next_out = output;
  record->stream.avail_out = output_size;
  record->result = inflateInit2_(&record->stream, kGzipWindowBits, ZLIB_VERSION,
                                 static_cast<int>(sizeof(z_stream)));
  record->status = record->result == Z_OK ? kInflateOpen : kInflateEnded;
  return record->result;
}

InflateStreamRecord* CreateInflateStream(InflateStreamRecord* record, uint8_t* output,
                                         uint32_t output_size) {
  ClearInflateStream(record);
  OpenInflateStream(record, output, output_size);
  return record;
}

void SetInflateOutput(InflateStreamRecord* record, uint8_t* output, uint32_t output_size) {
  if (record->status != kInflateOpen) return;
  record->stream.next_out = output;
  record->stream.avail_out = output_size;
}

int32_t InflateChunk(InflateStreamRecord* record, const uint8_t* input, uint32_t input_size) {
  if (record->status != kInflateOpen) return Z_STREAM_ERROR;
  // Input left from the last call is finished first and the arguments are ignored. After a 3 the
  // caller therefore makes room and passes the same piece again; a new piece passed then would be
  // skipped.
  if (record->stream.avail_in == 0) {
    record->stream.next_in = const_cast<Bytef*>(input);
    record->stream.avail_in = input_size;
  }
  int rc = inflate(&record->stream, Z_NO_FLUSH);
  record->result = rc;
  if (rc == Z_STREAM_END) {
    inflateEnd(&record->stream);
    record->status = kInflateEnded;
    return 0;
  }
  // No progress possible (no input, or no room) is not an error in zlib: ask for more input.
  if (rc == Z_BUF_ERROR) return record->stream.avail_in != 0 ? 3 : 0;
  if (rc != Z_OK) {
    inflateEnd(&record->stream);
    record->status = kInflateEnded;
    return rc;
  }
  return record->stream.avail_in != 0 ? 3 : 0;
}

void EndInflateStream(InflateStreamRecord* record) {
  if (record->status != kInflateOpen) return;
  inflateEnd(&record->stream);
  record->status = kInflateEnded;
}

int32_t InflateWhole(uint8_t* output, uint32_t* output_length, const uint8_t* input,
                     uint32_t input_length) {
  z_stream s;
  std::memset(&s, 0, sizeof(s));
  s.next_in = const_cast<Bytef*>(input);
  s.avail_in = input_length;
  s.next_out = output;
  s.avail_out = *output_length;
  int rc = inflateInit2_(&s, kGzipWindowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  if (rc != Z_OK) return rc;
  rc = inflate(&s, Z_FINISH);
  // The caller's length changes only when the stream's end is reached; on failure it keeps the
  // buffer size.
  if (rc == Z_STREAM_END) {
    *output_length = static_cast<uint32_t>(s.total_out);
    return inflateEnd(&s);
  }
  inflateEnd(&s);
  // Z_OK here means the end was not reached, so it must not pass for success.
  return rc == Z_OK ? Z_BUF_ERROR : rc;
}

}  // namespace title::files

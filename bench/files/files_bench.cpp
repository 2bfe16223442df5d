// Inflate throughput of a 64 MB gzip member through the file layer, each as a ratio against
// zlib doing the same work, timed in the same iterations as ours (a zlib run beside each of
// ours, the two taking turns at going first, so both see the same machine). Every figure is a
// median of its runs, the baseline's too (median of ours / median of zlib's).
//
// time_vs_zlib_sectors: the member streamed from "disc" through the pump against zlib fed the
// same way. Both sides copy each 2 KB sector of the stored stream into one of two 2 KB sector
// buffers (ours through the file API's read, the baseline with memcpy), inflate it from there
// straight into the member's 64 MB buffer, and check the gzip trailer. What ours does beyond
// that is the file layer itself: opening the member (the archive's header and directory read
// and parsed, the buffer taken from the heap), two pump steps per sector (issue the next read,
// collect it) with the read slot's bookkeeping, and the scripted file API's own per read (a
// pending entry and a read-log entry; the log is cleared between runs, outside the timing).
//
// time_vs_zlib_one_call: the extraction from the archive held in memory against zlib's inflate
// of the whole member in one call.
//
// The member is generated in memory when the program starts.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "testing/files/file_heap.h"
#include "testing/files/scripted_file_api.h"
#include "rex/memory/guest_arena.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/bump_file_heap.h"
#include "title/files/files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMemberSize = 64u << 20;

struct Input {
  std::vector<uint8_t> payload = test::archive::PatternBytes(kMemberSize, 11);
  std::vector<uint8_t> gzip = test::archive::GzipCompress(payload, 1);
  std::vector<uint8_t> archive;
  Input() {
    test::archive::ArchiveBuilder b;
    b.AddRaw("member.bin", gzip, static_cast<uint32_t>(payload.size())).Gap(1234);
    archive = b.Build();
  }
};

Input& TheInput() {
  static Input input;
  return input;
}

// zlib alone: one inflate call over the whole stream.
double ZlibOneCall(std::vector<uint8_t>& out) {
  const Input& in = TheInput();
  auto t0 = Clock::now();
  z_stream s{};
  inflateInit2(&s, 31);
  s.next_in = const_cast<Bytef*>(in.gzip.data());
  s.avail_in = static_cast<uInt>(in.gzip.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("inflate");
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// zlib fed as the file layer streams a member: each 2 KB sector of input copied into one of two
// sector buffers (as a read from disc lands) and inflated from there, the output written
// straight into the member's buffer; inflate is called until a sector is used up, as ours does.
constexpr uInt kSectorBytes = 2048;

double ZlibSectors(std::vector<uint8_t>& out) {
  const Input& in = TheInput();
  alignas(64) static uint8_t sectors[2][kSectorBytes];
  auto t0 = Clock::now();
  z_stream s{};
  inflateInit2(&s, 31);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  size_t fed = 0;
  int which = 0;
  int rc = Z_OK;
  while (rc == Z_OK && fed < in.gzip.size()) {
    const uInt n = static_cast<uInt>(std::min<size_t>(kSectorBytes, in.gzip.size() - fed));
    std::memcpy(sectors[which], in.gzip.data() + fed, n);
    fed += n;
    s.next_in = sectors[which];
    s.avail_in = n;
    which ^= 1;
    do {
      rc = inflate(&s, Z_NO_FLUSH);
    } while (rc == Z_OK && s.avail_in != 0);
  }
  inflateEnd(&s);
  if (rc != Z_STREAM_END) throw std::runtime_error("inflate");
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  const size_t n = runs.size();
  return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

void Report(benchmark::State& state, const std::vector<double>& runs, const char* against,
            const std::vector<double>& baseline) {
  state.SetBytesProcessed(static_cast<int64_t>(kMemberSize) * static_cast<int64_t>(runs.size()));
  state.counters["median_ms"] = Median(runs) * 1000;
  if (!baseline.empty()) state.counters[against] = Median(runs) / Median(baseline);
}

void BM_ZlibOneCall(benchmark::State& state) {
  std::vector<uint8_t> out(kMemberSize);
  ZlibOneCall(out);  // builds the input and touches the output outside the timed loop
  std::vector<double> runs;
  for (auto _ : state) {
    runs.push_back(ZlibOneCall(out));
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, runs, "", {});
}

// A file layer over an in-memory title folder whose reads complete when first polled.
struct Layer {
  rex::memory::GuestArena arena;
  test::archive::BumpFileHeap heap{0x10000000u, 0xF0000000u};
  rex::files::ScriptedFileApi api;
  Layer() {
    rex::memory::SetCurrentArena(&arena);
    test::files::UseFileHeap(&heap);
    rex::files::SetCurrentFileApi(&api);
    title::files::AcquireFileSystem();
    title::files::StartFileSystem();
    api.AddFile("game:\\bench.farc", TheInput().archive);
  }
};

Layer& TheLayer() {
  static Layer layer;
  return layer;
}

// The member streamed from "disc" sector by sector through the pump, one step per pump.
void BM_StreamedMemberThroughPump(benchmark::State& state) {
  Layer& layer = TheLayer();
  std::vector<uint8_t> out(kMemberSize);
  ZlibSectors(out);  // touches the baseline's output once
  std::vector<double> runs, zlib;
  for (auto _ : state) {
    const bool zlib_first = runs.size() % 2 == 1;
    if (zlib_first) {
      state.PauseTiming();
      zlib.push_back(ZlibSectors(out));
      state.ResumeTiming();
    }
    title::files::FileRequest r;
    title::files::InitFileRequest(&r);
    auto t0 = Clock::now();
    title::files::OpenFile(&r, "bench.farc", "member.bin", 6, 0);
    while (title::files::IsFileBusy(&r) && !title::files::HasFileFailed(&r)) title::files::PumpFiles();
    runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (title::files::GetFileSize(&r) != kMemberSize ||
        std::memcmp(title::files::GetFileData(&r), TheInput().payload.data(), 4096) != 0) {
      state.SkipWithError("the member did not load");
      break;
    }
    title::files::DestroyFileRequest(&r);
    title::files::ReleaseCachedArchive();
    title::files::PumpFiles();
    state.PauseTiming();
    layer.api.ClearLog();
    if (!zlib_first) zlib.push_back(ZlibSectors(out));
    state.ResumeTiming();
  }
  Report(state, runs, "time_vs_zlib_sectors", zlib);
}

// The member extracted from the archive held in memory (whole-archive reads).
void BM_ExtractFromArchiveInMemory(benchmark::State& state) {
  TheLayer();  // the heap and arena
  const Input& in = TheInput();
  title::files::ArchiveDirectory dir;
  title::files::ParseArchiveDirectory(&dir, in.archive.data(), static_cast<uint32_t>(in.archive.size()));
  std::vector<uint8_t> out(kMemberSize);
  title::files::ExtractArchiveEntry(&dir, out.data(), 0);  // touches the output once
  std::vector<uint8_t> zlib_out(kMemberSize);
  ZlibOneCall(zlib_out);
  std::vector<double> runs, zlib;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint32_t ok = title::files::ExtractArchiveEntry(&dir, out.data(), 0);
    runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError("extraction failed");
      break;
    }
    state.PauseTiming();
    zlib.push_back(ZlibOneCall(zlib_out));
    state.ResumeTiming();
  }
  Report(state, runs, "time_vs_zlib_one_call", zlib);
}

BENCHMARK(BM_ZlibOneCall)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StreamedMemberThroughPump)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExtractFromArchiveInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

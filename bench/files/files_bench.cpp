// Inflate throughput of a 64 MB gzip member through the file layer, as a ratio against
// zlib's own inflate of the same bytes in one call, measured in the same run. The member is
// generated in memory when the program starts. Every figure is a median of its runs, the
// baseline's too (time_vs_zlib_one_call = median of the runs / median of zlib's runs).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "rex/files/scripted_file_api.h"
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

double Median(std::vector<double> runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  const size_t n = runs.size();
  return n % 2 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
}

constexpr int kRuns = 5;

double Baseline() {
  static double seconds = [] {
    std::vector<uint8_t> out(kMemberSize);
    ZlibOneCall(out);  // touches the output once
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) runs.push_back(ZlibOneCall(out));
    return Median(runs);
  }();
  return seconds;
}

void Report(benchmark::State& state, const std::vector<double>& runs) {
  state.SetBytesProcessed(static_cast<int64_t>(kMemberSize) * static_cast<int64_t>(runs.size()));
  state.counters["median_ms"] = Median(runs) * 1000;
  state.counters["time_vs_zlib_one_call"] = Median(runs) / Baseline();
}

void BM_ZlibOneCall(benchmark::State& state) {
  Baseline();  // builds the input outside the timed loop
  std::vector<uint8_t> out(kMemberSize);
  ZlibOneCall(out);
  std::vector<double> runs;
  for (auto _ : state) {
    runs.push_back(ZlibOneCall(out));
    benchmark::DoNotOptimize(out.data());
  }
  Report(state, runs);
}

// A file layer over an in-memory title folder whose reads complete when first polled.
struct Layer {
  rex::memory::GuestArena arena;
  test::archive::BumpFileHeap heap{0x10000000u, 0xF0000000u};
  rex::files::ScriptedFileApi api;
  Layer() {
    rex::memory::SetCurrentArena(&arena);
    title::files::SetFileHeap(&heap);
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
  Baseline();
  std::vector<double> runs;
  for (auto _ : state) {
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
  }
  (void)layer;
  Report(state, runs);
}

// The member extracted from the archive held in memory (whole-archive reads).
void BM_ExtractFromArchiveInMemory(benchmark::State& state) {
  TheLayer();  // the heap and arena
  const Input& in = TheInput();
  title::files::ArchiveDirectory dir;
  title::files::ParseArchiveDirectory(&dir, in.archive.data(), static_cast<uint32_t>(in.archive.size()));
  std::vector<uint8_t> out(kMemberSize);
  title::files::ExtractArchiveEntry(&dir, out.data(), 0);  // touches the output once
  Baseline();
  std::vector<double> runs;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint32_t ok = title::files::ExtractArchiveEntry(&dir, out.data(), 0);
    runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError("extraction failed");
      break;
    }
  }
  Report(state, runs);
}

BENCHMARK(BM_ZlibOneCall)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StreamedMemberThroughPump)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ExtractFromArchiveInMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Import of a title-sized tree (2,000 files, 1 GB by default) against `cp -a` of the same
// tree, and MeasureFolder against `du -sb`, each reported as a ratio measured in the same
// run (ratio < 1: ours is faster). ZQR_BENCH_IMPORT_MB changes the tree size.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "launcher/process.h"
#include "launcher/title_folder.h"

namespace fs = std::filesystem;
using namespace launcher;

namespace {

// Generates one throwaway tree of files and times the launcher's import and folder measuring on
// it, each beside a system tool doing comparable work. Both benchmarks share the tree, built on
// first use and removed at exit. The launcher's own time is reported as the iteration time, while
// the tool's time appears only in the counters and the ratio.
constexpr int kFiles = 2000;
constexpr int kFolders = 20;

struct Tree {
  fs::path root;
  fs::path source;
  uint64_t bytes = 0;

  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "zqr_import_bench_XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string.
    root = mkdtemp(tmpl.data());
    source = root / "title";
    const char* mb = std::getenv("ZQR_BENCH_IMPORT_MB");
    const uint64_t total = (mb ? std::strtoull(mb, nullptr, 10) : 1024ull) << 20;
    // Rounds down: 1024 MB is 1,073,741,824 bytes, giving 536,870 per file and 1,073,740,000 in
    // all.
    const size_t per_file = static_cast<size_t>(total / kFiles);
    std::string block(per_file, '\0');
    // Pseudo-random filler, so a file system cannot compress it away. The top byte is used because
    // the low bits of such a generator repeat quickly.
    uint32_t x = 12345;
    for (auto& c : block) {
      x = x * 1664525u + 1013904223u;
      c = static_cast<char>(x >> 24);
    }
    for (int i = 0; i < kFiles; ++i) {
      fs::path dir = source / ("pack" + std::to_string(i % kFolders));
      fs::create_directories(dir);
      // Keeps neighbouring files from being identical; the value wraps, so files 0 and 256 match.
      block[0] = static_cast<char>(i);
      std::ofstream(dir / ("file" + std::to_string(i) + ".bin"), std::ios::binary)
          .write(block.data(), static_cast<std::streamsize>(block.size()));
      bytes += block.size();
    }
    std::ofstream(source / "default.xex") << "XEX2";
    // Flushes the new tree now, so its write-back does not fall into the first timings.
    sync();
  }
  ~Tree() { (void)RemoveTree(root); }
};

Tree& GetTree() {
  static Tree tree;
  return tree;
}

// Wall time in seconds from before the spawn to the exit, process start-up included.
double TimeProgram(std::vector<std::string> argv, benchmark::State& state) {
  SpawnRequest r;
  r.program = argv[0];
  r.args.assign(argv.begin() + 1, argv.end());
  r.search_path = true;
  auto t0 = std::chrono::steady_clock::now();
  auto pid = SpawnProcess(r);
  if (!pid) {
    state.SkipWithError(("cannot start " + argv[0]).c_str());
    return 1;
  }
  auto code = WaitForExit(*pid);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!code || *code != 0) state.SkipWithError((argv[0] + " failed").c_str());
  return s;
}

void BM_ImportVsCpA(benchmark::State& state) {
  Tree& tree = GetTree();
  double ours = 0, cp = 0;
  for (auto _ : state) {
    fs::path cp_target = tree.root / "cp_copy";
    sync();
    cp += TimeProgram({"cp", "-a", tree.source.string(), cp_target.string()}, state);
    (void)RemoveTree(cp_target);

    fs::path storage = tree.root / "storage";
    fs::create_directories(storage);
    // The same flush as before cp, so neither side pays for writes left pending by earlier work.
    sync();
    auto t0 = std::chrono::steady_clock::now();
    auto r = ReplaceStoredGameData(tree.source, storage / kUnpackedName, storage);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) state.SkipWithError(r.error().c_str());
    ours += s;
    state.SetIterationTime(s);
    (void)RemoveTree(storage);
  }
  state.counters["cp_a_ms"] = cp * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_vs_cp_a"] = ours / cp;
  state.SetBytesProcessed(static_cast<int64_t>(tree.bytes * state.iterations()));
}
BENCHMARK(BM_ImportVsCpA)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MeasureVsDu(benchmark::State& state) {
  Tree& tree = GetTree();
  double ours = 0, du = 0;
  for (auto _ : state) {
    // With `sh -c`, the first argument after the script becomes $0, so the path needs no escaping
    // inside it.
    du += TimeProgram({"sh", "-c", "du -sb \"$0\" >/dev/null", tree.source.string()}, state);
    du -= TimeProgram({"sh", "-c", ":"}, state);  // the shell's own start-up is not du's
    auto t0 = std::chrono::steady_clock::now();
    FolderStats stats = MeasureFolder(tree.source);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Keeps the compiler from dropping a result that is otherwise unused.
    benchmark::DoNotOptimize(stats);
    ours += s;
    state.SetIterationTime(s);
  }
  state.counters["du_sb_ms"] = du * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio_vs_du_sb"] = ours / du;
}
BENCHMARK(BM_MeasureVsDu)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

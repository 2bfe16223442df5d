// The game program's start and end as a user meets them, each run a whole process: the demo
// title, headless on the recording device, with a pad script whose only step is `exit`.
//   BM_StartToEnd: wall time from the spawn to the reaped exit; beside it the first pad read
//   (when the script's `exit` line reaches the log) and the end (from that line to the exit),
//   in milliseconds. Run with --benchmark_repetitions=10 and read the medians; two runs
//   before the first measured one warm the caches.
//   BM_EndAfterSigterm: the same program left at the title screen, then SIGTERM: the time
//   from the signal to the reaped exit. Each iteration also ends a run by the pad script's
//   `exit` at the title screen after the same time there (from that line to the exit): the
//   counters give both ends and their ratio, signal over exit.
//   Each signalled run also notes the program's resident memory that the system must give back
//   at its end (anonymous and shared pages, read just before the signal), and a bare process
//   that holds as much, touched in small pages, then exits, is timed the same way (from its
//   word to the reaped exit): the part of any end that the memory alone costs on this machine.
//   BM_Baseline_SpawnTrue: the same spawn and wait for /bin/true, the floor of any process.
// The program and the demo title's generator are the ones this build made. ZQR_START_END_PROGRAM
// names another program to run instead; ZQR_START_END_BASELINE names a second one (an older
// build) that BM_EndAfterSigterm runs the same way in the same iterations, turn about, with
// its counters prefixed "baseline_" and "speedup" = its end after the signal over ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct RunTimes {
  double wall_ms = 0, first_pad_ms = -1, end_ms = -1;
  // The resident pages the system frees at the end (anonymous and shared), read before the
  // signal; -1 when not read.
  double resident_mb = -1;
  bool ok = false;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// RssAnon + RssShmem of a running process, in MB; -1 when its status cannot be read.
double ResidentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  double total_kb = 0;
  bool found = false;
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("RssAnon:") && !line.starts_with("RssShmem:")) continue;
    total_kb += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    found = true;
  }
  return found ? total_kb / 1024.0 : -1;
}

// A child that maps `mb` MB, touches every small page of it, tells the parent through a pipe
// and exits: the time from its word to the reaped exit (ms), -1 on failure.
double EndHoldingMemory(double mb) {
  const size_t bytes = static_cast<size_t>(mb * 1024 * 1024);
  int pipe_fds[2];
  if (bytes == 0 || pipe(pipe_fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  if (pid == 0) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) _exit(1);
    // Small pages, as the program's are, whatever the system's default for large ones.
    madvise(p, bytes, MADV_NOHUGEPAGE);
    std::memset(p, 1, bytes);
    const char word = 1;
    if (write(pipe_fds[1], &word, 1) != 1) _exit(1);
    _exit(0);
  }
  close(pipe_fds[1]);
  char word = 0;
  const bool told = read(pipe_fds[0], &word, 1) == 1;
  const Clock::time_point start = Clock::now();
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Ms(Clock::now() - start);
  return told && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// Spawns `args` with `env`, reads its standard error line by line and notes when a line
// holding `marker` arrives.
RunTimes RunOnce(const std::vector<std::string>& args, const std::vector<std::string>& env, const char* marker,
                 int signal_after_marker = 0) {
  RunTimes t;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return t;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return t;
  }
  FILE* err = fdopen(pipe_fds[0], "r");
  char line[4096];
  Clock::time_point marked{};
  while (err != nullptr && std::fgets(line, sizeof line, err) != nullptr) {
    if (marker != nullptr && marked == Clock::time_point{} && std::string_view(line).find(marker) != std::string_view::npos) {
      if (signal_after_marker != 0) {
        // A moment on the screen, then the signal: the end is timed from the signal.
        usleep(200 * 1000);
        t.resident_mb = ResidentMb(pid);
        kill(pid, signal_after_marker);
      }
      marked = Clock::now();
    }
  }
  if (err != nullptr) std::fclose(err);
  int status = 0;
  waitpid(pid, &status, 0);
  const Clock::time_point end = Clock::now();
  t.wall_ms = Ms(end - start);
  if (marked != Clock::time_point{}) {
    t.first_pad_ms = Ms(marked - start);
    t.end_ms = Ms(end - marked);
  }
  t.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return t;
}

// Runs of one program on the demo title.
struct ProgramRuns {
  std::vector<std::string> args, stay_args, exit_at_title_args;
};

struct DemoRun {
  ProgramRuns program, baseline;
  bool has_baseline = false;
  std::vector<std::string> env;
  std::filesystem::path dir;
  bool ready = false;

  DemoRun() {
    dir = std::filesystem::temp_directory_path() / ("zqr_start_end_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "xdg");
    const std::string title = (dir / "demo").string();
    const std::string make = std::string(ZQR_MAKE_DEMO_TITLE) + " " + title + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    const std::filesystem::path script = dir / "exit.pad";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
      std::fputs("exit\n", f);
      std::fclose(f);
    }
    const std::filesystem::path stay = dir / "stay.pad";
    if (FILE* f = std::fopen(stay.c_str(), "w")) {
      std::fputs("wait \"at the title screen\"\nidle 100000\n", f);
      std::fclose(f);
    }
    // As long at the title screen as the signalled run (200 ms), then the script's exit.
    const std::filesystem::path exit_at_title = dir / "exit_at_title.pad";
    if (FILE* f = std::fopen(exit_at_title.c_str(), "w")) {
      std::fputs("wait \"at the title screen\"\nidle 12\nexit\n", f);
      std::fclose(f);
    }
    const auto runs = [&](const std::string& program) {
      const auto with = [&](const std::filesystem::path& pads) {
        return std::vector<std::string>{program, "--title.game_root=" + title, "--gpu.device=recording",
                                        "--hid.script=" + pads.string(), "--app.user_root="};
      };
      return ProgramRuns{with(script), with(stay), with(exit_at_title)};
    };
    const char* other = std::getenv("ZQR_START_END_PROGRAM");
    program = runs(other != nullptr && other[0] != '\0' ? other : ZQR_VEXO);
    if (const char* base = std::getenv("ZQR_START_END_BASELINE"); base != nullptr && base[0] != '\0') {
      baseline = runs(base);
      has_baseline = true;
    }
    // Headless: no display named; a user folder of its own.
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v(*e);
      if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("XDG_DATA_HOME=") ||
          v.starts_with("XDG_STATE_HOME="))
        continue;
      env.emplace_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + (dir / "xdg").string());
    env.push_back("XDG_STATE_HOME=" + (dir / "xdg").string());
    ready = true;
  }
  ~DemoRun() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

DemoRun& Demo() {
  static DemoRun demo;
  return demo;
}

void BM_StartToEnd(benchmark::State& state) {
  DemoRun& demo = Demo();
  if (!demo.ready) {
    state.SkipWithError("the demo title could not be made");
    return;
  }
  static bool warm = false;
  if (!warm) {
    for (int i = 0; i < 2; ++i) RunOnce(demo.program.args, demo.env, nullptr);
    warm = true;
  }
  double pad = 0, end = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const RunTimes t = RunOnce(demo.program.args, demo.env, "pad script: line 1: exit");
    if (!t.ok || t.first_pad_ms < 0) {
      state.SkipWithError("the program did not reach its first pad read or did not end cleanly");
      return;
    }
    state.SetIterationTime(t.wall_ms / 1000.0);
    pad += t.first_pad_ms;
    end += t.end_ms;
    ++runs;
  }
  state.counters["first_pad_read_ms"] = pad / static_cast<double>(runs);
  state.counters["end_after_exit_ms"] = end / static_cast<double>(runs);
}
BENCHMARK(BM_StartToEnd)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// SIGTERM at the title screen: from the signal to the reaped exit.
void BM_EndAfterSigterm(benchmark::State& state) {
  DemoRun& demo = Demo();
  if (!demo.ready) {
    state.SkipWithError("the demo title could not be made");
    return;
  }
  // The two ends of one program: after the signal, and after the script's exit.
  struct Ends {
    double signal_ms = 0, exit_ms = 0, resident_mb = 0, floor_ms = 0;
    bool ok = false;
  };
  const auto ends = [&](const ProgramRuns& p) {
    Ends e;
    const RunTimes signalled = RunOnce(p.stay_args, demo.env, "at the title screen", SIGTERM);
    const RunTimes exited = RunOnce(p.exit_at_title_args, demo.env, "pad script: line 3: exit");
    e.resident_mb = signalled.resident_mb;
    e.floor_ms = EndHoldingMemory(e.resident_mb);
    e.ok = signalled.ok && signalled.end_ms >= 0 && exited.ok && exited.end_ms >= 0 && e.floor_ms >= 0;
    e.signal_ms = signalled.end_ms;
    e.exit_ms = exited.end_ms;
    return e;
  };
  Ends sum, base_sum;
  int64_t runs = 0;
  for (auto _ : state) {
    const Ends e = ends(demo.program);
    if (!e.ok) {
      state.SkipWithError("the program did not reach the title screen or did not end cleanly");
      return;
    }
    state.SetIterationTime(e.signal_ms / 1000.0);
    sum.signal_ms += e.signal_ms;
    sum.exit_ms += e.exit_ms;
    sum.resident_mb += e.resident_mb;
    sum.floor_ms += e.floor_ms;
    if (demo.has_baseline) {
      const Ends b = ends(demo.baseline);
      if (!b.ok) {
        state.SkipWithError("the baseline program did not reach the title screen or did not end cleanly");
        return;
      }
      base_sum.signal_ms += b.signal_ms;
      base_sum.exit_ms += b.exit_ms;
      base_sum.resident_mb += b.resident_mb;
      base_sum.floor_ms += b.floor_ms;
    }
    ++runs;
  }
  const double n = static_cast<double>(runs);
  state.counters["end_after_signal_ms"] = sum.signal_ms / n;
  state.counters["end_after_exit_ms"] = sum.exit_ms / n;
  state.counters["signal_over_exit"] = sum.signal_ms / sum.exit_ms;
  state.counters["resident_at_title_mb"] = sum.resident_mb / n;
  state.counters["memory_floor_ms"] = sum.floor_ms / n;
  if (demo.has_baseline) {
    state.counters["baseline_end_after_signal_ms"] = base_sum.signal_ms / n;
    state.counters["baseline_end_after_exit_ms"] = base_sum.exit_ms / n;
    state.counters["baseline_signal_over_exit"] = base_sum.signal_ms / base_sum.exit_ms;
    state.counters["baseline_resident_at_title_mb"] = base_sum.resident_mb / n;
    state.counters["baseline_memory_floor_ms"] = base_sum.floor_ms / n;
    state.counters["speedup"] = base_sum.signal_ms / sum.signal_ms;
  }
}
BENCHMARK(BM_EndAfterSigterm)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Baseline_SpawnTrue(benchmark::State& state) {
  const std::vector<std::string> args = {"/bin/true"};
  std::vector<std::string> env;
  for (auto _ : state) {
    const RunTimes t = RunOnce(args, env, nullptr);
    state.SetIterationTime(t.wall_ms / 1000.0);
  }
}
BENCHMARK(BM_Baseline_SpawnTrue)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The boot table job: once during start-up, on a thread of its own, every object of the board's
// preload list is decoded and welded into the sorted prepared-entry table.
//
// Preload list (board memory at 0x020E0000, i960 little-endian words):
//
//   0         count of the entries that follow
//   4 + 16 i  entry i: texture-coordinate halfword address, attribute halfword address, object
//             word address, a word that is not read
//
// The boot sequence suspends the emulation task, resets the job and polls it every frame. The
// running flag is the job's only link to its thread: the thread stores 0 with release after
// its last write to the work buffer, and the poll and the frame entry read it with acquire.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "title/board/board.h"
#include "title/display/display.h"
#include "title/display/display_list/display_list.h"

namespace title::display {

namespace {

constexpr uint32_t kPreloadEntryBytes = 16;
// The console runs the job on hardware thread 3; we ask for the same core where there is one.
constexpr unsigned kJobCore = 3;

constinit DisplayListJob g_job{};
constinit std::atomic<bool> g_start_gate{false};
constinit bool g_affinity_refusal_logged = false;
// The thread of the current run; joined once its running flag is back at 0.
std::thread* g_thread = nullptr;

void JoinThread() {
  if (g_thread == nullptr) return;
  if (g_thread->joinable()) g_thread->join();
  delete g_thread;
  g_thread = nullptr;
}

// Best effort: a machine without the core, or one that refuses, runs the job unpinned.
void BindToJobCore(std::thread& thread) {
  cpu_set_t set;
  CPU_ZERO(&set);
  const unsigned cores = std::thread::hardware_concurrency();
  CPU_SET(cores > kJobCore ? kJobCore : 0, &set);
  const int error = pthread_setaffinity_np(thread.native_handle(), sizeof(set), &set);
  if (error != 0 && !g_affinity_refusal_logged) {
    g_affinity_refusal_logged = true;
    rex::log::Info(kDisplayListLog, "the boot table job runs unpinned (binding it to core {} was refused: {})", kJobCore,
                   error);
  }
}

void DisplayListJobThread(DisplayListJob*) {
  // Created "suspended": the body waits until the thread is bound to its core.
  g_start_gate.wait(false, std::memory_order_acquire);
  DisplayListJobMain();
  DisplayListJobRunning().store(0, std::memory_order_release);  // the thread's last write
}

void AdvancePast(PreparedGeometry& scratch) {
  const auto advance = [](auto& array) {
    array.start += array.count;
    array.capacity -= array.count;
    array.count = 0;
  };
  advance(scratch.polygons);
  advance(scratch.positions);
  advance(scratch.normals);
  advance(scratch.texCoords);
}

// `replaced` turns true once the earlier run's table and geometry buffers are gone.
void RunJobBody(DisplayListWorkBuffer& work, bool& replaced) {
  const rex::ByteView entries = board::GetRegionPointerAt20E0000();
  if (entries.empty()) return;
  const uint32_t count = board::ReadRegionWordAt20E0000();
  if (count == 0) return;
  // Only the entries that lie wholly inside the mapped region are read.
  const uint32_t readable = static_cast<uint32_t>(std::min<uint64_t>(count, entries.size() / kPreloadEntryBytes));
  std::vector<PreparedEntry> table;
  table.reserve(readable);
  for (uint32_t i = 0; i < readable; ++i) {
    const size_t at = static_cast<size_t>(i) * kPreloadEntryBytes;
    const uint32_t texcoords = entries.Le32(at), attributes = entries.Le32(at + 4), object = entries.Le32(at + 8);
    if (object < kRegionFourStart || object >= kRegionFourEnd || attributes >= kRegionFiveEnd || texcoords >= kRegionFiveEnd) {
      continue;
    }
    PreparedEntry entry;
    entry.key = {object, attributes, texcoords};
    entry.geometry.sourceIndex = i;
    table.push_back(entry);
  }
  // The old entries point into the buffers about to be released: they go first, so that a run
  // that fails from here on leaves no entry behind over freed or reused blocks.
  work.preparedEntries.clear();
  replaced = true;
  AllocateDisplayListAuxBuffers(work, !table.empty());
  std::sort(table.begin(), table.end(), [](const PreparedEntry& a, const PreparedEntry& b) { return a.key < b.key; });
  PreparedGeometry& scratch = work.scratch;
  for (PreparedEntry& entry : table) {
    LoadObjectGeometry(work, scratch, entry.key, entry.geometry.sourceIndex);
    if (scratch.polygons.count != 0) {
      WeldGeometry(scratch);
    } else {
      scratch.positions.count = scratch.normals.count = scratch.texCoords.count = 0;
    }
    entry.geometry = scratch;
    AdvancePast(scratch);
  }
  work.preparedEntries = std::move(table);
}

}  // namespace

DisplayListJob& DisplayListJobRecord() { return g_job; }

void DisplayListJobMain() {
  DisplayListWorkBuffer* work = DisplayListWork();
  if (work == nullptr) return;
  bool replaced = false;
  const auto outcome = [&replaced] {
    return replaced ? "no object is prepared; the objects are decoded as they are drawn"
                    : "the prepared objects stay as they were";
  };
  try {
    RunJobBody(*work, replaced);
  } catch (const std::bad_alloc&) {
    rex::log::Error(kDisplayListLog, "the boot table job ran out of memory; {}", outcome());
  } catch (const std::length_error&) {
    rex::log::Error(kDisplayListLog, "the boot table job's preload list is too long; {}", outcome());
  }
}

uint32_t StartDisplayListJob(DisplayListJob& job) {
  std::atomic<uint8_t>& running = DisplayListJobRunning();
  switch (job.state) {
    case kJobIdle:
      job.state = kJobStarting;
      return 1;
    case kJobStarting: {
      JoinThread();  // a thread of an earlier run has ended (its flag was seen at 0)
      running.store(1, std::memory_order_release);
      g_start_gate.store(false, std::memory_order_release);
      try {
        g_thread = LaunchDisplayListJobThread(DisplayListJobThread, &job);
      } catch (const std::exception&) {
        delete g_thread;
        g_thread = nullptr;
        running.store(0, std::memory_order_release);
        job.state = kJobFinished;
        return 1;
      }
      BindToJobCore(*g_thread);
      g_start_gate.store(true, std::memory_order_release);
      g_start_gate.notify_all();
      job.state = kJobRunning;
      return 1;
    }
    case kJobRunning:
      if (running.load(std::memory_order_acquire) == 0) {
        JoinThread();
        job.state = kJobFinished;
      }
      return 1;
    default:
      return 0;
  }
}

void ResetDisplayListJob() { g_job.state = kJobIdle; }

uint32_t PollDisplayListJob() { return StartDisplayListJob(g_job); }

void JoinDisplayListJob() { JoinThread(); }

}  // namespace title::display

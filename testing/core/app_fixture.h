// Fixture of the application-core tests: fresh arena, kernel, heaps and the call journal, the task
// manager and the application block built, the frame clock at its start, and the real file
// layer reading the synthetic boot title folder from a scripted file API.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rex/app/app.h"
#include "rex/clock/clock.h"
#include "testing/core/core_records.h"
#include "testing/files/scripted_file_api.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/live/live_records.h"
#include "testing/title_values/title_values_builder.h"
#include "title/core/app/app.h"
#include "testing/memory/memory_fixture.h"
#include "title/core/title_values/title_values.h"
#include "title/files/files.h"
#include "title/live/live.h"
#include "testing/journal/call_journal.h"

namespace title::core {

class CoreTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    memory::MemoryTest::SetUp();
    for (auto& [rel, bytes] : test::archive::BuildBootTitleFolder()) {
      files_.AddFile(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + rel, bytes);
    }
    test::journal::ResetJournal();
    test::core::ResetCoreState();
    test::live::ResetLiveState();
    test::title_values::InstallStandardTitleValues();  // as the game program does at launch
    InstallUpperCalls();                                 // as the title's process entry does
    memory::SetHeapDescriptors(memory::kSmallHeaps);                    // but the heaps stay small
    base::AcquireTaskManager();
    ConstructAppBlock();
    base::InitFrameTiming();
    test::journal::ClearJournal();
  }
  void TearDown() override {
    DestroyAppBlock();
    while (base::TaskManagerUseCount() > 0) base::ReleaseTaskManager();
    test::core::ResetCoreState();
    title::live::StopConsoleServices();  // the local services a platform start-up made
    test::live::ResetLiveState();
    ClearTitleValues();
    memory::MemoryTest::TearDown();
  }

  rex::files::ScriptedFileApi files_;
  rex::files::ScopedFileApi scoped_files_{&files_};
};

// A task whose phase operations follow a script and write to a shared journal.
class ScriptTask : public base::Task {
 public:
  ScriptTask(std::string id, std::vector<std::string>* journal) : id_(std::move(id)), journal_(journal) {}
  uint8_t OnStart() override { return Step("start", start_calls_, start_after, on_start); }
  uint8_t OnUpdate() override { return Step("update", update_calls_, update_after, on_update); }
  uint8_t OnEnd() override { return Step("end", end_calls_, end_after, on_end); }
  void OnDraw() override {
    journal_->push_back(id_ + ".draw");
    if (on_draw) on_draw();
  }
  void OnLateCall() override { journal_->push_back(id_ + ".late"); }

  // Calls before the operation reports true (0: at once; -1: never).
  int start_after = 0;
  int update_after = -1;
  int end_after = 0;
  std::function<void()> on_start, on_update, on_end, on_draw;

 private:
  uint8_t Step(const char* what, int& calls, int after, const std::function<void()>& hook) {
    journal_->push_back(id_ + "." + what);
    if (hook) hook();
    const int n = calls++;
    return after >= 0 && n >= after ? 1 : 0;
  }
  std::string id_;
  std::vector<std::string>* journal_;
  int start_calls_ = 0, update_calls_ = 0, end_calls_ = 0;
};

inline std::string Joined(std::vector<std::string>& v) {
  std::string s;
  for (auto& e : v) s += (s.empty() ? "" : " ") + e;
  v.clear();
  return s;
}

}  // namespace title::core

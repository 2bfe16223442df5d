// The message-box task: the platform's message box opened when no system UI shows, waited for
// until it closed and the system UI has gone.
#include <cstring>
#include <new>

#include "platform/xam/xam.h"
#include "title/base/unicode.h"
#include "title/memory/memory.h"
#include "title/live/live.h"
#include "title/live/live_constants.h"
#include "title/live/live_log.h"
#include "title/live/live_values.h"
#include "title/live/upper_calls.h"

namespace title::live {
namespace {

alignas(MessageBoxTask) unsigned char g_box_storage[sizeof(MessageBoxTask)];
constinit MessageBoxTask* g_box_task = nullptr;

// A UTF-16 copy of a UTF-8 text of L bytes in 2L + 1 units from the title's new, converted with
// a capacity of 2L. The buffer is zeroed first, so it stays terminated whatever the conversion
// stores (an empty text, or a text cut at an invalid character). A missing text is copied as
// an empty one.
uint32_t CopyText(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  const uint64_t units = 2 * static_cast<uint64_t>(length) + 1;
  if (units * 2 > 0x10000000u) {
    rex::log::Warning(kLive, "a message-box text of {} bytes is cut to nothing", length);
    return CopyText("");
  }
  const uint32_t address = memory::OperatorNew(static_cast<uint32_t>(units * 2));
  auto* buffer = reinterpret_cast<char16_t*>(memory::HostPointer(address));
  std::memset(buffer, 0, static_cast<size_t>(units * 2));
  base::Utf8ToUtf16String(buffer, text, static_cast<int32_t>(2 * length));
  return address;
}

void FreeText(uint32_t& field) {
  if (field == 0) return;
  memory::OperatorDelete(field);
  field = 0;
}

const char16_t* Units(uint32_t address) {
  return address != 0 ? reinterpret_cast<const char16_t*>(memory::HostPointer(address)) : nullptr;
}

}  // namespace

uint8_t MessageBoxTask::OnStart() { return OpenMessageBoxDialog(*this); }
uint8_t MessageBoxTask::OnUpdate() { return WaitMessageBoxClosed(*this); }
uint8_t MessageBoxTask::OnEnd() { return FreeMessageBoxRequest(*this); }

void ConstructMessageBoxTask() {
  if (g_box_task == nullptr) g_box_task = ::new (static_cast<void*>(g_box_storage)) MessageBoxTask();
}

void DestroyMessageBoxTask() {
  if (g_box_task == nullptr) return;
  FreeMessageBoxRequest(*g_box_task);
  g_box_task->~MessageBoxTask();
  g_box_task = nullptr;
}

MessageBoxTask* MessageBoxTaskObject() { return g_box_task; }

bool StartMessageBoxTask(MessageBoxTask& task, int32_t user, const char* title, const char* text,
                         const char* const* buttons, uint32_t count, uint32_t focus, uint32_t style) {
  if (base::IsTaskListed(task)) return false;
  if (count == 0 || buttons == nullptr) {
    // The platform shows no box without a button: the task would wait for it for good.
    rex::log::Warning(kLive, "a message box without buttons is not started");
    return false;
  }
  if (count > 3) {
    rex::log::Warning(kLive, "a message box of {} buttons shows the first three", count);
    count = 3;
  }
  task.user = user;
  const char* chosen = title;
  if (chosen == nullptr && user >= 0 && user < static_cast<int32_t>(kLiveUsers)) {
    chosen = upper::MessageText(kTextUserTitleBase + static_cast<uint32_t>(user));
  }
  if (chosen == nullptr) chosen = CurrentLiveTitleValues().defaultMessageBoxTitle.c_str();
  FreeMessageBoxRequest(task);  // texts of a start that the task manager refused
  task.title = CopyText(chosen);
  task.text = CopyText(text);
  for (uint32_t i = 0; i < count; ++i) task.labels[i] = CopyText(buttons[i]);
  task.count = count;
  task.focus = focus;
  task.style = style;
  return base::StartTask(task, kMessageBoxTaskName) != 0;
}

bool ShowMessageBox(int32_t user, const char* title, const char* text, const char* const* buttons, uint32_t count,
                    uint32_t focus) {
  if (g_box_task == nullptr) return false;
  return StartMessageBoxTask(*g_box_task, user, title, text, buttons, count, focus, platform::xam::kMessageBoxNoIcon);
}

bool ShowMessageBoxAlt(int32_t user, const char* title, const char* text, const char* const* buttons,
                       uint32_t count, uint32_t focus) {
  if (g_box_task == nullptr) return false;
  return StartMessageBoxTask(*g_box_task, user, title, text, buttons, count, focus,
                             platform::xam::kMessageBoxErrorIcon);
}

bool IsMessageBoxIdle() { return g_box_task == nullptr || base::IsTaskListed(*g_box_task) == 0; }

int32_t GetMessageBoxResult() {
  if (g_box_task == nullptr) return -1;
  if (g_box_task->overlapped.extended_error != 0) return -1;
  return static_cast<int32_t>(g_box_task->result.button);
}

uint8_t OpenMessageBoxDialog(MessageBoxTask& task) {
  SigninState& s = GetSigninState();
  if (s.system_ui_busy != 0 || s.sign_in_requested != 0) return 0;
  task.overlapped = platform::xam::XOverlapped{};
  const uint32_t user = task.user >= 0 && task.user < static_cast<int32_t>(kLiveUsers)
                            ? static_cast<uint32_t>(task.user)
                            : 255u;
  const char16_t* labels[3] = {Units(task.labels[0]), Units(task.labels[1]), Units(task.labels[2])};
  const uint32_t status = platform::xam::ShowMessageBoxDialog(user, Units(task.title), Units(task.text), task.count,
                                                              labels, task.focus, task.style, &task.result,
                                                              &task.overlapped);
  if (status != platform::xam::kErrorIoPending) return 0;
  s.system_ui_busy = 1;
  return 1;
}

uint8_t WaitMessageBoxClosed(MessageBoxTask& task) {
  const SigninState& s = GetSigninState();
  return (task.overlapped.status != platform::xam::kErrorIoPending && s.system_ui_busy == 0 &&
          s.sign_in_requested == 0)
             ? 1
             : 0;
}

uint8_t FreeMessageBoxRequest(MessageBoxTask& task) {
  FreeText(task.title);
  FreeText(task.text);
  for (uint32_t& label : task.labels) FreeText(label);
  return 1;
}

}  // namespace title::live

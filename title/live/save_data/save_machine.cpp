// The save-data machine: one step of the request per tick, from the device choice through the
// enumeration, the questions, the read or the write and the error messages to the timed end of
// the progress display.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/xam/content_store.h"
#include "platform/xam/xam.h"
#include "title/live/save_data/save_data.h"
#include "title/live/save_data/save_data_constants.h"
#include "title/live/storage/storage_log.h"
#include "title/live/live_values.h"
#include "title/live/upper_calls.h"

namespace title::live {

namespace xam = platform::xam;

namespace {

// Machine states.
enum : int32_t {
  kChooseDevice = 2,
  kWaitSelector = 3,
  kAskRetry = 4,
  kWaitRetry = 5,
  kWaitChosen = 6,
  kEnumerate = 7,
  kCollect = 8,
  kSaveTarget = 9,
  kLoadSource = 10,
  kAskOverwrite = 13,
  kWaitOverwrite = 14,
  kAskCreate = 15,
  kWaitCreate = 16,
  kStartLoad = 17,
  kWaitLoadDisplay = 18,
  kOpenRead = 19,
  kRead = 20,
  kStartSave = 21,
  kWaitSaveDisplay = 22,
  kCreate = 23,
  kWrite = 24,
  kErrorBox = 30,
  kWaitError = 31,
  kFinish = 32,
};

constexpr uint32_t kStyleNoIcon = 0;
constexpr uint32_t kStyleError = 1;
constexpr uint32_t kStyleWarning = 2;
constexpr uint32_t kDiskCorrupt = 1393;

void Fail(SaveContext& c, int32_t error) {
  c.error = error;
  c.machine_state = kErrorBox;
}

const char* Text(int32_t id) {
  const char* t = upper::MessageText(id);
  return t != nullptr ? t : "";
}

MessageBoxTask& Box() { return *MessageBoxTaskObject(); }

bool BoxListed() { return MessageBoxTaskObject() != nullptr && base::IsTaskListed(Box()) != 0; }

// The box ended with its first button (not a second one, a close or a failure).
bool AnsweredFirst() {
  const MessageBoxTask& b = Box();
  return b.overlapped.extended_error == 0 && b.result.button == 0;
}

bool ShowBox(const SaveContext& c, const char* text, bool question, uint32_t focus, uint32_t style) {
  if (MessageBoxTaskObject() == nullptr) return false;
  const char* one[] = {Text(kTextOk)};
  const char* two[] = {Text(kTextYes), Text(kTextNo)};
  return StartMessageBoxTask(Box(), c.user, nullptr, text, question ? two : one, question ? 2 : 1, focus, style);
}

bool IsCorrupt(uint32_t r) { return r == xam::kErrorFileCorrupt || r == kDiskCorrupt; }

// After a failed step: the device gone (error 2), else the error already set, else 9.
void DeviceCheck(SaveContext& c) {
  if (c.device == 0 || xam::QueryStorageDeviceData(c.device, &c.device_data) != 0) {
    Fail(c, kSaveErrorNoDevice);
    return;
  }
  Fail(c, c.error != kSaveErrorNone ? c.error : kSaveErrorOther);
}

void WriteFailure(SaveContext& c, uint32_t r) {
  if (c.error == kSaveErrorDeviceFull) {
    Fail(c, kSaveErrorDeviceFull);
  } else if (IsCorrupt(r)) {
    Fail(c, kSaveErrorCorrupt);
  } else {
    DeviceCheck(c);
  }
}

// The text of an error's box. Message 648 carries the missing kilobytes in place of its marker,
// as plain text: the message is never used as a format.
// A load that went on to create a new save (progress kind 0) failed as a save does.
std::string ErrorText(const SaveContext& c) {
  const bool load = c.progress_kind == kSaveKindLoad;
  switch (c.error) {
    case kSaveErrorNotSignedIn: return Text(623);
    case kSaveErrorNoDevice: return Text(642);
    case kSaveErrorNoRememberedDevice: return Text(644);
    case kSaveErrorNoPackage: return Text(636);
    case kSaveErrorCorrupt: return Text(load ? 657 : 653);
    case kSaveErrorDeviceFull: {
      std::string text = Text(648);
      const std::string& marker = CurrentLiveTitleValues().kilobytesMarker;
      const size_t at = marker.empty() ? std::string::npos : text.find(marker);
      if (at != std::string::npos) text.replace(at, marker.size(), fmt::format("{}", c.kilobytes_short));
      return text;
    }
    default: return Text(load ? 658 : 654);
  }
}

// Choosing the device: the selector and its answer, the retry question and the notice of a
// chosen device.
void StepChooseDevice(SaveContext& c) {
  switch (c.machine_state) {
    case kChooseDevice:
      if (!IsUserSignedIn(c.user)) return Fail(c, kSaveErrorNotSignedIn);
      c.selector_pending = 0;
      if (ShowDeviceSelector(c) == 0) return;
      c.selector_pending = 1;
      c.machine_state = kWaitSelector;
      [[fallthrough]];
    case kWaitSelector:
      if (c.selector_pending == 0 || c.async.status == xam::kErrorIoPending) return;
      c.selector_pending = 0;
      if (c.device == 0) {
        c.machine_state = kAskRetry;
      } else if (c.kind != kSaveKindChooseDevice) {
        c.machine_state = kEnumerate;
      } else {
        c.succeeded = 1;
        c.machine_state = kFinish;
        if (ShowBox(c, Text(kTextDeviceChosen), false, 0, kStyleNoIcon)) c.machine_state = kWaitChosen;
      }
      return;
    case kAskRetry: {
      const int32_t text = c.kind == kSaveKindChooseDevice ? kTextRetryChooseDevice
                           : c.offer_new != 0              ? kTextRetryLoadOfferNew
                                                           : kTextRetryLoad;
      if (ShowBox(c, Text(text), true, 1, kStyleWarning)) c.machine_state = kWaitRetry;
      return;
    }
    case kWaitRetry:
      if (BoxListed()) return;
      c.machine_state = AnsweredFirst() ? kFinish : kChooseDevice;
      return;
    case kWaitChosen:
      if (BoxListed()) return;
      c.machine_state = kFinish;
      return;
    default:
      return;
  }
}

// Listing the saved content of the device and choosing what to load or where to save.
void StepListContent(SaveContext& c) {
  switch (c.machine_state) {
    case kEnumerate:
      if (!IsUserSignedIn(c.user)) return Fail(c, kSaveErrorNotSignedIn);
      if (StartContentEnumeration(c, xam::kContentTypeSavedGame) == 0) return Fail(c, kSaveErrorNoDevice);
      c.machine_state = kCollect;
      return;
    case kCollect:
      if (CollectEnumeratedContent(c, c.content_name) == 0) return;
      if (c.device == 0) return Fail(c, kSaveErrorNoDevice);
      c.machine_state = c.kind == kSaveKindSave ? kSaveTarget : kLoadSource;
      return;
    case kSaveTarget:
      if (c.list_count == 0 || (c.auto_mode != 0 && c.device_used != 0)) {
        c.list_index = 0;
        c.machine_state = kStartSave;
      } else {
        c.machine_state = kAskOverwrite;
      }
      return;
    case kLoadSource:
      if (c.list_count != 0) {
        c.list_index = 0;
        c.machine_state = kStartLoad;
      } else if (c.offer_new != 0) {
        c.machine_state = kAskCreate;
      } else {
        Fail(c, kSaveErrorNoPackage);
      }
      return;
    default:
      return;
  }
}

// The questions before a save over an old one and before creating a new one.
void StepAskOverwriteOrCreate(SaveContext& c) {
  switch (c.machine_state) {
    case kAskOverwrite:
      if (ShowBox(c, Text(kTextOverwrite), true, 1, kStyleWarning)) c.machine_state = kWaitOverwrite;
      return;
    case kWaitOverwrite:
      if (BoxListed()) return;
      c.machine_state = AnsweredFirst() ? kStartSave : kFinish;
      return;
    case kAskCreate:
      if (ShowBox(c, Text(kTextCreateNew), true, 0, kStyleWarning)) c.machine_state = kWaitCreate;
      return;
    case kWaitCreate:
      if (BoxListed()) return;
      if (AnsweredFirst()) {
        c.progress_kind = kSaveKindSave;
        c.machine_state = kStartSave;
      } else {
        c.machine_state = kAskRetry;
      }
      return;
    default:
      return;
  }
}

// The progress window of a load or a save, and the wait for it.
void StepStartProgress(SaveContext& c) {
  switch (c.machine_state) {
    case kStartLoad:
    case kStartSave:
      if (c.device == 0) return Fail(c, kSaveErrorNoDevice);
      StartSaveProgress(c);
      c.machine_state = c.machine_state == kStartLoad ? kWaitLoadDisplay : kWaitSaveDisplay;
      return;
    case kWaitLoadDisplay:
    case kWaitSaveDisplay:
      // The request waits for the progress window to be up, but not for ever (see WindowWaitOver).
      if (c.auto_mode == 0 && !upper::IsSaveProgressOpen()) {
        if (xam::GetTickCountMs() - c.progress_start < kProgressWindowOpenWaitMs) return;
        rex::log::Warning(kStorage, "the progress window did not open within {} ms; the {} goes on without it",
                          kProgressWindowOpenWaitMs, c.machine_state == kWaitLoadDisplay ? "load" : "save");
      }
      c.machine_state = c.machine_state == kWaitLoadDisplay ? kOpenRead : kCreate;
      return;
    default:
      return;
  }
}

// The load: opening the content and reading it.
void StepRead(SaveContext& c) {
  switch (c.machine_state) {
    case kOpenRead: {
      if (!IsUserSignedIn(c.user)) return Fail(c, kSaveErrorNotSignedIn);
      xam::XContentData* record = c.list_index < c.list_count ? &c.list[c.list_index] : nullptr;
      const uint32_t r = OpenContentForRead(c, record, c.file_path);
      if (r == xam::kErrorIoPending) {
        c.machine_state = kRead;
      } else if (IsCorrupt(r)) {
        Fail(c, kSaveErrorCorrupt);
      } else {
        DeviceCheck(c);
      }
      return;
    }
    case kRead: {
      const uint32_t r = ReadSaveStep(c);
      if (r == xam::kErrorIoIncomplete) return;
      if (r == 0) {
        const xam::XContentData& record = c.list[c.list_index];
        c.succeeded = 1;
        c.device_used = 1;
        std::memcpy(c.display_name, record.display_name, sizeof c.display_name);
        c.result_flag = CheckSaveCreator(c, &record);
        c.machine_state = kFinish;
      } else if (IsCorrupt(r)) {
        Fail(c, kSaveErrorCorrupt);
      } else {
        DeviceCheck(c);
      }
      return;
    }
    default:
      return;
  }
}

// The save: creating the content and writing it.
void StepWrite(SaveContext& c) {
  switch (c.machine_state) {
    case kCreate: {
      if (!IsUserSignedIn(c.user)) return Fail(c, kSaveErrorNotSignedIn);
      xam::XContentData* item = c.list_index == c.list_count ? nullptr : &c.list[c.list_index];
      const uint32_t r = CreateSaveContent(c, item);
      if (r == 0 || r == xam::kErrorIoPending) {
        c.machine_state = kWrite;
      } else {
        WriteFailure(c, r);
      }
      return;
    }
    case kWrite: {
      const uint32_t r = WriteSaveStep(c);
      if (r == xam::kErrorIoIncomplete) return;
      if (r == 0) {
        c.succeeded = 1;
        c.device_used = 1;
        c.result_flag = c.list_index == c.list_count ? 1 : 0;
        c.machine_state = kFinish;
      } else {
        WriteFailure(c, r);
      }
      return;
    }
    default:
      return;
  }
}

// The error box and the wait for it.
void StepError(SaveContext& c) {
  switch (c.machine_state) {
    case kErrorBox:
      if (BoxListed()) return;
      if (c.error == kSaveErrorNone) {
        c.machine_state = kFinish;
        return;
      }
      c.machine_state = ShowBox(c, ErrorText(c).c_str(), false, 0, kStyleError) ? kWaitError : kFinish;
      return;
    case kWaitError:
      if (BoxListed()) return;
      StopSaveProgress(c);
      c.progress_kind = c.kind;
      c.error = kSaveErrorNone;
      c.machine_state = kFinish;
      return;
    default:
      return;
  }
}

// The end: a save's progress window stays up its minimum time, then the request is finished.
void StepFinish(SaveContext& c) {
  if (c.progress_kind == kSaveKindSave) {
    const uint32_t now = xam::GetTickCountMs();
    if (c.progress_end == 0) {
      c.progress_end = now;
      if (c.auto_mode != 0 && now - c.progress_start < kAutoSaveQuickMs) c.progress_minimum = kAutoSaveQuickMs;
    }
    if (now - c.progress_start < c.progress_minimum) return;
  }
  StopSaveProgress(c);
  c.machine_state = kSaveStateFinished;
}

// One step of the request's machine: the step of the state's phase.
void Step(SaveContext& c) {
  switch (c.machine_state) {
    case kChooseDevice:
    case kWaitSelector:
    case kAskRetry:
    case kWaitRetry:
    case kWaitChosen:
      return StepChooseDevice(c);
    case kEnumerate:
    case kCollect:
    case kSaveTarget:
    case kLoadSource:
      return StepListContent(c);
    case kAskOverwrite:
    case kWaitOverwrite:
    case kAskCreate:
    case kWaitCreate:
      return StepAskOverwriteOrCreate(c);
    case kStartLoad:
    case kStartSave:
    case kWaitLoadDisplay:
    case kWaitSaveDisplay:
      return StepStartProgress(c);
    case kOpenRead:
    case kRead:
      return StepRead(c);
    case kCreate:
    case kWrite:
      return StepWrite(c);
    case kErrorBox:
    case kWaitError:
      return StepError(c);
    case kFinish:
      return StepFinish(c);
    default:
      // No other state is ever entered; one that is ends the request.
      c.machine_state = kSaveStateFinished;
      return;
  }
}

// The machine holds still while the progress window opens or closes, but not for ever: a window
// whose animation never ends (no scene data for its kind) would otherwise hold every save and load.
bool WindowWaitOver(SaveContext& c) {
  const uint32_t now = xam::GetTickCountMs();
  if (c.window_wait_start == 0) {
    c.window_wait_start = now != 0 ? now : 1;
    return false;
  }
  if (now - c.window_wait_start < kProgressWindowOpenWaitMs) return false;
  if (c.window_wait_logged == 0) {
    rex::log::Warning(kStorage, "the progress window's animation did not end within {} ms; the request goes on",
                      kProgressWindowOpenWaitMs);
    c.window_wait_logged = 1;
  }
  return true;
}

}  // namespace

void FinishSaveInProgress() {
  SaveContext* context = SaveContextObject();
  if (context != nullptr && IsSaveDataTaskIdle() == 0) FinishSaveUnderWay(*context);
}

void FinishSaveUnderWay(SaveContext& c) {
  // A save the player asked for and whose progress display is opening goes on without it; one
  // still at a question, or a load, is simply dropped (nothing of it is on the device yet).
  if ((c.machine_state == kStartSave && c.device != 0) || c.machine_state == kWaitSaveDisplay) c.machine_state = kCreate;
  if (c.machine_state != kCreate && c.machine_state != kWrite) return;
  rex::log::Info(kStorage, "a save is under way as its request ends: it is finished first");
  const uint32_t start = xam::GetTickCountMs();
  while (c.machine_state == kCreate || c.machine_state == kWrite) {
    // The package's mount and close complete at the platform's pump; the write on its worker.
    PumpConsoleServices();
    StepWrite(c);
    if (c.machine_state != kCreate && c.machine_state != kWrite) break;
    if (xam::GetTickCountMs() - start >= kSaveFinishAtEndMs) {
      rex::log::Warning(kStorage, "the save did not finish within {} ms of its end; the old save stays and the next "
                        "save writes it again", kSaveFinishAtEndMs);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (c.succeeded != 0) {
    rex::log::Info(kStorage, "the save under way was finished");
  } else {
    rex::log::Warning(kStorage, "the save under way failed (error {}); the old save stays", c.error);
  }
  c.machine_state = kSaveStateFinished;
}

uint8_t RunSaveDataMachine(SaveContext& c) {
  upper::UpdateSaveProgress();
  if (LastSigninNotificationResult() == kSigninResultStorage && c.selector_pending == 0 && c.device != 0 &&
      xam::QueryStorageDeviceState(c.device, nullptr) != 0) {
    c.device = 0;
  }
  if (!upper::IsSaveProgressOpen() && !upper::IsSaveProgressHidden()) {
    if (!WindowWaitOver(c)) return 0;
  } else {
    c.window_wait_start = 0;
    c.window_wait_logged = 0;
  }
  const uint32_t side = upper::SidePadIndex(0) == c.user ? 0 : upper::SidePadIndex(1) == c.user ? 1 : 2;
  upper::SetActiveSides(side);
  if (c.machine_state > kFinish) {
    upper::SetActiveSides(2);
    return 1;
  }
  Step(c);
  upper::SetActiveSides(2);
  return 0;
}

}  // namespace title::live

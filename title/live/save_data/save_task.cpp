// The save-data task around the machine: the request starters, the preparations of a save, a
// load and a device choice, the task's start and end with the user's remembered device, the
// progress display, and the request task that carries a request on the task list.
#include <new>
#include <utility>

#include "platform/xam/content_store.h"
#include "platform/xam/xam.h"
#include "title/base/string_util.h"
#include "title/base/unicode.h"
#include "title/memory/memory.h"
#include "title/live/save_data/save_data.h"
#include "title/live/save_data/save_data_constants.h"
#include "title/live/storage/storage_log.h"
#include "title/live/live_values.h"
#include "title/live/upper_calls.h"

namespace title::live {

namespace xam = platform::xam;

namespace {

// The request task: its steps are the save context's.
class SaveDataRequestTask final : public base::Task {
 public:
  uint8_t OnStart() override { return SaveDataTaskStart(*SaveContextObject()); }
  uint8_t OnUpdate() override { return RunSaveDataMachine(*SaveContextObject()); }
  uint8_t OnEnd() override { return SaveDataTaskEnd(*SaveContextObject()); }
  void OnDraw() override { DrawSaveStatusScreen(*SaveContextObject()); }
};

alignas(SaveDataRequestTask) unsigned char g_task_storage[sizeof(SaveDataRequestTask)];
constinit SaveDataRequestTask* g_task = nullptr;

// What every starter does: the request's words, the resources archive, the task.
void StartRequest(SaveContext& c, int32_t user, const char* resources, int32_t kind, uint8_t auto_mode,
                  uint8_t offer_new, const char* name) {
  c.user = user;
  c.auto_mode = auto_mode;
  c.offer_new = offer_new;
  c.kind = kind;
  c.on_complete = nullptr;
  c.on_block_read = nullptr;
  if (resources != nullptr) files::OpenFileByName(&c.resources, resources, 7);
  if (g_task != nullptr) base::StartChildTask(*g_task, nullptr, name);
}

// The request's file, names and block (the same for a save and a load).
void FillBlockRequest(SaveContext& c, uint8_t* payload, uint32_t length) {
  c.file_size = length + kSaveHeaderSize;
  base::BoundedStringCopy(c.file_path, CurrentLiveTitleValues().saveFilePath.c_str(), sizeof c.file_path);
  c.payload = payload;
  c.payload_length = length;
  c.header_tag = kBackupSaveTag;
  base::BoundedStringCopy(c.content_name, CurrentLiveTitleValues().saveContentName.c_str(), sizeof c.content_name);
  // The conversion always terminates, so the display name keeps to 127 characters.
  std::fill(std::begin(c.display_name), std::end(c.display_name), u'\0');
  base::Utf8ToUtf16String(c.display_name, CurrentLiveTitleValues().saveDisplayName.c_str(), kContentDisplayNameUnits);
}

// The content list lives in a block of the title's new.
void FreeContentList(SaveContext& c) {
  if (c.list != nullptr) memory::OperatorDelete(memory::GuestAddressOf(c.list));
  c.list = nullptr;
}

bool IsLocalUser(int32_t user) { return user >= 0 && user < static_cast<int32_t>(kLiveUsers); }

}  // namespace

void ConstructSaveDataRequestTask() {
  if (g_task == nullptr) g_task = ::new (g_task_storage) SaveDataRequestTask();
}

void DestroySaveDataRequestTask() {
  if (g_task == nullptr) return;
  g_task->~SaveDataRequestTask();
  g_task = nullptr;
}

base::Task* SaveDataRequestTaskObject() { return g_task; }

// --- starters and preparations -------------------------------------------------------------------

void StartAutoSaveTask(SaveContext& c, int32_t user, const char* resources) {
  StartRequest(c, user, resources, kSaveKindSave, 1, 1, kSaveTaskName);
}

void StartSaveTask(SaveContext& c, int32_t user, const char* resources) {
  StartRequest(c, user, resources, kSaveKindSave, 0, 1, kSaveTaskName);
}

void StartAutoLoadTask(SaveContext& c, int32_t user, const char* resources, uint8_t offer_new) {
  StartRequest(c, user, resources, kSaveKindLoad, 1, offer_new, kLoadTaskName);
}

void StartLoadTask(SaveContext& c, int32_t user, const char* resources, uint8_t offer_new) {
  StartRequest(c, user, resources, kSaveKindLoad, 0, offer_new, kLoadTaskName);
}

void PrepareBackupSave(int32_t user, uint8_t* payload, uint32_t length, uint8_t auto_mode,
                       SaveCompleteFunction on_complete) {
  SaveContext* c = SaveContextObject();
  if (c == nullptr) return;
  FillBlockRequest(*c, payload, length);
  if (auto_mode != 0) {
    StartAutoSaveTask(*c, user, kSaveResourcesPath);
  } else {
    StartSaveTask(*c, user, kSaveResourcesPath);
  }
  c->on_complete = std::move(on_complete);
}

void PrepareBackupLoad(int32_t user, uint8_t* payload, uint32_t length, uint8_t offer_new, uint8_t auto_mode,
                       SaveCompleteFunction on_complete) {
  SaveContext* c = SaveContextObject();
  if (c == nullptr) return;
  FillBlockRequest(*c, payload, length);
  if (auto_mode != 0) {
    StartAutoLoadTask(*c, user, kSaveResourcesPath, offer_new);
  } else {
    StartLoadTask(*c, user, kSaveResourcesPath, offer_new);
  }
  c->on_complete = std::move(on_complete);
  c->on_block_read = ApplyLoadedSaveBlock;
}

void RequestSaveDataCheck(int32_t user, uint32_t length) {
  SaveContext* c = SaveContextObject();
  if (c == nullptr) return;
  c->file_size = length + kSaveHeaderSize;
  StartRequest(*c, user, nullptr, kSaveKindChooseDevice, 0, 0, kCheckTaskName);
}

uint8_t IsSaveDataTaskIdle() { return g_task == nullptr || base::IsTaskAlive(*g_task) == 0 ? 1 : 0; }

// --- the task's start and end ----------------------------------------------------------------------

uint8_t SaveDataTaskStart(SaveContext& c) {
  c.active = 1;
  // A read that failed for good leaves the request failed, which counts as busy: the start goes
  // on without the archive (no thumbnail) instead of waiting for ever.
  if (files::HasFileFailed(&c.resources)) {
    rex::log::Warning(kStorage, "the save screens' resources could not be read; saves go without a thumbnail");
  } else if (files::IsFileBusy(&c.resources)) {
    return 0;
  }
  if (const uint8_t* data = files::GetFileData(&c.resources)) {
    files::ParseArchiveDirectory(&c.resource_directory, data, files::GetFileSize(&c.resources));
  }
  upper::InitSaveProgress();
  c.progress_start = 0;
  c.progress_end = 0;
  c.progress_minimum = 0;
  c.succeeded = 0;
  c.result_flag = 0;
  c.selector_pending = 0;
  c.list_count = 0;
  c.list_index = 0;
  c.progress_kind = c.kind;
  c.bytes_needed = c.file_size != 0 ? xam::ComputeContentSize(c.file_size, 0) : 0;
  c.kilobytes_short = 0;
  c.device = 0;
  c.device_used = 0;
  OnlineState& online = GetOnlineState();
  if (IsLocalUser(c.user)) {
    const auto u = static_cast<size_t>(c.user);
    if (c.kind == kSaveKindSave || (c.kind == kSaveKindLoad && c.auto_mode != 0)) {
      c.device = online.storage_devices[u];
      c.device_used = online.device_used[u];
    } else if (c.kind == kSaveKindChooseDevice) {
      online.storage_devices[u] = 0;
      online.device_used[u] = 0;
    }
  }
  c.package_event = 0;
  c.file = 0;
  c.file_buffer = nullptr;
  c.read_path = nullptr;
  c.opened_item = nullptr;
  c.create_item = nullptr;
  FreeContentList(c);
  const uint32_t list = memory::OperatorNew(static_cast<uint32_t>(sizeof(xam::XContentData) * kContentListCapacity));
  c.list = reinterpret_cast<xam::XContentData*>(memory::HostPointer(list));
  for (uint32_t i = 0; i < kContentListCapacity; ++i) ::new (&c.list[i]) xam::XContentData();
  c.error = kSaveErrorNone;
  if (!IsUserSignedIn(c.user)) {
    c.error = kSaveErrorNotSignedIn;
    c.machine_state = 30;
    return 1;
  }
  if (c.device != 0) {
    if (xam::QueryStorageDeviceData(c.device, &c.device_data) == 0) {
      c.machine_state = 7;
    } else {
      c.device = 0;
      c.error = kSaveErrorNoDevice;
      c.machine_state = 30;
    }
    return 1;
  }
  if (c.kind == kSaveKindSave) {
    c.error = kSaveErrorNoRememberedDevice;
    c.machine_state = 30;
  } else {
    c.machine_state = 2;
  }
  return 1;
}

uint8_t SaveDataTaskEnd(SaveContext& c) {
  // The task ended with its save half-way (the title stops): the save is finished first.
  FinishSaveUnderWay(c);
  FreeContentList(c);
  files::ClearFileList(&c.resource_directory);
  files::CloseFile(&c.resources, 1);
  // A copy is called: the callback may start the next request, which replaces the context's.
  if (const SaveCompleteFunction done = c.on_complete) done(c.succeeded, c.result_flag);
  if (IsLocalUser(c.user)) {
    const auto u = static_cast<size_t>(c.user);
    OnlineState& online = GetOnlineState();
    online.storage_devices[u] = c.device;
    online.device_used[u] = c.kind == kSaveKindChooseDevice ? 0 : c.device_used;
  }
  upper::ResetSaveProgress();
  c.progress_start = 0;
  c.progress_end = 0;
  c.progress_minimum = 0;
  upper::ReleaseStatusIcon(c.status_icon);
  c.active = 0;
  return 1;
}

// --- the progress display --------------------------------------------------------------------------

void StartSaveProgress(SaveContext& c) {
  if (c.progress_kind == kSaveKindSave && c.auto_mode != 0) {
    upper::CreateStatusIcon(c.status_icon, 1);
    c.progress_minimum = kStatusIconMinimumMs;
  } else {
    upper::OpenSaveProgress(c.progress_priority);
    c.progress_minimum = kProgressWindowMinimumMs;
  }
  c.progress_start = xam::GetTickCountMs();
  c.progress_end = 0;
}

void StopSaveProgress(SaveContext& c) {
  upper::CloseSaveProgress();
  c.progress_start = 0;
  c.progress_end = 0;
  c.progress_minimum = 0;
  upper::ReleaseStatusIcon(c.status_icon);
}

}  // namespace title::live

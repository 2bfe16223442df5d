// Public header of the save-data, storage and profile-settings layer (included by
// title/live/live.h, which the rest of the title includes).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/xam/content_store.h"
#include "platform/xam/overlapped.h"
#include "rex/base/byte_order.h"
#include "rex/files/file_api.h"
#include "title/base/tasks.h"
#include "title/files/files.h"

namespace title::live {

// --- Sign-in refresh and the notification listener ---------------------------------------------

// Result flags of HandleSigninNotifications.
inline constexpr uint32_t kSigninResultSigninChanged = 1;  // also: the sign-out wait ended
inline constexpr uint32_t kSigninResultSystemUi = 2;
inline constexpr uint32_t kSigninResultStorage = 4;
inline constexpr uint32_t kSigninResultProfile = 8;

// The result of the latest HandleSigninNotifications (the notification pump stores it every
// frame; the save-data machine reads it). 0 before the first frame.
uint32_t& LastSigninNotificationResult();

// Stores the auto-select bounds, the online-only flag and the sign-in pane count, opens the
// system-area listener, clears the active user and refreshes the sign-in state.
void InitSigninNotifications(uint32_t minimum, uint32_t maximum, uint32_t online_only, uint32_t panes);
// Reads the four users' sign-in from the platform; 0 when it has just found nobody signed in
// (the one-second sign-out wait starts), else 1.
uint32_t RefreshSigninState();
// Once per frame: takes at most one system notification, ends the sign-out wait after 1000 ms,
// tells one lost participant per call with a message box and opens the sign-in dialog when it
// was asked for and the system UI is free. The result flags, or 0.
uint32_t HandleSigninNotifications();

// --- Save header and CRC-32 ---------------------------------------------------------------------
//
// Every block the title keeps outside its memory travels behind this header (big-endian words):
//
//   0  version        always 100
//   4  tag            the kind of block; the reader says which it expects
//   8  crc            CRC-32 (IEEE 802.3, as zlib's crc32) of the payloadLength bytes at 16
//   12 payloadLength
//   16 payload
inline constexpr uint32_t kSaveHeaderSize = 16;
inline constexpr uint32_t kSaveHeaderVersion = 100;
inline constexpr uint32_t kBackupSaveTag = 0x20110812;   // the backup save file
inline constexpr uint32_t kProfileBlockTag = 0x0133048F;  // the online profile block

// The process-wide lookup table of the CRC-32, filled on first use (or by the Live start-up).
struct Crc32Table {
  uint32_t entries[256] = {};
  uint8_t built = 0;
};
Crc32Table& GetCrc32Table();
// Fills every entry and sets built (whether or not it was set).
void BuildCrc32Table();
// The CRC-32 of `length` bytes at data; 0 for a length of 0 or less (computed by zlib).
uint32_t ComputeCrc32(const uint8_t* data, int32_t length);
// The same, one table lookup per byte (the reference the tests hold zlib's routine to).
uint32_t ComputeCrc32ByTable(const uint8_t* data, int32_t length);
// True when the block carries version 100, the expected tag, and a payload whose CRC matches.
// The block's size is the number of bytes present: a block shorter than the header, or whose
// payload length runs past its end, is invalid and nothing outside it is read.
bool ValidateSaveBlock(rex::ByteView block, uint32_t expected_tag);
// The writing rule both writers follow: header (crc 0 first), payload at 16, then the crc over
// the stored length. False, with nothing written, when the block cannot hold 16 + payload bytes.
bool WriteSaveBlock(rex::MutableByteView block, uint32_t tag, rex::ByteView payload);
// The load request's block handler: checks the block against the save context's header tag and
// its capacity (payloadLength), then copies the payload to the context's payload and stores its
// length. 1 accepts; 0 rejects and leaves the destination and the length alone.
uint8_t ApplyLoadedSaveBlock(const uint8_t* block, uint32_t byte_count);

// --- Save context --------------------------------------------------------------------------------

// Error codes of a save-data request.
enum SaveErrorCode : int32_t {
  kSaveErrorNone = 0,
  kSaveErrorNotSignedIn = 1,
  kSaveErrorNoDevice = 2,         // no device, or it is no longer present
  kSaveErrorNoRememberedDevice = 3,
  kSaveErrorNoPackage = 4,        // a load found no save package on the device
  kSaveErrorCorrupt = 5,          // platform 1392 or 1393, or a rejected block
  kSaveErrorDeviceFull = 8,       // kilobytes_short holds the shortfall
  kSaveErrorOther = 9,            // any other failure while the device is still present
};

inline constexpr int32_t kSaveKindSave = 0;
inline constexpr int32_t kSaveKindLoad = 1;
inline constexpr int32_t kSaveKindChooseDevice = 2;
inline constexpr int32_t kSaveStateIdle = 32;
inline constexpr int32_t kSaveStateFinished = 33;
inline constexpr uint32_t kContentListCapacity = 100;
inline constexpr uint32_t kContentBatch = 10;

inline constexpr uint32_t kContentFileNameSize = platform::xam::kContentFileNameSize;
inline constexpr uint32_t kContentDisplayNameUnits = platform::xam::kContentDisplayNameUnits;

// A scene object of the front end this layer holds (0: none): a status icon, made and released
// through the front end's part of LiveUpperServices (live.h).
struct HeldIcon {
  uint32_t handle = 0;
};

// Called at the task's end with (succeeded, result flag).
using SaveCompleteFunction = std::function<void(uint8_t succeeded, uint8_t result_flag)>;
// Called with the block read and its byte count; 0 rejects the block. The block is freed as
// soon as it returns.
using SaveBlockReadFunction = std::function<uint8_t(const uint8_t* block, uint32_t byte_count)>;

// The save-data task's one request at a time: save a block, load one, or choose the device.
// A plain record: the request task (SaveDataRequestTaskObject, live.h) carries it on the task
// list and runs its steps (start, the machine, end, the progress display) over it.
class SaveContext {
 public:
  uint8_t active = 0;                   // 1 from the task's start to its end
  files::FileRequest resources;         // the save screens' resource archive
  files::ArchiveDirectory resource_directory;
  int32_t kind = kSaveKindChooseDevice;  // 0 save, 1 load, 2 choose device
  int32_t machine_state = kSaveStateIdle;
  int32_t error = kSaveErrorNone;
  int32_t user = 0;
  platform::xam::XOverlapped async;
  uint64_t bytes_needed = 0;
  uint8_t selector_pending = 0;
  uint32_t device = 0;
  uint8_t device_used = 0;
  platform::xam::XDeviceData device_data;  // filled by the device queries
  platform::xam::XContentData* list = nullptr;  // kContentListCapacity records while a request runs
  uint32_t list_count = 0;
  uint32_t list_index = 0;  // list_count: a new package
  uint32_t enumerator = 0xFFFFFFFF;
  platform::xam::XContentData enum_buffer[kContentBatch];
  uint32_t package_event = 0;
  uint32_t file = 0;
  uint8_t* file_buffer = nullptr;
  rex::files::Overlapped file_async;  // the pending read or write of the save file
  const char* read_path = nullptr;
  platform::xam::XContentData* opened_item = nullptr;  // the old package mounted to measure its file
  platform::xam::XContentData* create_item = nullptr;  // the package mounted for writing
  uint8_t succeeded = 0;
  uint8_t result_flag = 0;
  uint32_t kilobytes_short = 0;
  SaveCompleteFunction on_complete;
  SaveBlockReadFunction on_block_read;
  uint32_t file_size = 0;  // payload length + 16
  char file_path[32] = {};
  uint8_t* payload = nullptr;
  uint32_t payload_length = 0;  // for a load, the capacity; the block handler stores the length
  uint32_t header_tag = 0;
  char content_name[kContentFileNameSize] = {};
  char16_t display_name[kContentDisplayNameUnits] = {};
  uint8_t auto_mode = 0;
  uint8_t offer_new = 0;
  uint32_t progress_start = 0;
  uint32_t progress_end = 0;
  uint32_t progress_minimum = 0;
  int32_t progress_kind = kSaveKindChooseDevice;
  HeldIcon status_icon;  // the small status icon of an auto save
  int32_t progress_priority = 27;
  // Since when the machine has waited for the progress window's animation (0: not waiting), and
  // whether that wait ran past its bound and was logged.
  uint32_t window_wait_start = 0;
  uint8_t window_wait_logged = 0;
};

// Builds the context in `memory` (sizeof(SaveContext) bytes) and returns it.
SaveContext* ConstructSaveContext(void* memory);
// Releases its parts in reverse order (the progress window's part cache, the directory's entries,
// the file request, the task).
void DestroySaveContext(SaveContext* context);
// DestroySaveContext, then, with bit 0 of flags, frees the object's block (the title's delete).
SaveContext* DeleteSaveContext(SaveContext* context, uint32_t flags);
// The one context, built by its row of the initialiser table (null outside its lifetime).
void ConstructSaveContextObject();
void DestroySaveContextObject();
SaveContext* SaveContextObject();

// --- Storage state and slots ---------------------------------------------------------------------

// A storage slot is the 4204-byte payload of the save file, kept as its big-endian bytes:
//
//   0    awardBits     four u32 words; bit n is bit (n mod 32) of word n / 32
//   16   options       13 s32 option words
//   68   effectsVolume s32
//   72   musicVolume   s32
//   76   autoSave      s32
//   80   buttons       s32 preset, u8 side flag, 1 reserved, eight u16 codes, 2 reserved
//   104  backupValid   u8
//   105  3 reserved bytes
//   108  backupPage    4096 bytes of the board's backup RAM
//
// Reserved bytes are never written; they travel through loads and saves unchanged.
inline constexpr uint32_t kStorageSlotSize = 4204;
inline constexpr uint32_t kStoredOptionWords = 13;
inline constexpr uint32_t kBackupPageSize = 4096;
inline constexpr uint32_t kSlotAwardBitsOffset = 0;
inline constexpr uint32_t kSlotOptionsOffset = 16;
inline constexpr uint32_t kSlotEffectsVolumeOffset = 68;
inline constexpr uint32_t kSlotMusicVolumeOffset = 72;
inline constexpr uint32_t kSlotAutoSaveOffset = 76;
inline constexpr uint32_t kSlotButtonsOffset = 80;
inline constexpr uint32_t kSideButtonSettingsSize = 24;
inline constexpr uint32_t kSlotBackupValidOffset = 104;
inline constexpr uint32_t kSlotBackupPageOffset = 108;
inline constexpr uint32_t kAwardIndexCount = 128;
inline constexpr uint32_t kStoredAwardCount = 12;  // only awards 0-11 are kept in the slot

// The 13 option words as values (word 0: screen mode, word 1: display factor).
using StoredOptions = std::array<int32_t, kStoredOptionWords>;
inline constexpr StoredOptions kDefaultStoredOptions = {0, 5, 1, 0, 1, 1, 4, 0, 1, 1, 1, 4, 0};

// The two volume levels.
struct VolumeSettings {
  int32_t effects = 0;
  int32_t music = 0;
  bool operator==(const VolumeSettings&) const = default;
};

// A side's button configuration (24 bytes in a slot).
struct SideButtonSettings {
  int32_t preset = 0;
  uint8_t side_flag = 0;
  uint8_t reserved = 0;
  uint16_t codes[8] = {};
  uint8_t reserved_tail[2] = {};
  bool operator==(const SideButtonSettings&) const = default;
};
// The 24 bytes of a slot's settings and back.
SideButtonSettings LoadSideButtonSettings(rex::ByteView bytes);
void StoreSideButtonSettings(rex::MutableByteView bytes, const SideButtonSettings& settings);

struct StorageSlot {
  uint8_t bytes[kStorageSlotSize] = {};

  rex::ByteView view() const { return {bytes, kStorageSlotSize}; }
  rex::MutableByteView mutable_view() { return {bytes, kStorageSlotSize}; }
  uint32_t AwardWord(uint32_t word) const { return view().Be32(kSlotAwardBitsOffset + 4 * word); }
  void SetAwardWord(uint32_t word, uint32_t value) { mutable_view().SetBe32(kSlotAwardBitsOffset + 4 * word, value); }
  int32_t Option(uint32_t word) const { return static_cast<int32_t>(view().Be32(kSlotOptionsOffset + 4 * word)); }
  void SetOption(uint32_t word, int32_t value) {
    mutable_view().SetBe32(kSlotOptionsOffset + 4 * word, static_cast<uint32_t>(value));
  }
  StoredOptions Options() const;
  void SetOptions(const StoredOptions& options);
  VolumeSettings Volumes() const;
  void SetVolumes(const VolumeSettings& volumes);
  int32_t AutoSave() const { return static_cast<int32_t>(view().Be32(kSlotAutoSaveOffset)); }
  void SetAutoSave(int32_t value) { mutable_view().SetBe32(kSlotAutoSaveOffset, static_cast<uint32_t>(value)); }
  SideButtonSettings Buttons() const { return LoadSideButtonSettings(view().Sub(kSlotButtonsOffset, kSideButtonSettingsSize)); }
  void SetButtons(const SideButtonSettings& settings) {
    StoreSideButtonSettings(mutable_view().Sub(kSlotButtonsOffset, kSideButtonSettingsSize), settings);
  }
  uint8_t BackupValid() const { return bytes[kSlotBackupValidOffset]; }
  void SetBackupValid(uint8_t value) { bytes[kSlotBackupValidOffset] = value; }
  rex::ByteView BackupPage() const { return view().Sub(kSlotBackupPageOffset, kBackupPageSize); }
  rex::MutableByteView MutableBackupPage() { return mutable_view().Sub(kSlotBackupPageOffset, kBackupPageSize); }
};
static_assert(sizeof(StorageSlot) == kStorageSlotSize);

// Everything the title keeps per player profile: two slots with their users, the award
// recording bytes, the soundtrack byte, a file request, the embedded archive's directory and
// the two storage events.
struct StorageState {
  StorageSlot slots[2];
  int32_t slot_user[2] = {-1, -1};
  uint8_t award_recording[2] = {1, 0};
  uint8_t soundtrack_active = 0;
  files::FileRequest file_request;
  files::ArchiveDirectory embedded_archive;
  uint8_t events_enabled = 1;
  uint8_t event_a = 0;
  uint8_t event_b = 0;
};
StorageState& GetStorageState();
// The state's file request and archive directory: built by their row of the initialiser table;
// the exit function destroys the embedded archive, then the file request.
void ConstructStorageObjects();
void DestroyStorageObjects();

void InitStorageState();
void ShutdownStorageState();
// Slot defaults: awards 0, the default options, both volumes 5, auto-save 1, preset 0 with its
// codes and side flag 1. The backup byte, the page and the reserved bytes stay as they are.
void InitStorageSlot(StorageSlot& slot);

// Read-only views of slot 0's option words, volume pair and auto-save word (changed through
// SetStoredOptions, SetVolumeSettings and SetAutoSaveSetting).
class StoredOptionsView {
 public:
  explicit StoredOptionsView(const StorageSlot& slot) : slot_(&slot) {}
  int32_t Word(uint32_t index) const { return index < kStoredOptionWords ? slot_->Option(index) : 0; }
  StoredOptions Copy() const { return slot_->Options(); }

 private:
  const StorageSlot* slot_;
};
class VolumeSettingsView {
 public:
  explicit VolumeSettingsView(const StorageSlot& slot) : slot_(&slot) {}
  int32_t Effects() const { return slot_->Volumes().effects; }
  int32_t Music() const { return slot_->Volumes().music; }
  VolumeSettings Copy() const { return slot_->Volumes(); }

 private:
  const StorageSlot* slot_;
};
class AutoSaveView {
 public:
  explicit AutoSaveView(const StorageSlot& slot) : slot_(&slot) {}
  int32_t Value() const { return slot_->AutoSave(); }

 private:
  const StorageSlot* slot_;
};
StoredOptionsView GetStoredOptions();
VolumeSettingsView GetVolumeSettings();
AutoSaveView GetAutoSaveSetting();
void SetAutoSaveSetting(const int32_t* value);

// The board's 4096-byte backup page into slot 0 (marked valid), and back when slot 0 holds one.
// A page of another size is not taken.
void CaptureBackupRam(rex::ByteView page);
void RestoreBackupRam(rex::MutableByteView page);

// Once per frame: slot 0 follows the active user, marked awards go to the award task, and a
// change of the user-soundtrack state re-applies the volumes.
void PumpUserAndSoundtrack();
void SetStorageEventsEnabled(uint8_t value);
// One-shot storage events A (a participant signed out) and B (an accepted invite queued):
// true once per event while the events are enabled; a disabled event stays pending.
bool TakeStorageEventA();
bool TakeStorageEventB();
// The subscribers of event channels 0 and 1.
void RaiseStorageEventA(uint32_t context, uint32_t parameter);
void RaiseStorageEventB(uint32_t context, uint32_t parameter);

// --- Award marks ----------------------------------------------------------------------------------

// The slot whose user is `user` (slot 0 first), or null.
StorageSlot* FindSlotForUser(int32_t user);
// Records award `index` (0-127) for the user (-1: the active user) in the user's slot (ids 0-11
// only are kept there) and marks it for the award task; true when it was new. Refused without a
// word: a user outside 0-3, a user without a slot, recording off for the slot, an index outside
// 0-127, an award already recorded.
bool RecordAward(int32_t index, int32_t user);

// --- Stored options and volumes ------------------------------------------------------------------

// Copies the record into slot 0's options, then applies word 0 and word 1.
void SetStoredOptions(const StoredOptions& options);
// Option 0 clamped to 0-2 and mapped to scaling modes 0, 1, 3 of the board display.
void ApplyScreenModeOption(int32_t value);
// The display's factor is (value + 5) times the display-factor step.
void ApplyDisplayFactorOption(int32_t value);
// Categories 0-3 take the effects gain, 4 the music gain (the lower bound while a user
// soundtrack plays); gain = level times the volume step.
void ApplyVolumeSettings();
void SetVolumeSettings(const VolumeSettings& volumes);

// --- Side button settings ------------------------------------------------------------------------

// The side's stored copy (side 0: slot 0; side 1: slot 1 while it has a user), else the scratch
// record refilled from the board (left as it was for a side outside 0-1).
SideButtonSettings GetSideButtonSettings(int32_t side);
// Merges the new settings into the side's, applies them to the board (always) and stores them
// in the side's stored copy; true when anything changed. Eight codes of 110 take the preset's.
bool UpdateSideButtonSettings(int32_t side, const SideButtonSettings* settings);
// The side gets slot 0's settings; the other of sides 0 and 1 the defaults.
void ApplyStoredButtonsToSide(int32_t side);
// The player's own buttons for a board session: ApplyStoredButtonsToSide(side), then award
// marks are no longer recorded for slot 1 (no second local player owns a side now).
void ApplyLocalButtonConfig(int32_t side);
// Preset 0 with its codes and side flag 1.
SideButtonSettings DefaultSideButtonSettings();

// --- Embedded archive ----------------------------------------------------------------------------

// The part of the path after its last separator (the whole path without one; empty when it
// ends in one).
void GetPathFileName(std::string* out, const char* path);
// The file layer asks these first: a file named (by its file-name part) in the embedded archive
// is served from memory.
bool HasEmbeddedFile(const char* path);
// The expanded size of a compressed entry, the stored size of a stored one; 0 when none.
uint32_t GetEmbeddedFileSize(const char* path);
// Copies or expands the whole file when the capacity holds it; false otherwise (nothing written).
bool ReadEmbeddedFile(const char* path, uint8_t* destination, uint32_t capacity);
// Removes the entries that hold their bytes elsewhere.
void ClearEmbeddedArchive(files::ArchiveDirectory* directory);
// Clears, then releases the directory's entries and storage.
void DestroyEmbeddedArchive(files::ArchiveDirectory* directory);
// Looks the section up in the program's image and parses it into the state's directory (which
// stays unloaded without one); InitStorageState runs it.
void LoadEmbeddedArchive();

// The title image's sections: the module (null name: the program's own) and a named section of
// it. FindModuleSection answers 1 with the section's bytes, 0 when there is none.
const void* GetModuleHandleByName(const char* name);
uint32_t FindModuleSection(const void* module, const char* name, const uint8_t** data, uint32_t* size);

// --- Data root -----------------------------------------------------------------------------------

// Index 0: the title's data root (files::kMainFileRoot); any other index: none.
const char* GetDataRootPrefix(int32_t index);
}  // namespace title::live

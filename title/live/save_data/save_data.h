// The save-data task's steps (included by title/live/live.h): the slot requests, the request
// starters and the task's start and end, the machine that steps a request, the device,
// enumeration and package steps over the content store (platform/xam/content_store.h), the
// read and write steps of the save file, the progress display and its text.
//
// Everything runs on the title's main thread and works on the one SaveContext. Step results
// follow the platform: 0 done, 996 still in progress, 997 pending, else an error code.
#pragma once

#include <cstdint>

#include "title/live/live.h"

namespace title::live {

// --- Slot requests ------------------------------------------------------------------------------

// (RequestSlotSave, RequestSlotLoad, StartBackupCheck and IsSaveDataIdle are in live.h.)
// The after-load operations of slot 0 and slot 1: (read and validated, created by the user).
void ApplyLoadedFirstSlot(uint8_t loaded, uint8_t creator_matches);
void ApplyLoadedSecondSlot(uint8_t loaded, uint8_t creator_matches);
void ResetSecondSlot();

// --- Request starters and the task ----------------------------------------------------------------

void StartAutoSaveTask(SaveContext& context, int32_t user, const char* resources);
void StartSaveTask(SaveContext& context, int32_t user, const char* resources);
void StartAutoLoadTask(SaveContext& context, int32_t user, const char* resources, uint8_t offer_new);
void StartLoadTask(SaveContext& context, int32_t user, const char* resources, uint8_t offer_new);
// A save of the caller's block (which must outlive the request).
void PrepareBackupSave(int32_t user, uint8_t* payload, uint32_t length, uint8_t auto_mode,
                       SaveCompleteFunction on_complete);
// A load into the caller's block (its length is the capacity).
void PrepareBackupLoad(int32_t user, uint8_t* payload, uint32_t length, uint8_t offer_new, uint8_t auto_mode,
                       SaveCompleteFunction on_complete);
void RequestSaveDataCheck(int32_t user, uint32_t length);
// The task's start (0 while the resources archive loads), end (always 1) and update.
uint8_t SaveDataTaskStart(SaveContext& context);
uint8_t SaveDataTaskEnd(SaveContext& context);
uint8_t RunSaveDataMachine(SaveContext& context);
// A save under way (its package being made or written) when its request ends before the
// machine did (the title stops, the run ends): brought to its end, its progress display
// skipped, within kSaveFinishAtEndMs; one that does not finish in that time is left as the
// content store leaves a cut save (the old save, or no package). Anything else the request
// was doing is dropped.
void FinishSaveUnderWay(SaveContext& context);
void StartSaveProgress(SaveContext& context);
void StopSaveProgress(SaveContext& context);
// The task's draw: the progress window's text while it is open.
void DrawSaveStatusScreen(SaveContext& context);

// (The request task, ConstructSaveDataRequestTask and its object, are in live.h.)

// --- Device, enumeration and packages -----------------------------------------------------------

uint8_t ShowDeviceSelector(SaveContext& context);
uint8_t StartContentEnumeration(SaveContext& context, uint32_t content_type);
uint8_t CollectEnumeratedContent(SaveContext& context, const char* filter);
uint32_t OpenContentForRead(SaveContext& context, platform::xam::XContentData* record, const char* path);
uint32_t OpenSaveContentPackage(SaveContext& context);
uint32_t CloseContentPackage(SaveContext& context);
uint8_t CheckSaveCreator(SaveContext& context, const platform::xam::XContentData* record);

// --- The save file --------------------------------------------------------------------------------

uint32_t ReadSaveStep(SaveContext& context);
uint32_t ReadSaveFile(SaveContext& context);
uint32_t FinishSaveRead(SaveContext& context);
uint32_t CreateSaveContent(SaveContext& context, platform::xam::XContentData* item);
uint32_t WriteSaveStep(SaveContext& context);
uint32_t OpenSaveForWrite(SaveContext& context);
uint32_t WriteSaveFile(SaveContext& context);

}  // namespace title::live

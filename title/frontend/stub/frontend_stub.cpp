// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/frontend/frontend.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::frontend {
namespace {
constinit core::Task* g_notice_dialog = nullptr;
constinit core::Task* g_music_screen = nullptr;
}  // namespace

void InitSceneObjectDesc(SceneObjectDesc& desc) { desc = SceneObjectDesc{}; }
uint32_t CreateSceneObject(const SceneObjectDesc& d) {
  stubs::RecordCall(fmt::format("CreateSceneObject {:#x} {} {} {} {:#x} {}", d.ids[0], d.ids[1], d.ids[2],
                                d.ids[3], d.flags, d.layout_word));
  return stubs::ResultOf("CreateSceneObject", 0x5C0001);
}
void ReleaseSceneObject(uint32_t handle) { stubs::RecordCall(fmt::format("ReleaseSceneObject {:#x}", handle)); }
float GetSceneObjectTimer(uint32_t) {
  return static_cast<float>(stubs::ResultOf("GetSceneObjectTimer", 0)) / 100.0f;
}
uint32_t IsSceneObjectDone(uint32_t handle) {
  stubs::RecordCall(fmt::format("IsSceneObjectDone {:#x}", handle));
  return stubs::ResultOf("IsSceneObjectDone", 1);
}
void DrawSceneDescriptorOnce(const SceneObjectDesc& d, ScenePartMap& parts) {
  stubs::RecordCall(fmt::format("DrawSceneDescriptorOnce {:#x} {} {}", d.ids[0], d.ids[1], d.time));
  if (stubs::ResultOf("DrawSceneDescriptorOnce.parts", 1) != 0) {
    parts[657] = {100.0f, 50.0f, 0.5f};
    parts[658] = {300.0f, 150.0f, 1.0f};
  }
}
ZQR_STUB(StartSceneTask)
ZQR_STUB(StopSceneTask)
ZQR_STUB(StartFontLoad)
uint32_t IsFontLoaded() {
  stubs::RecordCall("IsFontLoaded");
  return stubs::ResultOf("IsFontLoaded", 0);
}
ZQR_STUB(ReleaseFont)
void InitTextStyle(TextBlock& block) { block = TextBlock{}; }
void InitTextElement(TextFontRecord& record) { record = TextFontRecord{}; }
void ApplyTextFont(TextFontRecord& record, uint32_t slot) { record.slot = slot; }
void SetTextLayoutMode(TextFontRecord& record, uint32_t mode) { record.layout_mode = mode; }
void SetTextHeight(TextFontRecord& record, float height) { record.height = height; }
void MeasureTextString(TextBlock&, const char*, uint32_t length, float* width, float* height) {
  *width = 10.0f * static_cast<float>(length);
  *height = 20.0f;
}
void SetTextPlacement(TextBlock& block, float x, float y, float w, float h, uint32_t value) {
  block.visible = true;
  block.box[0] = x;
  block.box[1] = y;
  block.box[2] = w;
  block.box[3] = h;
  block.draw_value = value;
}
void FormatText(TextBlock& b, uint32_t capacity, const char* format, const char* text) {
  stubs::RecordCall(fmt::format("FormatText {} {} {} {} {} {} {} [{}] {} {}", b.box[0], b.box[1], b.box[2],
                                b.box[3], b.draw_value, b.colour[3], b.layout_word, text ? text : "", capacity,
                                format ? format : ""));
}
ZQR_STUB(SetUp2DScreenSpace)
ZQR_STUB(StartMessageTextLoad)
uint32_t PollMessageTextLoad() {
  stubs::RecordCall("PollMessageTextLoad");
  return stubs::ResultOf("PollMessageTextLoad", 0);
}
ZQR_STUB(FreeMessageTextTable)
namespace {
// Texts the tests set, by id (null: no text).
std::map<uint32_t, const char*>& TestTexts() {
  static std::map<uint32_t, const char*> texts;
  return texts;
}
}  // namespace
const char* GetMessageText(uint32_t id) {
  auto it = TestTexts().find(id);
  return it != TestTexts().end() ? it->second : "PLEASE DO NOT LOOK TOO CLOSELY";
}
void SetMessageTextForTest(uint32_t id, const char* text) { TestTexts()[id] = text; }
void ResetMessageTextsForTest() { TestTexts().clear(); }
ZQR_STUB(ClearDrawQueue)
ZQR_STUB(ClearDrawQueueOnRelease)
core::Task* NoticeDialogTaskObject() { return g_notice_dialog; }
void SetNoticeDialogTaskForTest(core::Task* task) { g_notice_dialog = task; }
bool StartSessionFlowTask() {
  stubs::RecordCall("StartSessionFlowTask");
  return stubs::ResultOf("StartSessionFlowTask", 1) != 0;
}
ZQR_STUB(StopSessionFlowTask)
ZQR_STUB(ResetHubFields)
void SetHubByte(uint8_t value) { stubs::RecordCall(fmt::format("SetHubByte {}", value)); }
uint8_t IsSettingsMusicFlagSet(int32_t which) {
  stubs::RecordCall(fmt::format("IsSettingsMusicFlagSet {}", which));
  return static_cast<uint8_t>(stubs::ResultOf("IsSettingsMusicFlagSet", 0));
}
core::Task* MusicScreenTask() { return g_music_screen; }
void SetMusicScreenWord(uint32_t word) { stubs::RecordCall(fmt::format("SetMusicScreenWord {}", word)); }
void SetMusicScreenTaskForTest(core::Task* task) { g_music_screen = task; }
}  // namespace title::frontend

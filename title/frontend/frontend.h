// Public header of the 2D scene toolkit, the front-end toolkit and the screens: what the rest of the title calls. The
// names not built yet are defined by the recording stand-in in title/frontend/stub/; a module that
// lands defines its names instead, and no caller changes.
#pragma once

#include <cstdint>
#include <map>

namespace title::core {
class Task;
}

namespace title::frontend {

// --- 2D scene (15) ---
struct SceneObjectDesc {
  uint32_t ids[4] = {};
  uint32_t flags = 0;
  uint32_t layout_word = 13;  // InitSceneObjectDesc sets it to 13
  float time = 0.0f;
};
struct ScenePart {
  float x = 0.0f;
  float y = 0.0f;
  float opacity = 0.0f;
};
using ScenePartMap = std::map<uint32_t, ScenePart>;

void InitSceneObjectDesc(SceneObjectDesc& desc);
uint32_t CreateSceneObject(const SceneObjectDesc& desc);
void ReleaseSceneObject(uint32_t handle);
float GetSceneObjectTimer(uint32_t handle);
uint32_t IsSceneObjectDone(uint32_t handle);
void DrawSceneDescriptorOnce(const SceneObjectDesc& desc, ScenePartMap& parts);
void StartSceneTask();
void StopSceneTask();
void StartFontLoad();
// Non-zero while loading, 0 when done.
uint32_t IsFontLoaded();
void ReleaseFont();

struct TextFontRecord {
  uint32_t slot = 0;
  uint32_t layout_mode = 0;
  float height = 0.0f;
  float origin[2] = {0.0f, 0.0f};
};
struct TextBlock {
  TextFontRecord* font = nullptr;
  uint32_t layout_word = 6;
  float box[4] = {};
  uint32_t draw_value = 0;
  uint8_t colour[4] = {};
  bool visible = false;
};
void InitTextStyle(TextBlock& block);
void InitTextElement(TextFontRecord& record);
void ApplyTextFont(TextFontRecord& record, uint32_t slot);
void SetTextLayoutMode(TextFontRecord& record, uint32_t mode);
void SetTextHeight(TextFontRecord& record, float height);
void MeasureTextString(TextBlock& block, const char* text, uint32_t length, float* width, float* height);
void SetTextPlacement(TextBlock& block, float x, float y, float width, float height, uint32_t value);
void FormatText(TextBlock& block, uint32_t capacity, const char* format, const char* text);

// --- 2D screen layer (16) ---
void SetUp2DScreenSpace();
void StartMessageTextLoad();
uint32_t PollMessageTextLoad();
void FreeMessageTextTable();
const char* GetMessageText(uint32_t id);
// Tests: the text that GetMessageText gives for an id (null: the id has no text) until the
// table's next reset; ResetMessageTextsForTest forgets every such text.
void SetMessageTextForTest(uint32_t id, const char* text);
void ResetMessageTextsForTest();
void ClearDrawQueue();
void ClearDrawQueueOnRelease();
// The global NoticeDialogTask (nullptr until its module provides it).
core::Task* NoticeDialogTaskObject();
void SetNoticeDialogTaskForTest(core::Task* task);


// --- session flow and hub (22, 23) ---
// Starts the session-flow task (the top menu over the running game) at level 0; false when the
// task manager refused it. Stop ends it.
bool StartSessionFlowTask();
void StopSessionFlowTask();
// Clears the hub screen's and the hub dialog's selection fields.
void ResetHubFields();
// Sets the hub's pending-save flag; the hub's next start turns it into a forced save.
void SetHubByte(uint8_t value);

// The music flag byte of a settings screen while its task is alive, else 0: which 0 asks about
// the main menu's settings screen, any other value about the stand-alone one. The menu music
// steps its track only while it answers 0.
uint8_t IsSettingsMusicFlagSet(int32_t which);
// The music screen's task object (built at start-up; null until its module provides it) and
// the word field that is set before the task starts.
core::Task* MusicScreenTask();
void SetMusicScreenWord(uint32_t word);
void SetMusicScreenTaskForTest(core::Task* task);

}  // namespace title::frontend

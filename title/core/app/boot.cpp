// The boot sequence task: intro layout, the font, text, resource, bank and sound loads, the
// board start-up and the display-list job, up to the point where the title screen follows.
// Its state lives in a small big-endian record in the title's heap, which the host's fast
// boot reads and writes; its update is reached through kBootSequenceUpdateAddress.
#include <cmath>
#include <cstring>

#include "rex/base/log.h"
#include "rex/memory/guest_arena.h"
#include "title/core/app/app.h"
#include "title/board/board.h"
#include "title/display/display.h"
#include "title/files/files.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend.h"
#include "title/live/live.h"
#include "title/render/render.h"
#include "title/sound/sound.h"

namespace title::core {

namespace detail {
// Steps a state machine once per frame, where each wait polls its loads or jobs and holds its
// state until they are done. OnStart resets the record and takes the shared device mode, OnUpdate
// reaches Update through the function address, OnDraw lays the message over the running intro, and
// OnEnd gives back what was taken. The record's state, layout handle, layout id and cue time link
// these calls: CreateIntroLayout fills the last three, and the update and draw read them. This
// pointer stays null until a task is installed, so the entry points below test it.
constinit BootSequenceTask* g_boot_task = nullptr;
}  // namespace detail

namespace {

rex::memory::GuestArena& Arena() { return *rex::memory::CurrentArena(); }

uint8_t OpacityByte(float opacity) {
  const float v = opacity * memory::CurrentCoreTitleValues().bootTextOpacityScale;
  if (std::isnan(v) || v >= 9.2e18f || v <= -9.2e18f) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(v)) & 0xFF);
}

}  // namespace

BootSequenceTask* BootTask() { return detail::g_boot_task; }

void BootSequenceUpdateGuest(rex::ppc::PPCContext& ctx, uint8_t*) {
  BootSequenceTask* task = BootTask();
  const uint32_t record = ctx.Arg32(0);
  // The record address must be this task's own. Any other address is logged and answered with 0,
  // which OnUpdate reads as not finished, and no state is advanced.
  if (task == nullptr || task->record() != record) {
    rex::log::Error(rex::log::kTitle, "boot sequence update for unknown record {:#010x}", record);
    ctx.SetResult32(0);
    return;
  }
  ctx.SetResult32(task->Update());
}

BootSequenceTask::BootSequenceTask() {
  // The record must exist before the setters run, since they write straight into it.
  record_ = memory::OperatorNew(kBootRecordSize);
  set_state(0);
  set_logo_handle(0);
  set_logo_layout_id(0);
  set_cue_time(memory::kBootCueThreshold);
}

BootSequenceTask::~BootSequenceTask() { memory::OperatorDelete(record_); }

// The accessors go to the arena on every call and keep no native copy, so a state written into the
// record from outside takes effect at the next Update.
uint32_t BootSequenceTask::state() const { return Arena().LoadBe32(record_ + kBootRecordStateOffset); }
void BootSequenceTask::set_state(uint32_t s) { Arena().StoreBe32(record_ + kBootRecordStateOffset, s); }
uint32_t BootSequenceTask::logo_handle() const { return Arena().LoadBe32(record_ + kBootRecordLogoHandleOffset); }
void BootSequenceTask::set_logo_handle(uint32_t h) { Arena().StoreBe32(record_ + kBootRecordLogoHandleOffset, h); }
int32_t BootSequenceTask::logo_layout_id() const {
  return static_cast<int32_t>(Arena().LoadBe32(record_ + kBootRecordLayoutIdOffset));
}
// The sign survives the unsigned store: -1 is written as 0xFFFFFFFF and reads back as -1.
void BootSequenceTask::set_logo_layout_id(int32_t id) {
  Arena().StoreBe32(record_ + kBootRecordLayoutIdOffset, static_cast<uint32_t>(id));
}
float BootSequenceTask::cue_time() const { return Arena().LoadBeF32(record_ + kBootRecordCueTimeOffset); }
void BootSequenceTask::set_cue_time(float t) { Arena().StoreBeF32(record_ + kBootRecordCueTimeOffset, t); }

uint8_t BootSequenceTask::OnStart() {
  set_logo_handle(0);
  set_logo_layout_id(-1);
  set_cue_time(memory::CurrentCoreTitleValues().bootCueIdleTime);
  title::render::EnterSharedDeviceMode();
  set_state(0);
  return 1;
}

// Calling by address lets a function registered there run in place of the native one and change
// the record first. A nonzero result becomes 1, the sign that the boot has finished.
uint8_t BootSequenceTask::OnUpdate() {
  return CallCoreFunction(memory::kBootSequenceUpdateAddress, BootSequenceUpdateGuest, record_) != 0 ? 1 : 0;
}

uint8_t BootSequenceTask::OnEnd() {
  // The handle is 0 if no layout was created, as when the state was moved from 0 to 4 from
  // outside. Clearing it after the release keeps later draws and updates off the old object.
  if (const uint32_t h = logo_handle(); h != 0) {
    title::frontend::ReleaseSceneObject(h);
    set_logo_handle(0);
  }
  title::files::ReleaseBank(7);
  title::files::ReleaseResourceGroup(8);
  title::render::LeaveSharedDeviceMode();
  return 1;
}

// Needs bank 7 loaded, so state 2 calls it after its polls. Region class 0 plays layout 646 from
// marker 632 with cue time A. Other classes play 647 with cue time B, from marker 638 for class 1
// and 640 for the rest, so class 5 starts at 640.
void BootSequenceTask::CreateIntroLayout() {
  title::frontend::SceneObjectDesc desc;
  title::frontend::InitSceneObjectDesc(&desc);
  // The bank number sits above the low 16 bits and the item below: (7 << 16) | 11 is 0x7000B.
  desc.itemId = 0x7000B;
  desc.flags = title::frontend::kSceneHoldAtEnd;
  desc.layoutVideoMode = 13;
  const uint32_t mode = title::live::GetRegionClass();
  int32_t layout = 646;
  if (mode == 0) {
    desc.startMarkerId = 632;
    set_cue_time(memory::CurrentCoreTitleValues().bootCueTimeA);
  } else {
    layout = 647;
    desc.startMarkerId = mode == 1 ? 638 : 640;
    set_cue_time(memory::CurrentCoreTitleValues().bootCueTimeB);
  }
  // OnDraw reads this id back to evaluate the same layout again.
  set_logo_layout_id(layout);
  desc.trackId = static_cast<uint32_t>(layout);
  desc.endMarkerId = 635;
  set_logo_handle(title::frontend::CreateSceneObject(&desc));
}

uint32_t BootSequenceTask::Update() {
  namespace files = title::files;
  uint32_t s = state();
  uint32_t result = 0;
  for (bool go = true; go;) {
    go = false;
    // Stores the new state in both the local and the record. With fall set, the loop runs the next
    // state in this same update; otherwise that state waits for the next one. A first update from
    // state 0 thus passes 1 and ends in 2.
    auto next = [&](uint32_t n, bool fall) {
      s = n;
      set_state(n);
      go = fall;
    };
    switch (s) {
      case 0: next(1, true); break;
      case 1:
        title::frontend::SetUp2DScreenSpace();
        files::RequestResourceGroup(8);
        files::StartBankLoad(7);
        next(2, false);
        break;
      case 2:
        // Zero means loaded. The bank is not polled while the group is still pending, whereas
        // states 8 and 11 poll both of their loads on every update.
        if (files::PollResourceGroup(8) != 0 || files::PollBankLoad(7) != 0) break;
        CreateIntroLayout();
        next(3, true);
        break;
      case 3: next(4, true); break;
      case 4:
        title::frontend::SetUp2DScreenSpace();
        title::frontend::StartFontLoad();
        files::RequestResourceGroup(0);
        title::frontend::StartMessageTextLoad();
        next(5, false);
        break;
      case 5:
        // The font poll has the same sense as the others: true while loading. A load that ends
        // without its file or texts also lets the boot go on.
        if (title::frontend::PollFontLoad() || files::PollResourceGroup(0) != 0 ||
            title::frontend::PollMessageTextLoad() != 0)
          break;
        next(6, true);
        break;
      case 6: next(7, false); break;
      case 7:
        files::StartBankLoad(0);
        files::StartBankLoad(2);
        next(8, false);
        break;
      case 8: {
        const uint32_t a = files::PollBankLoad(0);
        const uint32_t b = files::PollBankLoad(2);
        if (a == 0 && b == 0) next(9, false);
        break;
      }
      case 9: next(10, false); break;
      case 10:
        files::RequestResourceGroup(1);
        files::RequestResourceGroup(3);
        next(11, false);
        break;
      case 11: {
        const uint32_t a = files::PollResourceGroup(1);
        const uint32_t b = files::PollResourceGroup(3);
        if (a == 0 && b == 0) next(12, true);
        break;
      }
      case 12: next(13, true); break;
      case 13:
        title::sound::RequestSoundData(title::sound::SoundDataName());
        next(14, false);
        break;
      case 14:
        if (title::sound::PollSoundDataLoad(title::sound::SoundDataName()) == 0) next(15, false);
        break;
      case 15: next(16, false); break;
      case 16:
        title::board::Machine().ClearBoardFlags();
        title::board::Machine().InitBoardMemory();
        next(17, false);
        break;
      case 17:
        // Nonzero means ready here, the reverse of the load polls. The call is repeated each
        // update until then, and the emulation task is started once, on leaving the state.
        if (title::board::Machine().PrepareBoardRun() != 0) {
          title::board::Machine().StartEmulationTask();
          next(18, false);
        }
        break;
      case 18:
        if (title::board::Machine().IsBoardReady() != 0) {
          title::board::Machine().SuspendOrResumeEmulationTask(1);
          next(19, false);
        }
        break;
      case 19:
        title::display::ResetDisplayListJob();
        next(20, false);
        break;
      case 20:
        if (title::display::PollDisplayListJob() == 0) next(21, false);
        break;
      case 21:
        rex::log::Info(rex::log::kTitle, "boot sequence: every load done, at the title screen");
        next(22, true);
        break;
      case 22: {
        const uint32_t h = logo_handle();
        // With no layout there is nothing to wait for, so the boot finishes at once; otherwise it
        // finishes when the intro has played to its end marker.
        if (h == 0 || title::frontend::IsSceneObjectDone(h) != 0) result = 1;
        break;
      }
      default: break;  // a state above 22 runs no state work
    }
  }
  // A wait that goes on and on is reported (every 600 updates, about 10 s); it is not cut off.
  if (s == waited_state_ && result == 0) {
    if (++waited_updates_ % 600 == 0)
      rex::log::Warning(rex::log::kTitle, "boot sequence still waiting in state {} after {} updates", s,
                        waited_updates_);
  } else {
    waited_state_ = s;
    waited_updates_ = 0;
  }
  // The held-button cue: fires at most once per armed cue time.
  const float cue = cue_time();
  const uint32_t handle = logo_handle();
  // A cue time at or below the threshold means disarmed. A missing layout object leaves the cue
  // armed.
  if (cue > memory::kBootCueThreshold && handle != 0) {
    const float* time = title::frontend::GetSceneObjectTimer(handle);  // null: the logo is gone
    if (time != nullptr && *time > cue) {
      if (title::board::FindSideHoldingButtons(6) >= 0) title::sound::PlayMusicCue(memory::CurrentCoreTitleValues().bootCueName.c_str());
      // Disarms whether or not a button was held, so a press after this moment plays nothing.
      set_cue_time(memory::CurrentCoreTitleValues().bootCueIdleTime);
    }
  }
  return result;
}

void BootSequenceTask::OnDraw() {
  namespace fe = title::frontend;
  const uint32_t handle = logo_handle();
  // Font and message text are loaded once state 5 has passed, so nothing is drawn before state 6.
  if (state() < 6 || handle == 0) return;
  const float* time = fe::GetSceneObjectTimer(handle);
  if (time == nullptr) return;
  fe::AnchorMap parts;
  fe::SceneObjectDesc desc;
  fe::InitSceneObjectDesc(&desc);
  desc.itemId = 0x7000B;
  desc.trackId = static_cast<uint32_t>(logo_layout_id());
  // Evaluating the layout at the live object's own time gives anchor positions that match the
  // frame on screen.
  desc.startTime = *time;
  desc.layoutVideoMode = 13;
  fe::DrawSceneDescriptorOnce(&desc, &parts);
  // Part 658 is the lower right corner of the message box and part 657 the upper left; without
  // both there is no box.
  auto br = parts.find(658);
  if (br == parts.end()) return;
  auto tl = parts.find(657);
  if (tl == parts.end()) return;
  const float x0 = tl->second.position.x, y0 = tl->second.position.y;
  const float x1 = br->second.position.x, y1 = br->second.position.y;
  const float box_w = x1 - x0, box_h = y1 - y0;
  fe::TextStyle style;
  fe::InitTextStyle(style);
  fe::TextElement element;
  fe::InitTextElement(element);
  fe::ApplyTextFont(element, 1);
  fe::SetTextLayoutMode(element, 2);
  const memory::CoreTitleValues& values = memory::CurrentCoreTitleValues();
  fe::SetTextHeight(element, values.bootTextHeight);
  element.spacingX = element.spacingY = values.bootTextOrigin;
  style.element = &element;
  style.drawSlot = 8;
  const char* text = fe::GetMessageText(561);
  if (text == nullptr) return;
  fe::TextExtent extent;
  fe::MeasureTextString(extent, style, text, static_cast<int32_t>(std::strlen(text)), 0.0f);
  // Centres the text vertically: with a factor of 0.5, a box from 50 to 150 and text 24 high, t is
  // 100 and y is 88.
  const float t = std::fma(box_h, values.bootTextCentring, y0);
  const float y = std::fma(-extent.height, values.bootTextCentring, t);
  fe::SetTextPlacement(style, x0, y, box_w, box_h, 13);
  style.textColour[0] = style.textColour[1] = style.textColour[2] = 0;
  style.textColour[3] = OpacityByte(tl->second.alpha);
  // The format receives the message text at its one argument place.
  std::string line = values.bootTextFormat;
  // Replaces the first placeholder only. The finished line is then passed as the argument of "%s",
  // so a percent sign in the message is not taken as a conversion.
  if (const size_t at = line.find(memory::kTitleTextArgument); at != std::string::npos) line.replace(at, memory::kTitleTextArgument.size(), text);
  fe::FormatText(style, fe::kTextWrap, "%s", line.c_str());
}

// These three return 0 while no boot task exists.
uint8_t StartFlowTaskA() { return BootTask() ? base::StartTask(*BootTask(), memory::CurrentCoreTitleValues().bootTaskName.c_str()) : 0; }
uint8_t EndFlowTaskA() { return BootTask() ? base::EndTask(*BootTask()) : 0; }
uint8_t IsFlowTaskAAlive() { return BootTask() ? base::IsTaskAlive(*BootTask()) : 0; }

}  // namespace title::core

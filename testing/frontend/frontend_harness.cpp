/*
 * Drives the front end for a test: set-up builds the services beneath it and records how many heap
 * blocks and which tasks exist, tests feed pads, memory, events and scripted answers, and
 * tear-down compares against those records. Each frame turns the input into task updates and a
 * draw queue, which is copied into plain records before the overlay passes consume the frame.
 * Callbacks that carry no object reach the running test through a file-level pointer, and the
 * scripted leaderboard lives in file-level state as well, so set-up has to reset both and only one
 * harness can be active at a time.
 */
#include "testing/frontend/frontend_harness.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "rex/base/byte_order.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/archive/dds_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/frontend/font_file_builder.h"
#include "testing/frontend/scene_bank_builder.h"
#include "testing/live/live_records.h"
#include "testing/title_values/arcade_values.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/input/board_input.h"
#include "title/board/input/pad_reader.h"
#include "title/core/app/app.h"
#include "title/core/flow/flow.h"
#include "title/memory/heap.h"
#include "title/memory/memory.h"
#include "title/files/resources/bank_registry.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend.h"
#include "title/frontend/menus/online_menu.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/text/font.h"
#include "title/frontend/text/text_constants.h"
#include "title/live/live.h"
#include "title/sound/manager/sound_manager.h"
#include "title/sound/sound.h"
#include "testing/journal/call_journal.h"

namespace test::frontend {

namespace {

namespace tf = title::frontend;

// The ids of the harness's message table: every id in use.
constexpr uint32_t kMessageCount = 5273;

// The characters of a shape item: each quad's top-left texture coordinate names its cell.
std::string DecodeGlyphs(tf::OverlayShapeItem& item, const tf::FontFace* face) {
  // Every glyph takes four vertices, so vertex q * 4 is the first of quad q. Without a usable face
  // the cell can't be worked out, and each glyph then reads as '?', which keeps the text's length
  // right.
  std::string out;
  const uint32_t count = item.vertexCount() / 4;
  for (uint32_t q = 0; q < count; ++q) {
    const tf::ShapeVertex& v = item.begin()[q * 4];
    if (face == nullptr || face->pitchX == 0 || face->pitchY == 0) {
      out.push_back('?');
      continue;
    }
    // This inverts the placing in ApplyHarnessFont: 'A' is 0x41, or 65, and sits at column 1, row
    // 4, so 4 * 16 + 1 gives 65 again.
    const auto column = static_cast<uint32_t>(std::floor(v.u / face->pitchX));
    const auto row = static_cast<uint32_t>(std::floor(v.v / face->pitchY));
    const uint32_t code = row * kHarnessFontColumns + column;
    out.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?');
  }
  return out;
}

// Set by SetUp before the event log subscribes and cleared at the end of TearDown. LogEvent is
// static and finds its test only through this pointer, so it ignores raises while the pointer is
// null.
FrontEndHarness* g_current = nullptr;

// The online menu's Live services: recorded in the stub journal and answered from its scripts
// and the scripted board.
title::live::LeaderboardResults g_board_results;
// When set, it works out g_board_results anew for each read that starts; when empty, a read leaves
// the results that ScriptLeaderboard stored.
std::function<void(uint32_t, uint32_t, int32_t)> g_board_read;

// The call is recorded before the scripted answer is looked at, so a refused read shows in the
// journal too. A refusal leaves the board's results as they were.
bool ScriptedStartRead(uint32_t kind, uint32_t flags, uint32_t rows, int32_t start) {
  test::journal::RecordCall(fmt::format("StartLeaderboardRead {} {} {} {}", kind, flags, rows, start));
  if (test::journal::ResultOf("StartLeaderboardRead", 1) == 0) return false;
  if (g_board_read) g_board_read(flags, rows, start);
  return true;
}
void ScriptedStopRead() { test::journal::RecordCall("StopLeaderboardRead"); }
// While the read isn't ready, the caller's flag is left unwritten. Once ready, the function
// returns true even for a failed read, and only the flag tells the two apart.
bool ScriptedReadReady(uint8_t* succeeded) {
  if (test::journal::ResultOf("IsLeaderboardReady", 1) == 0) return false;
  if (succeeded != nullptr) *succeeded = test::journal::ResultOf("LeaderboardSucceeded", 1) != 0 ? 1 : 0;
  return true;
}
const title::live::LeaderboardResults* ScriptedResults() {
  return test::journal::ResultOf("LeaderboardSucceeded", 1) != 0 ? &g_board_results : nullptr;
}
// A null id is recorded as 0x0 instead of being read through.
void ScriptedGamerCard(const uint64_t* xuid) {
  test::journal::RecordCall(fmt::format("ShowGamerCardTask {:#x}", xuid != nullptr ? *xuid : 0));
}
uint32_t ScriptedSystemUiIdle() { return test::journal::ResultOf("IsSystemUiTaskIdle", 1); }
void ScriptedPresence(int32_t user) { test::journal::RecordCall(fmt::format("UpdatePresenceContexts {}", user)); }
// The entries are matched by position, so their order must follow the members of
// OnlineMenuServices.
constexpr tf::OnlineMenuServices kScriptedOnlineMenu = {
    ScriptedStartRead,  ScriptedStopRead,     ScriptedReadReady, ScriptedResults,
    ScriptedGamerCard,  ScriptedSystemUiIdle, ScriptedPresence,
};

}  // namespace

const tf::OnlineMenuServices& ScriptedOnlineMenuServices() { return kScriptedOnlineMenu; }

// Every channel's raises go into the current harness's event log.
template <uint32_t Channel>
void FrontEndHarness::LogEvent(uint32_t /*context*/, uint32_t parameter) {
  // The handler receives no channel number, so the template parameter supplies it and each channel
  // has its own instance. A raise of channel 15 with parameter 0x500000 is logged as
  // "15:0x500000".
  if (g_current != nullptr) g_current->events_.push_back(fmt::format("{}:{:#x}", Channel, parameter));
}
// The index sequence expands to one subscription per channel, each with the LogEvent instance made
// for that number.
template <size_t... Channels>
void FrontEndHarness::SubscribeEventLog(std::index_sequence<Channels...>) {
  (title::memory::SubscribeEvent(static_cast<uint32_t>(Channels), &LogEvent<static_cast<uint32_t>(Channels)>, 0, 1),
   ...);
}

// The channel gives the cue's name, but whether it is paused comes from the player in the
// recording kit. A channel whose player the kit no longer finds is listed neither as paused nor as
// sounding.
std::vector<std::string> FrontEndHarness::CuesOnChannels(bool paused) {
  std::vector<std::string> out;
  const title::sound::SoundState* s = title::sound::GetSoundState();
  if (s == nullptr || !sound_) return out;
  for (const title::sound::SoundChannel& c : s->channels) {
    if (c.cue.cueName.empty() || c.player == 0) continue;
    const auto* player = sound_->kit().Player(c.player);
    if (player != nullptr && player->paused == paused) out.push_back(fmt::format("{}:{}", c.cue.category, c.cue.cueName));
  }
  return out;
}

// --- the journal view ---------------------------------------------------------------------------

std::vector<std::string> FrameJournal::Texts() const {
  std::vector<std::string> out;
  for (const JournalText& t : texts) out.push_back(t.text);
  return out;
}

// The pointer leads into this journal's own vector. For the harness's journal it holds only until
// the next Frame, which replaces the contents.
const JournalText* FrameJournal::Find(std::string_view text) const {
  for (const JournalText& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

// Only the slot is compared, so texts in the same slot of different layers come back together. The
// pointers have the same short life as the one from Find.
std::vector<const JournalText*> FrameJournal::InSlot(int32_t slot) const {
  std::vector<const JournalText*> out;
  for (const JournalText& t : texts)
    if (t.slot == slot) out.push_back(&t);
  return out;
}

// All texts are printed before all sprites and rectangles, each group in queue order. The rows
// therefore don't show whether a text was queued before or after a sprite.
std::string FrameJournal::Table() const {
  std::string out = fmt::format("{} texts, {} sprites/rectangles\n", texts.size(), quads.size());
  for (const JournalText& t : texts)
    out += fmt::format("  text   {}/{:<2} ({:7.1f},{:7.1f}) rgba {:3} {:3} {:3} {:3} h {:5.1f} face {} \"{}\"\n",
                       t.layer, t.slot, t.x, t.y, t.rgba[0], t.rgba[1], t.rgba[2], t.rgba[3], t.height, t.face,
                       t.text);
  for (const JournalQuad& q : quads)
    out += fmt::format("  {} {}/{:<2} ({:7.1f},{:7.1f}) rgba {:3} {:3} {:3} {:3} {:.1f}x{:.1f} id {:#x}\n",
                       q.kind == JournalQuad::kSprite ? "sprite" : "rect  ", q.layer, q.slot, q.x, q.y, q.rgba[0],
                       q.rgba[1], q.rgba[2], q.rgba[3], q.width, q.height, q.id);
  return out;
}

// --- set-up and tear-down --------------------------------------------------------------------------

void FrontEndHarness::SetUp() {
  SceneTest::SetUp();
  auto backend = std::make_unique<test::hid::ScriptedPadBackend>();
  // The input system takes ownership of the backend on the next line, so this plain pointer is how
  // tests keep reaching it. It has to be set before the Release calls below, which go through Hold
  // to the backend.
  pads_ = backend.get();
  input_ = std::make_unique<rex::hid::InputSystem>(std::move(backend));
  rex::hid::SetCurrentInputSystem(input_.get());
  for (int p = 0; p < 4; ++p) Release(p);  // four pads connected, nothing held
  test::live::ResetLiveState();
  title::live::GetSigninGlobals().active_user = title::live::kNoUser;
  title::board::SetInputTitleValues(&test::title_values::kStandardInputValues);  // presets and menu cues
  title::board::ResetBoardInput();
  title::board::InitArcadeInputState();
  title::board::ClearWorkRam();
  title::base::InitFrameTiming();
  title::memory::InitEventChannels();
  title::memory::SetEventSystemReady();
  title::core::InstallFrontendServices();  // the screens' calls to the flow and the network game
  // The pointer comes before the subscriptions, so no raise can reach LogEvent without a test to
  // log it into.
  g_current = this;
  SubscribeEventLog(std::make_index_sequence<title::memory::kEventChannelCount>{});
  // The sound manager reads its configuration at set-up (any bytes do for the test kit).
  AddFile(test::archive::StandardSoundValues().config_file, {'Z', 'Q', 'R', ' ', 'a', 'c', 'f', '\n'});
  sound_.emplace();
  ApplyHarnessFont();
  InstallMessageTexts();
  LoadWindowScenes();
  tf::StartSceneTask();
  Frame();  // the scene task starts
  // The baselines are taken after one whole frame, so that what the fonts, scenes and scene task
  // hold by then counts as normal. Anything set up later than this line would show up as left
  // behind by the test.
  heaps_at_start_ = HeapBlocksInUse();
  base_tasks_ = ListedTasks();
  // Cues and calls from the set-up itself are dropped, so a test sees only what it caused.
  sounds_.clear();
  test::journal::ClearJournal();
  // These two outlive the fixture object, so a board scripted by the previous test would otherwise
  // answer this one.
  g_board_results = {};
  g_board_read = nullptr;
}

void FrontEndHarness::TearDown() {
  // Every task the test started ends (their OnEnd runs, released scene objects are deleted); the
  // queue of the last frame goes. Then the heaps must hold what they held after the set-up.
  for (title::base::Task* task : ListedTasks())
    if (std::find(base_tasks_.begin(), base_tasks_.end(), task) == base_tasks_.end()) title::base::EndTask(*task);
  // The tasks leave the list during these passes, one tick at a time. The limit of 64 makes a task
  // that never finishes fail the expectation below instead of hanging the run.
  for (int i = 0; i < 64 && ListedTaskCount() > base_tasks_.size(); ++i) {
    title::base::GlobalFrameTiming().ticks_due = 1;
    title::base::RunTasks();
    title::base::RunLateTaskCalls();
  }
  EXPECT_EQ(ListedTaskCount(), base_tasks_.size()) << "tasks still listed at the end of the test";
  tf::ClearDrawQueue();
  // Session event payloads were allocated after the baseline, so they must be freed before the
  // heaps are counted or they would look like blocks a screen left behind.
  for (uint32_t block : guest_blocks_) title::memory::OperatorDelete(block);
  guest_blocks_.clear();
  if (check_heaps_) {
    EXPECT_EQ(HeapBlocksInUse(), heaps_at_start_) << "guest blocks left behind by the test's screens";
  }
  // The scene task was running when the baseline was taken, so it may stop only after the heap
  // comparison. From here on, the task list is expected to become empty.
  tf::StopSceneTask();
  for (int i = 0; i < 8 && ListedTaskCount() > 0; ++i) title::base::RunTasks();
  EXPECT_EQ(ListedTaskCount(), 0u);
  messages_.Remove();
  tf::DestroyFontState();
  sound_.reset();
  rex::hid::SetCurrentInputSystem(nullptr);
  title::board::SetInputTitleValues(nullptr);
  title::board::ResetBoardInput();
  title::board::ClearWorkRam();
  test::live::ResetLiveState();
  title::memory::ShutdownEventChannels();
  tf::SetFrontendUpperServices(nullptr);
  g_current = nullptr;
  SceneTest::TearDown();
}

// Writes one archive per scene bank, then the definitions that name them, and only then builds the
// registry and loads the banks. The archive names come from the same layouts as the definitions,
// which keeps the two in step.
void FrontEndHarness::LoadWindowScenes() {
  // Bank 0 holds the front-end scene set; bank 5 is listed too (ServeGroupSixAndBankFive writes
  // its archive), so the registry is built once.
  test::frontend_widgets::FrontEndScenes scene_set;
  scene_set.extraParts.assign(kHarnessScreenParts.begin(), kHarnessScreenParts.end());
  scene_set.extraParts.insert(scene_set.extraParts.end(), kHarnessRankingParts.begin(), kHarnessRankingParts.end());
  scene_set.omittedParts = omitted_parts_;
  scene_set.phaseFrames = kHarnessWindowPhaseFrames;
  for (const HarnessNameLayout& l : kHarnessNameLayouts) {
    const test::frontend_widgets::FrontEndPart* first = l.parts.data();
    // Only partCount entries are taken, because the array has a fixed size of two. Track 708 has a
    // count of 1, so its empty second entry doesn't become a part.
    scene_set.itemSixLayouts.push_back({l.track, {first, first + l.partCount}});
  }
  const std::vector<SceneBankFile> scenes = test::frontend_widgets::BuildFrontEndSceneSet(scene_set);
  std::vector<test::archive::BankLayout> layouts;
  for (const SceneBankFile& b : scenes) {
    test::archive::BankLayout l;
    l.id = b.id;
    l.name = "scene" + std::to_string(b.id);
    l.fileName = l.name + ".farc";
    for (uint32_t item : b.items) l.items.push_back({item, "item" + std::to_string(item)});
    AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + l.fileName, test::archive::BuildBankArchive(b.bank));
    layouts.push_back(std::move(l));
  }
  test::archive::BankLayout five;
  five.id = 5;
  five.name = "bank5";
  five.fileName = "bank5.farc";
  five.items.push_back({1, "item1"});
  layouts.push_back(five);
  AddFile(test::archive::StandardDataFileNames().bankDefinitions, test::archive::BuildBankDefinitionsFile(layouts));
  title::files::BuildBankRegistry();
  for (const SceneBankFile& b : scenes) {
    title::files::StartBankLoad(b.id);
    // Counts the file pumps for this bank, with a fresh limit for each. If the load never
    // completes, the loop ends with pumps at 1001 and the assertion reports it.
    int pumps = 0;
    while (title::files::PollBankLoad(b.id) != 0 && pumps++ < 1000) title::files::PumpFiles();
    ASSERT_LT(pumps, 1000) << "the window scenes did not load";
  }
  test::frontend_widgets::UseWindowKinds(test::frontend_widgets::FrontEndWindowKinds());
}

// Builds a font file and passes it through the front end's own reader, so the builder's layout and
// the reader must agree before any test can run. Each face gets 95 glyphs, codes 0x20 to 0x7E.
void FrontEndHarness::ApplyHarnessFont() {
  // Faces 1 and 2: every printable ASCII code at (c % 16, c / 16), fixed advance of a cell.
  FontFileBuilder builder;
  for (uint32_t face = 1; face <= 2; ++face) {
    FontBlockSpec block;
    block.faceId = face;
    block.columns = kHarnessFontColumns;
    // Taking the advance from the built-in cell width makes every glyph of the face equally wide,
    // so text positions can be worked out from the character count.
    const uint8_t advance = tf::kBuiltinFaces[face].cellWidth;
    for (uint16_t c = 0x20; c < 0x7F; ++c)
      block.glyphs.push_back({c, 0, static_cast<uint8_t>(c % kHarnessFontColumns),
                              static_cast<uint8_t>(c / kHarnessFontColumns), 0, advance});
    builder.Add(std::move(block));
  }
  const std::vector<uint8_t> file = builder.Build();
  ASSERT_TRUE(tf::ApplyFontFile(tf::GetFontState(), rex::ByteView(file.data(), file.size())).has_value());
  tf::ApplyDefaultTextFont();
}

// The loop compares the id before lowering it, so an unsigned counter covers 5272 down to and
// including 0.
void FrontEndHarness::InstallMessageTexts() {
  // From the last id down, so that ids 0 to 30 give their texts to their other-button forms.
  for (uint32_t id = kMessageCount; id-- > 0;) messages_.Put(id, fmt::format("<{}>", id));
  messages_.Install();
}

void FrontEndHarness::SetMessageText(uint32_t id, std::string text) { messages_.Set(id, std::move(text)); }

// --- the frame ----------------------------------------------------------------------------------

void FrontEndHarness::Frame(int32_t ticks) {
  // Input is read before the tasks run, so a button set between frames acts in the very next one.
  // Files are pumped before the tasks too, so a read completed here can be noticed in the same
  // frame.
  title::board::RunInputStage();
  title::files::PumpFiles();
  title::base::GlobalFrameTiming().ticks_due = ticks;
  title::base::RunTasks();
  // The cues are copied after the tasks have queued them and before the sound update gets to work
  // on the queue.
  for (const std::string& cue : test::sound::ScopedSoundManager::Pending()) sounds_.push_back(cue);
  title::sound::UpdateSound();
  // Clearing just before the draw means the journal holds this frame's items alone.
  tf::ClearDrawQueue();
  title::base::DrawTasks();
  CaptureJournal();
  tf::DrawOverlayPass(0);
  tf::DrawOverlayPass(1);
  title::base::RunLateTaskCalls();
  // Releases after taps are applied last, once the input stage has read the press. The next
  // frame's input stage then reads the pad as released, so a tap lasts one frame.
  for (int p = 0; p < 4; ++p) {
    if (!after_tap_[static_cast<size_t>(p)]) continue;
    pads_->SetPad(p, *after_tap_[static_cast<size_t>(p)]);
    after_tap_[static_cast<size_t>(p)].reset();
  }
}

// Turns the draw queue into records that stay readable after the queue is cleared. An item that is
// neither a shape, a sprite nor a rectangle is left out, and without a queue the journal is empty.
void FrontEndHarness::CaptureJournal() {
  journal_ = {};
  const tf::DrawQueue* queue = tf::GetDrawQueue();
  if (queue == nullptr) return;
  for (size_t list = 0; list < queue->lists.size(); ++list) {
    // The lists are numbered through all layers, 32 slots to each: list 37 is layer 1, slot 5.
    const auto layer = static_cast<int32_t>(list / 32);
    const auto slot = static_cast<int32_t>(list % 32);
    for (tf::OverlayItem* item : queue->lists[list]) {
      if (auto* shape = dynamic_cast<tf::OverlayShapeItem*>(item)) {
        JournalText t;
        t.layer = layer;
        t.slot = slot;
        t.blendMode = shape->blendMode;
        t.x = shape->position.x;
        t.y = shape->position.y;
        // A shape without vertices still gives an entry, with empty text, zero size and zero
        // colour.
        if (shape->vertexCount() > 0) {
          const tf::ShapeVertex& first = shape->begin()[0];
          std::copy(first.colour, first.colour + 4, t.rgba);
          // Within a quad, vertex 2 differs from the first in height and vertex 1 in width. The
          // shape's scale is applied to get the size on screen.
          t.height = (shape->begin()[2].y - first.y) * shape->scale.y;
          t.width = (shape->begin()[1].x - first.x) * shape->scale.x;
        }
        // The face by its cell height (the three faces' heights differ); its texture id names it.
        const tf::FontFace* face = nullptr;
        // This value stays when no face matches, and the text then decodes to question marks.
        t.face = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < 3; ++i) {
          const tf::FontFace& f = tf::GetFontState().faces[i];
          // The height is compared before scaling, so enlarged or shrunk text still finds its
          // face. The comparison is exact and the first match wins, so it relies on the faces
          // having different cell heights.
          if (shape->vertexCount() > 0 && f.cellHeight != 0 &&
              shape->begin()[2].y - shape->begin()[0].y == static_cast<float>(f.cellHeight)) {
            face = &f;
            t.face = f.textureResourceId;
            break;
          }
        }
        t.text = DecodeGlyphs(*shape, face);
        journal_.texts.push_back(std::move(t));
      } else if (auto* sprite = dynamic_cast<tf::OverlaySpriteItem*>(item)) {
        JournalQuad q;
        q.kind = JournalQuad::kSprite;
        q.layer = layer;
        q.slot = slot;
        q.id = sprite->resourceId;
        q.x = sprite->translation.x;
        q.y = sprite->translation.y;
        std::copy(sprite->colour, sprite->colour + 4, q.rgba);
        journal_.quads.push_back(q);
      } else if (auto* rect = dynamic_cast<tf::OverlayRectItem*>(item)) {
        JournalQuad q;
        q.kind = JournalQuad::kRect;
        q.layer = layer;
        q.slot = slot;
        q.x = rect->x;
        q.y = rect->y;
        q.width = rect->width;
        q.height = rect->height;
        std::copy(rect->colour, rect->colour + 4, q.rgba);
        journal_.quads.push_back(q);
      }
    }
  }
}

// --- pads ---------------------------------------------------------------------------------------

void FrontEndHarness::Hold(int pad, uint16_t buttons) {
  // Setting a pad directly also cancels a release still waiting from Tap; otherwise the end of the
  // next frame would let go of the buttons just held.
  rex::hid::XInputGamepad g;
  g.buttons = buttons;
  pads_->SetPad(pad, g);
  after_tap_[static_cast<size_t>(pad)].reset();
}

void FrontEndHarness::Tap(int pad, uint16_t buttons) {
  // A tap starts from a released pad: one still read as holding buttons (a tap one frame ago,
  // whose release is not read yet) is read released once, so the next frame sees a new press.
  if (title::board::BoardPadReader().pads[static_cast<size_t>(pad)].held != 0 || after_tap_[static_cast<size_t>(pad)]) {
    pads_->SetPad(pad, rex::hid::XInputGamepad{});
    title::board::ReadAllPads(&title::board::BoardPadReader());
  }
  rex::hid::XInputGamepad g;
  g.buttons = buttons;
  pads_->SetPad(pad, g);
  // The release waits here until the end of the next Frame, after that frame has read the press.
  after_tap_[static_cast<size_t>(pad)] = rex::hid::XInputGamepad{};
}

void FrontEndHarness::Unplug(int pad) {
  pads_->Disconnect(pad);
  // A release still waiting would set the pad's state again at the end of the next frame, undoing
  // the disconnection.
  after_tap_[static_cast<size_t>(pad)].reset();
}

void FrontEndHarness::SetPlayMode(int32_t mode) {
  if (mode == title::board::kPlayModeNone) {
    title::board::ResetPlayMode();
    return;
  }
  title::board::BeginPlayMode(mode, title::board::PlayModeRecord{});
}

void FrontEndHarness::SetButtonSwap(uint8_t swap) { title::live::GetOnlineState().button_swap = swap; }

void FrontEndHarness::SetSidePad(uint32_t side, int32_t pad) { title::board::BoardSideRecord(side).pad = pad; }

// --- work RAM and events ----------------------------------------------------------------------------

void FrontEndHarness::PokeWorkRam8(uint32_t address, uint8_t value) {
  // The accessors take an offset into the work RAM, not an emulated address: with the start at
  // 0x500000, address 0x500065 becomes offset 0x65. An address below the start would wrap to a
  // huge offset, so callers must stay within the range.
  title::board::GetWorkRamBase().SetU8(address - title::board::kWorkRamStart, value);
}

void FrontEndHarness::PokeWorkRam32(uint32_t address, uint32_t value) {
  title::board::GetWorkRamBase().SetLe32(address - title::board::kWorkRamStart, value);
}

uint8_t FrontEndHarness::PeekWorkRam8(uint32_t address) {
  return title::board::GetWorkRamBase().U8(address - title::board::kWorkRamStart);
}

void FrontEndHarness::RaiseMatchResult(uint8_t winner) {
  // The winner has to be in memory before the event is raised, because the event passes only the
  // RAM's address and its handlers read the byte from there.
  PokeWorkRam8(0x500065, winner);
  title::memory::RaiseEvent(15, title::board::kWorkRamStart);
}

void FrontEndHarness::RaiseSessionEvent(uint32_t channel, const std::vector<uint8_t>& payload) {
  // Even an empty payload gets a block of 4 bytes, so the event carries a real address. Only the
  // payload's own bytes are written; the rest of a short block isn't filled in.
  const auto size = static_cast<uint32_t>(std::max<size_t>(payload.size(), 4));
  const uint32_t block = title::memory::OperatorNew(size);
  ASSERT_NE(block, 0u);
  std::copy(payload.begin(), payload.end(), title::memory::HostPointer(block));
  // The block is kept until tear-down, since a handler may hold on to the address after the raise
  // returns.
  guest_blocks_.push_back(block);
  title::memory::RaiseEvent(channel, block);
}

// --- files ----------------------------------------------------------------------------------------------

void FrontEndHarness::ServeGroupSixAndBankFive(uint32_t pending_polls, bool fail) {
  // The file name is used both in the definition and in the archive's path, so the group can be
  // found through its definition.
  test::archive::DefinitionLayout d;
  d.id = 6;
  d.name = "g6";
  d.fileName = "g6.farc";
  d.records.push_back({1, "f1"});
  d.images.push_back({0x10000u | 1, "i1"});
  test::archive::ArchiveBuilder images(false);
  images.AddStored("i1.dds", test::archive::DdsBuilder(8, 8).Build());
  AddFile(test::archive::StandardDataFileNames().definitions, test::archive::BuildDefinitionsFile({d}));
  AddFile(std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + d.fileName,
          test::archive::BuildGroupArchive(
              test::archive::BuildRecordFile({test::archive::GroupRecordBytes(0, 0.0f, 0.0f, 8.0f, 8.0f)}),
              images.Build()));
  SceneBankBuilder bank;
  SceneItemSpec item;
  item.end = 3;
  bank.AddItem(item);
  // The name must match the one LoadWindowScenes gave bank 5 in the definitions, because the
  // registry is already built.
  AddFile(std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "bank5.farc", test::archive::BuildBankArchive(bank.Build()));
  if (fail) {
    // The device paths the file layer opens: the root, then the name with its separator.
    for (std::string path : {std::string(test::archive::StandardDataFileNames().groupFolderPrefix) + d.fileName,
                             std::string(test::archive::StandardDataFileNames().bankFolderPrefix) + "bank5.farc"}) {
      // The failing opens are matched by the full device path, so the folder separators are
      // converted and the root put in front.
      std::replace(path.begin(), path.end(), '/', '\\');
      files_.failing_opens.insert(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + path);
    }
  }
  title::render::InstallResourceTextureServices();
  title::render::CreateTextureManager();
  title::files::InitResourceTables();
  files_.default_script.pending_polls = pending_polls;  // the definitions are read by now
}

// --- Live and the stand-ins ----------------------------------------------------------------------------

void FrontEndHarness::SetActiveUser(int32_t user, bool online) {
  auto& g = title::live::GetSigninGlobals();
  // Any number outside 0 to 3 only clears the active user; the sign-in masks and the connection
  // state keep their values.
  if (user < 0 || user > 3) {
    g.active_user = title::live::kNoUser;
    return;
  }
  g.active_user = user;
  // Each user has one bit in both masks: user 2 is bit value 4. Going offline clears the live bit
  // but leaves the user signed in, and other users' bits aren't touched.
  const uint32_t bit = 1u << static_cast<uint32_t>(user);
  g.state.signed_in_mask |= bit;
  if (online) {
    g.state.live_mask |= bit;
  } else {
    g.state.live_mask &= ~bit;
  }
  title::live::GetOnlineState().live_connection = online ? 1 : 0;
}

void FrontEndHarness::SetSystemUiVisible(bool visible) {
  title::live::GetSigninGlobals().state.system_ui_busy = visible ? 1 : 0;
}

void FrontEndHarness::ScriptLeaderboard(const title::live::LeaderboardResults& results) {
  g_board_results = results;
  // Without this, a board set earlier by ScriptBoard would overwrite the given results at the next
  // read.
  g_board_read = nullptr;
}

// Rank 7 gives id 0x1007, tag "P7" and rating 99993, so ratings fall as ranks rise. The tag is cut
// to leave the array's last byte for the terminator, and the signed cast keeps the rating of ranks
// beyond 100000 from wrapping.
title::live::LeaderboardEntry FrontEndHarness::BoardEntry(uint32_t rank) {
  title::live::LeaderboardEntry e;
  e.rank = rank;
  e.xuid = 0x1000u + rank;
  const std::string tag = fmt::format("P{}", rank);
  std::copy_n(tag.begin(), std::min<size_t>(tag.size(), sizeof(e.gamertag) - 1), e.gamertag);
  e.rating = 100000 - static_cast<int64_t>(rank);
  return e;
}

void FrontEndHarness::ScriptBoard(uint32_t total, uint32_t user_rank, std::vector<uint32_t> friend_ranks,
                                  uint32_t before) {
  // Everything is captured by value, because the function is stored and runs at later reads, long
  // after the arguments are gone.
  g_board_read = [=](uint32_t flags, uint32_t rows, int32_t start) {
    title::live::LeaderboardResults r;
    r.total_rows = total;
    std::vector<uint32_t> ranks;
    if ((flags & 2u) != 0) {
      // Friends are returned as listed, limited neither by the requested rows nor by the board's
      // total.
      ranks = friend_ranks;
    } else {
      uint32_t first = 0;
      if (start >= 1) {
        first = static_cast<uint32_t>(start);
      } else if (user_rank != 0) {
        // With the user at rank 50 and 9 rows before, the list starts at 41, and 20 rows reach to
        // 60; a total of 45 would end it at 45. A user at rank 5 starts the list at 1. Without a
        // start rank or a user rank, first stays 0 and no rows are given.
        first = user_rank > before ? user_rank - before : 1;
      }
      for (uint32_t k = first; first != 0 && k <= total && k - first < rows; ++k) ranks.push_back(k);
    }
    for (size_t i = 0; i < ranks.size() && i < title::live::kLeaderboardEntries; ++i) {
      r.entries[i] = BoardEntry(ranks[i]);
      // The user's row is an index into the entries, not a rank. It keeps its default when the
      // user isn't among the rows returned.
      if (ranks[i] == user_rank) r.user_row = static_cast<int16_t>(i);
    }
    r.row_count = static_cast<uint16_t>(std::min<size_t>(ranks.size(), title::live::kLeaderboardEntries));
    g_board_results = r;
  };
}

void FrontEndHarness::Script(std::string_view key, uint32_t value) { test::journal::SetResult(key, value); }

void FrontEndHarness::ScriptSequence(std::string_view key, std::vector<uint32_t> values) {
  test::journal::QueueResults(key, std::move(values));
}

std::vector<std::string> FrontEndHarness::Calls() { return test::journal::Journal(); }

std::vector<std::string> FrontEndHarness::CallsOf(std::initializer_list<std::string_view> prefixes) {
  return test::journal::JournalOf(prefixes);
}

// --- tasks and heaps ---------------------------------------------------------------------------------------

std::vector<title::base::Task*> FrontEndHarness::ListedTasks() {
  // The list is a ring closed by the sentinel, so the walk ends on coming back to it. Callers get
  // a copy, which lets TearDown end tasks without walking a list that changes under it.
  std::vector<title::base::Task*> out;
  const title::base::TaskManager* m = title::base::TaskManagerInstance();
  if (m == nullptr || m->sentinel == nullptr) return out;
  for (const title::base::TaskListNode* n = m->sentinel->next; n != m->sentinel; n = n->next) out.push_back(n->task);
  return out;
}

uint32_t FrontEndHarness::ListedTaskCount() {
  const title::base::TaskManager* m = title::base::TaskManagerInstance();
  return m != nullptr ? m->count : 0;
}

std::array<uint32_t, 4> FrontEndHarness::HeapBlocksInUse() {
  std::array<uint32_t, 4> out{};
  for (uint32_t i = 0; i < 4; ++i) {
    // Entry i stands for heap 2 * i, so the last entry, 3, is heap 6. A heap that doesn't exist
    // counts as 0.
    const title::memory::Heap* heap = title::memory::GetHeap(i * 2);
    if (heap == nullptr) continue;
    title::memory::HeapWalk walk;
    // The invariant check also walks the heap and fills in the counts, so each reading of the
    // totals checks the heap's structure too.
    heap->CheckInvariants(&walk);
    out[i] = walk.in_use_count;
  }
  return out;
}

}  // namespace test::frontend

#include "testing/frontend/frontend_harness.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "rex/base/byte_order.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/dds_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/frontend/font_file_builder.h"
#include "testing/frontend/scene_bank_builder.h"
#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/input/board_input.h"
#include "title/core/app/app.h"
#include "title/core/memory/heap.h"
#include "title/core/memory/memory.h"
#include "title/files/resources/bank_registry.h"
#include "title/files/resources/resources.h"
#include "title/frontend/frontend.h"
#include "title/frontend/overlay/overlay.h"
#include "title/frontend/text/font.h"
#include "title/frontend/text/text_constants.h"
#include "title/live/live.h"
#include "title/sound/manager/sound_manager.h"
#include "title/sound/sound.h"
#include "title/stubs/stub_journal.h"

namespace test::frontend {

namespace {

namespace tf = title::frontend;

// Ids whose message text is null: the table's end (5273) and a little past it.
constexpr uint32_t kMessageCount = 5273;
constexpr uint32_t kNullIdsPastEnd = 64;

// The characters of a shape item: each quad's top-left texture coordinate names its cell.
std::string DecodeGlyphs(tf::OverlayShapeItem& item, const tf::FontFace* face) {
  std::string out;
  const uint32_t count = item.vertexCount() / 4;
  for (uint32_t q = 0; q < count; ++q) {
    const tf::ShapeVertex& v = item.begin()[q * 4];
    if (face == nullptr || face->pitchX == 0 || face->pitchY == 0) {
      out.push_back('?');
      continue;
    }
    const auto column = static_cast<uint32_t>(std::floor(v.u / face->pitchX));
    const auto row = static_cast<uint32_t>(std::floor(v.v / face->pitchY));
    const uint32_t code = row * kHarnessFontColumns + column;
    out.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '?');
  }
  return out;
}

}  // namespace

// --- the journal view ---------------------------------------------------------------------------

std::vector<std::string> FrameJournal::Texts() const {
  std::vector<std::string> out;
  for (const JournalText& t : texts) out.push_back(t.text);
  return out;
}

const JournalText* FrameJournal::Find(std::string_view text) const {
  for (const JournalText& t : texts)
    if (t.text == text) return &t;
  return nullptr;
}

std::vector<const JournalText*> FrameJournal::InSlot(int32_t slot) const {
  std::vector<const JournalText*> out;
  for (const JournalText& t : texts)
    if (t.slot == slot) out.push_back(&t);
  return out;
}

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
  pads_ = backend.get();
  input_ = std::make_unique<rex::hid::InputSystem>(std::move(backend));
  rex::hid::SetCurrentInputSystem(input_.get());
  for (int p = 0; p < 4; ++p) Release(p);  // four pads connected, nothing held
  title::live::ResetLiveStateForTest();
  title::live::GetSigninGlobals().active_user = title::live::kNoUser;
  title::board::ResetBoardInputForTest();
  title::board::InitArcadeInputState();
  title::board::ClearWorkRam();
  title::core::InitFrameTiming();
  // The sound manager reads its configuration at set-up (any bytes do for the test kit).
  AddFile(title::sound::CurrentSoundValues().config_file, {'Z', 'Q', 'R', ' ', 'a', 'c', 'f', '\n'});
  sound_.emplace();
  ApplyHarnessFont();
  InstallMessageTexts();
  heaps_at_start_ = HeapBlocksInUse();
  tf::StartSceneTask();
  Frame();  // the scene task starts
  sounds_.clear();
  title::stubs::ClearJournal();
}

void FrontEndHarness::TearDown() {
  // Every task ends (their OnEnd runs), the queue of the last frame goes.
  title::core::EndAllTasks();
  for (int i = 0; i < 64 && ListedTaskCount() > 0; ++i) {
    title::core::GlobalFrameTiming().ticks_due = 1;
    title::core::RunTasks();
  }
  EXPECT_EQ(ListedTaskCount(), 0u) << "tasks still listed at the end of the test";
  tf::ClearDrawQueue();
  tf::StopSceneTask();
  for (uint32_t block : guest_blocks_) title::core::OperatorDelete(block);
  guest_blocks_.clear();
  if (check_heaps_) {
    EXPECT_EQ(HeapBlocksInUse(), heaps_at_start_) << "guest blocks left behind by the test's screens";
  }
  tf::ResetMessageTextsForTest();
  tf::DestroyFontState();
  sound_.reset();
  rex::hid::SetCurrentInputSystem(nullptr);
  title::board::ResetBoardInputForTest();
  title::board::ClearWorkRam();
  title::live::ResetLiveStateForTest();
  SceneTest::TearDown();
}

void FrontEndHarness::ApplyHarnessFont() {
  // Faces 1 and 2: every printable ASCII code at (c % 16, c / 16), fixed advance of a cell.
  FontFileBuilder builder;
  for (uint32_t face = 1; face <= 2; ++face) {
    FontBlockSpec block;
    block.faceId = face;
    block.columns = kHarnessFontColumns;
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

void FrontEndHarness::InstallMessageTexts() {
  message_storage_.clear();
  message_storage_.reserve(kMessageCount);
  for (uint32_t id = 0; id < kMessageCount; ++id) message_storage_.push_back(fmt::format("<{}>", id));
  for (uint32_t id = 0; id < kMessageCount; ++id) tf::SetMessageTextForTest(id, message_storage_[id].c_str());
  for (uint32_t id = kMessageCount; id < kMessageCount + kNullIdsPastEnd; ++id) tf::SetMessageTextForTest(id, nullptr);
  for (uint32_t id = 0xFFFFFFFFu - kNullIdsPastEnd; id != 0; ++id) tf::SetMessageTextForTest(id, nullptr);
}

void FrontEndHarness::SetMessageText(uint32_t id, const char* text) {
  if (text == nullptr) {
    tf::SetMessageTextForTest(id, nullptr);
    return;
  }
  overrides_.push_back(std::make_unique<std::string>(text));
  tf::SetMessageTextForTest(id, overrides_.back()->c_str());
}

// --- the frame ----------------------------------------------------------------------------------

void FrontEndHarness::Frame(int32_t ticks) {
  title::board::RunInputStage();
  title::files::PumpFiles();
  title::core::GlobalFrameTiming().ticks_due = ticks;
  title::core::RunTasks();
  for (const std::string& cue : test::sound::ScopedSoundManager::Pending()) sounds_.push_back(cue);
  title::sound::UpdateSound();
  tf::ClearDrawQueue();
  title::core::DrawTasks();
  CaptureJournal();
  tf::DrawOverlayPass(0);
  tf::DrawOverlayPass(1);
  title::core::RunLateTaskCalls();
  for (int p = 0; p < 4; ++p) {
    if (!after_tap_[static_cast<size_t>(p)]) continue;
    pads_->SetPad(p, *after_tap_[static_cast<size_t>(p)]);
    after_tap_[static_cast<size_t>(p)].reset();
  }
}

void FrontEndHarness::CaptureJournal() {
  journal_ = {};
  const tf::DrawQueue* queue = tf::GetDrawQueue();
  if (queue == nullptr) return;
  for (size_t list = 0; list < queue->lists.size(); ++list) {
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
        if (shape->vertexCount() > 0) {
          const tf::ShapeVertex& first = shape->begin()[0];
          std::copy(first.colour, first.colour + 4, t.rgba);
          t.height = (shape->begin()[2].y - first.y) * shape->scale.y;
        }
        // The face by its cell height (the three faces' heights differ); its texture id names it.
        const tf::FontFace* face = nullptr;
        t.face = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < 3; ++i) {
          const tf::FontFace& f = tf::GetFontState().faces[i];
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
  rex::hid::XInputGamepad g;
  g.buttons = buttons;
  pads_->SetPad(pad, g);
  after_tap_[static_cast<size_t>(pad)].reset();
}

void FrontEndHarness::Tap(int pad, uint16_t buttons) {
  rex::hid::XInputGamepad g;
  g.buttons = buttons;
  pads_->SetPad(pad, g);
  after_tap_[static_cast<size_t>(pad)] = rex::hid::XInputGamepad{};
}

void FrontEndHarness::Unplug(int pad) {
  pads_->Disconnect(pad);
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
  title::board::GetWorkRamBase().SetU8(address - title::board::kWorkRamStart, value);
}

void FrontEndHarness::PokeWorkRam32(uint32_t address, uint32_t value) {
  title::board::GetWorkRamBase().SetLe32(address - title::board::kWorkRamStart, value);
}

uint8_t FrontEndHarness::PeekWorkRam8(uint32_t address) {
  return title::board::GetWorkRamBase().U8(address - title::board::kWorkRamStart);
}

void FrontEndHarness::RaiseMatchResult(uint8_t winner) {
  PokeWorkRam8(0x500065, winner);
  title::core::RaiseEvent(15, title::board::kWorkRamStart);
}

void FrontEndHarness::RaiseSessionEvent(uint32_t channel, const std::vector<uint8_t>& payload) {
  const auto size = static_cast<uint32_t>(std::max<size_t>(payload.size(), 4));
  const uint32_t block = title::core::OperatorNew(size);
  ASSERT_NE(block, 0u);
  std::copy(payload.begin(), payload.end(), title::core::HostPointer(block));
  guest_blocks_.push_back(block);
  title::core::RaiseEvent(channel, block);
}

// --- files ----------------------------------------------------------------------------------------------

void FrontEndHarness::ServeGroupSixAndBankFive(uint32_t pending_polls, bool fail) {
  test::archive::DefinitionLayout d;
  d.id = 6;
  d.name = "g6";
  d.fileName = "g6.farc";
  d.records.push_back({1, "f1"});
  d.images.push_back({0x10000u | 1, "i1"});
  test::archive::ArchiveBuilder images(false);
  images.AddStored("i1.dds", test::archive::DdsBuilder(8, 8).Build());
  AddFile(title::files::kDefinitionsFileName, test::archive::BuildDefinitionsFile({d}));
  AddFile(std::string(title::files::kGroupFolderPrefix) + d.fileName,
          test::archive::BuildGroupArchive(
              test::archive::BuildRecordFile({test::archive::GroupRecordBytes(0, 0.0f, 0.0f, 8.0f, 8.0f)}),
              images.Build()));
  SceneBankBuilder bank;
  SceneItemSpec item;
  item.end = 3;
  bank.AddItem(item);
  test::archive::BankLayout b;
  b.id = 5;
  b.name = "bank5";
  b.fileName = "bank5.farc";
  b.items.push_back({1, "item1"});
  AddFile(std::string(title::files::kBankFolderPrefix) + b.fileName, test::archive::BuildBankArchive(bank.Build()));
  AddFile(title::files::kBankDefinitionsFileName, test::archive::BuildBankDefinitionsFile({b}));
  if (fail) {
    // The device paths the file layer opens: the root, then the name with its separator.
    for (std::string path : {std::string(title::files::kGroupFolderPrefix) + d.fileName,
                             std::string(title::files::kBankFolderPrefix) + b.fileName}) {
      std::replace(path.begin(), path.end(), '/', '\\');
      files_.failing_opens.insert(std::string(title::files::kMainFileRoot) + title::files::kFileRootSeparator + path);
    }
  }
  title::render::CreateTextureManager();
  title::files::InitResourceTables();
  title::files::BuildBankRegistry();
  files_.default_script.pending_polls = pending_polls;  // the definitions are read by now
}

// --- Live and the stand-ins ----------------------------------------------------------------------------

void FrontEndHarness::SetActiveUser(int32_t user, bool online) {
  auto& g = title::live::GetSigninGlobals();
  if (user < 0 || user > 3) {
    g.active_user = title::live::kNoUser;
    return;
  }
  g.active_user = user;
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

void FrontEndHarness::Script(std::string_view key, uint32_t value) { title::stubs::SetResult(key, value); }

void FrontEndHarness::ScriptSequence(std::string_view key, std::vector<uint32_t> values) {
  title::stubs::QueueResults(key, std::move(values));
}

std::vector<std::string> FrontEndHarness::Calls() { return title::stubs::Journal(); }

std::vector<std::string> FrontEndHarness::CallsOf(std::initializer_list<std::string_view> prefixes) {
  return title::stubs::JournalOf(prefixes);
}

// --- tasks and heaps ---------------------------------------------------------------------------------------

uint32_t FrontEndHarness::ListedTaskCount() {
  const title::core::TaskManager* m = title::core::TaskManagerInstance();
  return m != nullptr ? m->count : 0;
}

std::array<uint32_t, 4> FrontEndHarness::HeapBlocksInUse() {
  std::array<uint32_t, 4> out{};
  for (uint32_t i = 0; i < 4; ++i) {
    const title::core::Heap* heap = title::core::GetHeap(i * 2);
    if (heap == nullptr) continue;
    title::core::HeapWalk walk;
    heap->CheckInvariants(&walk);
    out[i] = walk.in_use_count;
  }
  return out;
}

}  // namespace test::frontend

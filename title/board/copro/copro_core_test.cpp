// Reception, rings, flush, reset, accessors and the list walk, with recording handlers in a
// table of the test's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/copro/copro_harness.h"
#include "testing/copro/copro_numbers.h"
#include "title/board/copro/copro.h"

namespace title::board {
namespace {

using test::copro::CoproHarness;
using test::copro::F;

// What the recording handlers saw and what they push.
struct Recording {
  std::vector<uint32_t> popped;  // every word popped, in order
  uint32_t pops = 0;             // how many words the handler pops
  uint32_t pushes = 0;           // how many results it pushes (0x100 + i)
  int runs = 0;
};
// Handlers receive only the coprocessor state, so their orders and their findings pass through
// this global. SetUp empties it for each test; tests that loop over cases empty it again per case.
Recording g_rec;

// Pops first, then pushes. The number of pops comes from the test and not from the queue, so a
// test can make it pop more words than were sent.
void RecordingHandler(CoproState& c) {
  ++g_rec.runs;
  for (uint32_t i = 0; i < g_rec.pops; ++i) g_rec.popped.push_back(PopCoproInt(c));
  for (uint32_t i = 0; i < g_rec.pushes; ++i) PushCoproInt(c, 0x100 + i);
}

// Pops everything the reception queued.
void DrainingHandler(CoproState& c) {
  // The loop below relies on each pop lowering parameterCount, so it suits the group command,
  // whose stream length is not fixed by its descriptor.
  ++g_rec.runs;
  while (c.parameterCount > 0) g_rec.popped.push_back(PopCoproInt(c));
}

// Gives each test an empty command table of its own: a number that was not passed to Define has a
// null handler and falls to the default one.
class CoproCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec = {};
    table_ = {};
    // The state holds the address of the table, so later Define calls take effect without setting
    // it again.
    h_.state().commandTable = &table_;
  }
  void Define(uint32_t number, CoproHandler handler, int32_t count) { table_[number] = {handler, count}; }

  CoproHarness h_;
  CoproCommandTable table_{};
};

TEST_F(CoproCoreTest, ReceptionFollowsTheWordProtocol) {
  struct Case {
    const char* name;
    uint32_t number;
    int32_t count;
    uint32_t pops, pushes;
    std::vector<uint32_t> words;
    // One reply per word sent, the command word included: -1 while more words are needed,
    // otherwise the bytes flushed.
    std::vector<int32_t> returns;
    std::vector<uint32_t> popped;
  };
  // The count of -3 becomes -4 after one parameter, which is not above zero, so the handler runs
  // with that word. Three results reply 3 * 4 = 12. The command word 0x123 selects 0x23, its low 8
  // bits.
  const std::vector<Case> cases = {
      {"command word is not queued", 0x23, 2, 2, 0, {0x123, 7, 8}, {-1, -1, 0}, {7, 8}},
      {"upper bits of the command word are ignored", 5, 1, 1, 1, {0x105, 9}, {-1, 4}, {9}},
      {"count 0 runs on the command word", 6, 0, 0, 0, {6}, {0}, {}},
      {"count 0 with results", 6, 0, 0, 2, {6}, {8}, {}},
      {"a negative count completes on the first word", 7, -3, 1, 0, {7, 0xAB}, {-1, 0}, {0xAB}},
      {"three results report 12", 8, 1, 1, 3, {8, 1}, {-1, 12}, {1}},
      {"a pop past the queued words gets the stale slot", 9, 1, 2, 0, {9, 0x55}, {-1, 0}, {0x55, 0xEE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_rec = {};
    g_rec.pops = c.pops;
    g_rec.pushes = c.pushes;
    table_ = {};
    Define(c.number, &RecordingHandler, c.count);
    h_.Reset();
    // The filler makes a stale slot recognisable: with one word queued and two pops, slot 0 gives
    // 0x55 and slot 1 gives 0xEE.
    h_.state().parameterRing.fill(0xEE);  // the reset leaves the ring contents
    EXPECT_EQ(h_.SendAll(c.words), c.returns);
    EXPECT_EQ(g_rec.runs, 1);
    EXPECT_EQ(g_rec.popped, c.popped);
    EXPECT_EQ(h_.state().currentCommand, -1);
    // After the pop too many the handler leaves the count at -1, so this also checks that
    // reception brings it back to zero.
    EXPECT_EQ(h_.state().parameterCount, 0);
    EXPECT_EQ(h_.state().parameterRead, 0);
    for (uint32_t i = 0; i < c.pushes; ++i) EXPECT_EQ(h_.Result(i), 0x100 + i);
  }
}

TEST_F(CoproCoreTest, GroupCommandTakesFourWordGroupsUntilTheTerminator) {
  struct Case {
    const char* name;
    // The descriptor's count sets how many words precede the first group: with 9, four words bring
    // it down to 5, the count at which a group starts.
    int32_t count;
    std::vector<uint32_t> words;  // after the command word
    std::vector<int32_t> returns;
  };
  // With count 2 the word 1 leaves one remaining, so it is answered with 4 and the count becomes
  // 5. Words 10 to 13 then bring it from 4 to 1 and give the next 4. After 0xFFFFFFFF the count is
  // 1, and 99 runs the handler, which pushes nothing and so replies 0. In the last case the first
  // 0xFFFFFFFF leaves 3, not 4, and is taken as plain data.
  const std::vector<Case> cases = {
      {"count 2: the first parameter ends a group",
       2, {1, 10, 11, 12, 13, 20, 21, 22, 23, 0xFFFFFFFF, 99},
       {4, -1, -1, -1, 4, -1, -1, -1, 4, -1, 0}},
      {"count 9: terminator before the first group (six parameters)",
       9, {1, 2, 3, 4, 0xFFFFFFFF, 5}, {-1, -1, -1, -1, -1, 0}},
      {"count 9: one group",
       9, {1, 2, 3, 4, 7, 8, 9, 10, 0xFFFFFFFF, 5}, {-1, -1, -1, -1, -1, -1, -1, 4, -1, 0}},
      {"the terminator counts only at the start of a group",
       9, {1, 2, 3, 4, 7, 0xFFFFFFFF, 9, 10, 0xFFFFFFFF, 5}, {-1, -1, -1, -1, -1, -1, -1, 4, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_rec = {};
    Define(kCoproGroupCommand, &DrainingHandler, c.count);
    h_.Reset();
    EXPECT_EQ(h_.Send({kCoproGroupCommand}), -1);
    EXPECT_EQ(h_.SendAll(c.words), c.returns);
    EXPECT_EQ(g_rec.runs, 1);
    EXPECT_EQ(g_rec.popped, c.words);  // every word of the stream reaches the handler
  }
}

TEST_F(CoproCoreTest, ResultsWrapAcrossTheRingAndMoveOutOldestFirst) {
  for (uint32_t pushes : {6u, 5u}) {
    SCOPED_TRACE(pushes);
    g_rec = {};
    g_rec.pushes = pushes;
    Define(1, &RecordingHandler, 0);
    h_.Reset();
    // Set after the reset, which puts the index back to 0.
    h_.state().resultRead = 250;
    EXPECT_EQ(h_.Send({1}), static_cast<int32_t>(4 * pushes));
    for (uint32_t i = 0; i < pushes; ++i) {
      EXPECT_EQ(h_.state().resultRing[(250 + i) % 256], 0x100 + i);
      EXPECT_EQ(h_.Result(i), 0x100 + i);
    }
    // Six results fill slots 250 to 255 and the read index becomes 256 & 255 = 0; five leave it at
    // 255. Unlike the parameter counters, this index is carried on from one command to the next.
    EXPECT_EQ(h_.state().resultRead, pushes == 6 ? 0 : 255);
    EXPECT_EQ(h_.state().resultCount, 0);
  }
}

TEST_F(CoproCoreTest, ParametersOfEachCommandStartAtSlotZero) {
  g_rec.pops = 2;
  Define(3, &RecordingHandler, 2);
  // Words 20 and 21 land in slots 0 and 1 over 10 and 11, since reception zeroes the parameter
  // counters after each handler.
  h_.Send({3, 10, 11, 3, 20, 21});
  EXPECT_EQ(h_.state().parameterRing[0], 20u);
  EXPECT_EQ(h_.state().parameterRing[1], 21u);
  EXPECT_EQ(g_rec.popped, (std::vector<uint32_t>{10, 11, 20, 21}));
}

TEST_F(CoproCoreTest, WordsAndFloatsCrossTheRingsAsBitPatterns) {
  CoproState& c = h_.state();
  // No command is sent here, so the queue is filled by hand: one word in slot 0 and a count of 1.
  c.parameterRing[0] = 0x3F800000;
  c.parameterCount = 1;
  EXPECT_EQ(PopCoproFloat(c), 1.0f);
  PushCoproFloat(c, 1.0f);
  // Singles just above 1 are 2^-23 apart, and the added 1.5 * 2^-24 is three quarters of that
  // step, so the conversion rounds up to 0x3F800001 where cutting off would give 1.
  PushCoproFloat(c, static_cast<float>(1.0 + 0x1.8p-24));  // nearer the single above 1
  PushCoproWord(c, 0x12345678);
  EXPECT_EQ(c.resultRing[0], 0x3F800000u);
  EXPECT_EQ(c.resultRing[1], 0x3F800001u);
  EXPECT_EQ(c.resultRing[2], 0x00005678u);
}

// Every field is given a value other than its reset value first, so the checks can tell cleared
// fields from kept ones.
TEST_F(CoproCoreTest, ResetClearsMemoriesAndRingIndexesButKeepsTheLinkAreas) {
  CoproState& c = h_.state();
  Define(4, &RecordingHandler, 2);
  h_.Send({4, 1});  // half collected
  c.dataMemory[77] = 5;
  c.matrixStore[3] = 6;
  c.resultRead = 9;
  c.accumulatorIndex = 12;
  c.listRunning = 1;
  c.nextParameterIndex = 44;
  const auto list = c.listMemory.data();
  const auto results = c.resultArea.data();
  // Called directly, because ResetCoprocessor would also set the two areas whose pointers are
  // compared below.
  ClearCoproState(c);
  EXPECT_EQ(c.currentCommand, -1);
  EXPECT_EQ(c.currentDescriptor, nullptr);
  EXPECT_EQ(c.dataMemory[77], 0u);
  EXPECT_EQ(c.matrixStore[3], 0u);
  EXPECT_EQ(c.parameterRead, 0);
  EXPECT_EQ(c.parameterCount, 0);
  EXPECT_EQ(c.resultRead, 0);
  EXPECT_EQ(c.resultCount, 0);
  EXPECT_EQ(c.accumulatorIndex, kAccumulatorWord);
  EXPECT_EQ(c.listRunning, 1);  // not the reset's business
  EXPECT_EQ(c.nextParameterIndex, 44);
  EXPECT_EQ(c.listMemory.data(), list);
  EXPECT_EQ(c.resultArea.data(), results);
  EXPECT_EQ(c.parameterRing[0], 1u);  // ring contents stay
  // The half-collected command is gone: the next word is a command word.
  g_rec = {};
  Define(9, &RecordingHandler, 0);
  // With the current command back at -1, the 9 is read as a command number; its count of 0 runs
  // the handler at once, and no results gives 0.
  EXPECT_EQ(h_.Send({9}), 0);
  EXPECT_EQ(g_rec.runs, 1);
}

// --- mends ----------------------------------------------------------------------------------

void PushThreeHundred(CoproState& c) {
  // Each value equals its push number, so a slot shows which push wrote it last: slot 0 gets 0 and
  // then 256, while slot 44 keeps 44.
  for (uint32_t i = 0; i < 300; ++i) PushCoproInt(c, i);
}

TEST_F(CoproCoreTest, AnOverPushMovesAtMost256WordsAndIsLoggedOnce) {
  rex::log::ScopedCapture capture;
  Define(0x31, &PushThreeHundred, 0);
  // The reply covers the 256 words moved, 256 * 4 = 1024, not the 300 pushed.
  EXPECT_EQ(h_.Send({0x31}), 1024);
  EXPECT_TRUE(h_.GuardsIntact());
  // Slot i holds the last word pushed into it: 256 + i for the first 44 slots.
  EXPECT_EQ(h_.Result(0), 256u);
  EXPECT_EQ(h_.Result(43), 299u);
  EXPECT_EQ(h_.Result(44), 44u);
  // The index passes all 300 pushes, so the second run starts at slot 44.
  EXPECT_EQ(h_.state().resultRead, 300 % 256);
  EXPECT_EQ(h_.state().resultCount, 0);
  // The same command pushes too much again, but its number has already been reported, so the
  // capture still holds one line.
  EXPECT_EQ(h_.Send({0x31}), 1024);
  const auto lines = capture.sink().Messages("board.copro");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("0x31"), std::string::npos);
}

TEST_F(CoproCoreTest, AnUnassignedCommandRunsTheDefaultHandlerOncePerWordAndLogsOnce) {
  rex::log::ScopedCapture capture;
  g_rec.pops = 1;
  Define(2, &RecordingHandler, 1);
  // Each 0x42 completes by itself with a reply of 0. Word 2 then opens a real command and 7 is its
  // parameter, which shows that the unassigned words did not put reception out of step.
  EXPECT_EQ(h_.SendAll({0x42, 0x42, 2, 7}), (std::vector<int32_t>{0, 0, -1, 0}));
  EXPECT_EQ(g_rec.popped, (std::vector<uint32_t>{7}));
  const auto lines = capture.sink().Messages("board.copro");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("0x42"), std::string::npos);
}

TEST_F(CoproCoreTest, OutsideAccessesReadZeroAreDroppedAndAreLoggedOncePerMemory) {
  rex::log::ScopedCapture capture;
  CoproState& c = h_.state();
  // The size of a memory is the first index outside it, so these writes test the exact edge.
  SetDataWord(c, kCoproDataWords, 1);
  SetStoreWord(c, kCoproStoreWords, 1);
  SetSharedWord(c, kCoproSharedRamWords, 1);
  SetSharedWord(c, 0xFFFFFFFF, 1);
  EXPECT_EQ(DataWord(c, 0xFFFFFFFF), 0u);
  EXPECT_EQ(StoreWord(c, 300), 0u);
  // This index times 4 is 2^32, which would wrap to offset 0 in 32-bit arithmetic.
  EXPECT_EQ(SharedWord(c, 0x40000000), 0u);
  // Seven accesses went outside but three lines appear: each memory reports once, with reads and
  // writes counted together.
  EXPECT_EQ(capture.sink().Messages("board.copro").size(), 3u);
  // The last words inside are reached.
  SetDataWord(c, kCoproDataWords - 1, 2);
  SetSharedWord(c, kCoproSharedRamWords - 1, 3);
  EXPECT_EQ(DataWord(c, kCoproDataWords - 1), 2u);
  EXPECT_EQ(h_.Shared(kCoproSharedRamWords - 1), 3u);
}

// --- command lists ----------------------------------------------------------------------------

// A list operation with three parameter words: records the next-parameter index.
std::vector<int32_t> g_next_indexes;
void ThreeWordOperation(CoproState& c) {
  g_next_indexes.push_back(c.nextParameterIndex);
  // Moves past the operation word and its three parameters, as the walk leaves the advance to the
  // handler.
  SetDataWord(c, kListPositionWord, DataWord(c, kListPositionWord) + 4);
}
void StandStill(CoproState&) {}
void StepOne(CoproState& c) { SetDataWord(c, kListPositionWord, DataWord(c, kListPositionWord) + 1); }
// Lands before the current word, which the walk must refuse just like no movement at all.
void StepBack(CoproState& c) { SetDataWord(c, kListPositionWord, DataWord(c, kListPositionWord) - 2); }

class CoproListTest : public CoproCoreTest {
 protected:
  void SetUp() override {
    // Must run first: it empties the command table, which would drop the 0x18 entry defined below.
    CoproCoreTest::SetUp();
    g_next_indexes.clear();
    ops_ = {};
    // With stop at number 0, a zeroed list word ends a list.
    ops_[0] = &StopCoproCommandList;
    ops_[3] = &ThreeWordOperation;
    ops_[4] = &StandStill;
    ops_[5] = &StepOne;
    ops_[6] = &StepBack;
    // The single parameter is the word index at which the walk starts.
    Define(0x18, &RunCoproCommandList, 1);
    h_.state().listOperationTable = &ops_;
  }
  CoproListOperationTable ops_{};
};

TEST_F(CoproListTest, WalkPushesEachOperationNumberAndFollowsListPosition) {
  // A stop right away: one word, the position stays.
  EXPECT_EQ(h_.Run(0x18, {100}), (std::vector<uint32_t>{0}));
  EXPECT_EQ(h_.Data(kListPositionWord), 100u);
  EXPECT_EQ(h_.state().listRunning, 0);
  // The operation number is the low half; a three-parameter operation moves the walk by 4.
  h_.SetShared(200, 0xBEEF0003);
  h_.SetShared(204, 0x00030003);
  h_.SetShared(208, 0xFFFF0000);
  // The walk goes 200, 204, 208 and pushes the low half of each word. The upper halves 0xBEEF,
  // 0x0003 and 0xFFFF play no part in choosing the operation.
  EXPECT_EQ(h_.Run(0x18, {200}), (std::vector<uint32_t>{3, 3, 0}));
  // Each index is the word right after its operation. The stop at 208 records nothing, as it has a
  // different handler.
  EXPECT_EQ(g_next_indexes, (std::vector<int32_t>{201, 205}));
  EXPECT_EQ(h_.Data(kListPositionWord), 208u);
}

TEST_F(CoproListTest, NoListCanHangTheWalk) {
  struct Case {
    const char* name;
    uint32_t start;
    uint32_t operation;  // written at the start and everywhere after it
    size_t pushed;       // words flushed
  };
  // Starting 20 words before the end and stepping by one, the walk pushes 20 numbers and then
  // finds the position outside. A start outside pushes none, because the bounds check comes before
  // the push. The other cases push their number once and end in the first round.
  const std::vector<Case> cases = {
      {"an operation that does not advance", 10, 4, 1},
      {"an operation that steps back", 10, 6, 1},
      {"a list that runs off the end of the list memory", kCoproSharedRamWords - 20, 5, 20},
      {"a start beyond the list memory", kCoproSharedRamWords + 5, 5, 0},
      {"a negative start", 0x80000000u, 5, 0},
      {"an unassigned operation", 10, 0x30, 1},
      {"an operation number past the table", 10, 0xFFFF, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rex::log::ScopedCapture capture;
    h_.Reset();
    // Earlier cases left up to 40 operation words in the list memory, so it is wiped before each
    // case.
    for (uint32_t w = 0; w < kCoproSharedRamWords; ++w) h_.SetShared(w, 0);
    // The first condition stops the fill at the end of the memory, and for a start outside it
    // nothing is written.
    for (uint32_t w = c.start; w < kCoproSharedRamWords && w < c.start + 40; ++w) h_.SetShared(w, c.operation);
    const int32_t value = h_.Send({0x18, c.start});
    EXPECT_EQ(value, static_cast<int32_t>(4 * c.pushed));
    EXPECT_EQ(h_.state().listRunning, 0);
    // The last two cases both get a line although unassigned operations are reported once: 0x30
    // has its own bit in the mask, while 0xFFFF uses the flag for high numbers.
    EXPECT_EQ(capture.sink().Messages("board.copro").size(), 1u);
  }
}

// The names of the values file reach every command and list operation of the standard
// numbering, and a name of one kind is none of the other.
TEST(CoproNamesTest, NamesFindTheirHandlers) {
  for (const test::copro::CoproCommandRow& row : test::copro::kCoproCommandRows) {
    const std::string_view name = CoproCommandHandlerName(row.handler);
    ASSERT_FALSE(name.empty()) << int{row.number};
    // The lookup must return the very handler the name was taken from, so two handlers sharing one
    // name would fail here.
    EXPECT_EQ(FindCoproCommandHandler(name), row.handler) << name;
    EXPECT_EQ(FindCoproListOperation(name), nullptr) << name;
  }
  for (const test::copro::CoproListOperationRow& row : test::copro::kCoproListOperationRows) {
    const std::string_view name = CoproListOperationName(row.operation);
    ASSERT_FALSE(name.empty()) << row.number;
    EXPECT_EQ(FindCoproListOperation(name), row.operation) << name;
  }
  // An unknown name and an empty one both give null instead of a default handler.
  EXPECT_EQ(FindCoproCommandHandler("coproadd"), nullptr);
  EXPECT_EQ(FindCoproCommandHandler(""), nullptr);
}

// Until the title's numbering is set every command is unassigned.
TEST(CoproNamesTest, WithoutTheTitlesTablesEveryNumberIsUnassigned) {
  SetTitleCoproTables(nullptr, nullptr);
  // A null handler is what reception takes as unassigned, so each of these numbers would run the
  // default handler.
  for (const CoproCommandDescriptor& d : TitleCoproCommandTable()) EXPECT_EQ(d.handler, nullptr);
  for (CoproHandler op : TitleCoproListOperationTable()) EXPECT_EQ(op, nullptr);
  // Compares addresses: the shared instance must point at the title's table itself, not at one
  // with equal contents.
  EXPECT_EQ(Coprocessor().commandTable, &TitleCoproCommandTable());
}
}  // namespace
}  // namespace title::board

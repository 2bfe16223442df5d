/*
 * Runs hand-built display lists through the walk and checks three things: the calls a recording
 * display receives, the state left in the work buffer, and the use count of the reference's block.
 * Most lists go through the fixture's Run; tests that need their own argument or word bound write
 * to list memory and call ParseDisplayList themselves. A hand-over (command 15) stands where the
 * walk must arrive, and end commands stand where it must not, so whether a hand-over was recorded
 * tells which words were taken for commands. Tests that loop over cases clear the recording
 * display before each one, so that earlier calls do not count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "rex/base/log.h"
#include "testing/display/display_list_fixture.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "testing/title_values/display_values.h"

namespace title::display {
namespace {

using test::display::HandOverFrame;
using test::display::ListAssembler;
using test::display::PlaceFrame;
using Calls = std::vector<std::string>;

class InterpreterTest : public test::display::DisplayListTest {
 protected:
  // The words of a region of `size` words, every one an end command, so that a walk that lands
  // anywhere it should not ends without hand-over.
  static ListAssembler Ends(uint32_t size) {
    ListAssembler a;
    for (uint32_t i = 0; i < size; ++i) a.End(19);
    return a;
  }
  // Returns base with part's words written over it from index at. Nothing checks the range, so at
  // plus part's length must not exceed base's length.
  static ListAssembler Overlay(ListAssembler base, uint32_t at, const ListAssembler& part) {
    std::vector<uint32_t> words = base.words();
    for (size_t i = 0; i < part.words().size(); ++i) words[at + i] = part.words()[i];
    ListAssembler out;
    for (uint32_t w : words) out.Word(w);
    return out;
  }
  bool HandedOver() const { return !display_.handOvers.empty(); }
};

// The count is 0 because ParseDisplayList resets convertedVertexCount before the walk; the pointer
// is still the work buffer's own vertex array.
TEST_F(InterpreterTest, AFirstHandOverGivesTheBufferWithNoVertices) {
  Run(ListAssembler().End(15));
  ASSERT_EQ(display_.handOvers.size(), 1u);
  EXPECT_EQ(display_.handOvers[0].vertices, Work().convertedVertices.data());
  EXPECT_EQ(display_.handOvers[0].count, 0u);
  EXPECT_EQ(display_.calls, (Calls{"FinishFrameBatches 0"}));
  EXPECT_EQ(Uses(), 2u);  // the published reference's use; every copy of the frame is back
}

TEST_F(InterpreterTest, JumpsTakeBits2To19AndEndAtTheRegionsEnd) {
  struct Case {
    uint32_t jump;
    bool handed_over;
  };
  // The target is (word >> 2) & 0x3FFFF. The first four words all give 4, since bits 0-1 and bits
  // 20 and up drop out: 0x80000013 >> 2 is 0x20000004, masked to 4. The last gives 0x8000, which
  // fails the walk's k < words test, so the list ends there without an error.
  const Case cases[] = {
      {0x80000010, true}, {0x80100010, true}, {0x80000013, true}, {0xFFF00010, true}, {0x80020000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jump);
    display_.Clear();
    // Only word 4 hands over. A jump decoded to another word of these eight meets an end command,
    // or the jump itself again.
    ListAssembler list = Ends(8);
    list = Overlay(list, 0, ListAssembler().Word(c.jump));
    list = Overlay(list, 4, ListAssembler().End(15));
    Run(list);
    EXPECT_EQ(HandedOver(), c.handed_over);
  }
}

TEST_F(InterpreterTest, EndCommandsEndWithoutHandOverAndGiveBothUsesBack) {
  for (uint32_t number : {19u, 21u, 23u, 24u, 27u, 31u}) {
    SCOPED_TRACE(number);
    display_.Clear();
    // The hand-over straight after the command would be recorded if the walk treated the number as
    // a one-word command and went on.
    Run(ListAssembler().Command(number).End(15));
    EXPECT_TRUE(display_.calls.empty());
    EXPECT_EQ(Uses(), 2u);
  }
}

TEST_F(InterpreterTest, TheArgumentsUseIsGivenBackAndItsBlockCleared) {
  ListAssembler().Command(7, {5}).End(19).WriteTo(board::GetListMemory());
  // Taken before the argument's use is added, so equality at the end means that the walk gave back
  // both that use and the one its own context took.
  const uint32_t before = Uses();
  BoardDisplayRef argument = display_.Ref();
  ++display_.block().use_count;  // the use handed over with the argument
  ParseDisplayList(Work(), argument, board::GetListMemory(), 0);
  EXPECT_EQ(argument.block, nullptr);
  EXPECT_EQ(Uses(), before);
  // State set before an end command stays set; ending without hand-over undoes nothing.
  EXPECT_EQ(Work().state.lightingControl, 5u);
}

TEST_F(InterpreterTest, AReferenceWithoutADisplayEndsTheListAtOnce) {
  ListAssembler().Command(7, {5}).End(15).WriteTo(board::GetListMemory());
  BoardDisplayRef argument{nullptr, &display_.block()};
  ++display_.block().use_count;
  // Here the count is taken after the argument's use was added, hence the expected before - 1: the
  // argument is released even though no command runs.
  const uint32_t before = Uses();
  ParseDisplayList(Work(), argument, board::GetListMemory(), 0);
  EXPECT_EQ(Uses(), before - 1);
  EXPECT_EQ(Work().state.lightingControl, 0u);  // nothing ran
  EXPECT_FALSE(HandedOver());
}

// Each command is followed by a hand-over exactly where its length ends, in a region of end
// commands: a length one short or one long ends the list without hand-over.
TEST_F(InterpreterTest, CommandLengths) {
  struct Case {
    const char* name;
    ListAssembler command;
    uint32_t length;
  };
  // PadTo(33) places the count 2 in word 33, so the length is 34 + 3 x 2 = 40. Words 34 to 39 stay
  // the end commands of the region beneath.
  ListAssembler c14 = ListAssembler().Command(14).PadTo(33).Word(2);
  ListAssembler c20 = ListAssembler().Command(20, {0x12345678, 0});
  ListAssembler c4 = ListAssembler().Command(4, {0, 2, 0x11, 0x22});
  ListAssembler c6 = ListAssembler().Command(6, {0, 2, 1, 2, 3, 4});
  // The operand 0x09800000 is itself command 19 (0x09800000 >> 23 = 0x13), so a walk that took it
  // for a command would end at once. Lengths with a count: command 4 gives 3 + 2 = 5, command 6
  // gives 3 + 2 x 2 = 7.
  const Case cases[] = {
      {"0", ListAssembler().Command(0), 1},
      {"8", ListAssembler().Command(8, {0x09800000}), 2},
      {"13", ListAssembler().Command(13, {0x09800000, 0x80000000, 0x09800000}), 4},
      {"14 with word 33 = 2", c14, 40},
      {"16", ListAssembler().Command(16, {0x09800000}), 2},
      {"20 with word 2 = 0", c20, 3},
      {"4 with two words", c4, 5},
      {"6 with two pairs", c6, 7},
      {"1 (polygons off)", ListAssembler().DrawObject(0, 0, 0, 0), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.Clear();
    ListAssembler list = Overlay(Ends(64), 0, c.command);
    list = Overlay(list, c.length, ListAssembler().End(15));
    // With polygons off the object is not drawn, but its length is set before that check, so the
    // walk still steps over all five words.
    Run(list, 0, /*polygon_flag=*/0);
    EXPECT_TRUE(HandedOver());
  }
}

// A strip group runs to its end word whether its polygons are drawn or not: the command after
// it (a command 7 that sets the lighting word) runs, and the inline records' words, here each
// record's words 1 and 2 a command 7 of another value, are never taken for commands. Drawn,
// a group without strip records still sends the frame defaults and the source and converts
// nothing.
TEST_F(InterpreterTest, AStripGroupIsWalkedToItsEndWordDrawnOrNot) {
  const uint32_t other_command = ListAssembler::CommandWord(7);
  // Nine words: a header whose bits 0-1 are not 0, which keeps the group going, two words the
  // collector replaces with zeros, and six position words.
  const std::vector<uint32_t> record = {0x1, other_command, 0xDEADBEEF, test::display::F32(1), test::display::F32(2),
                                        test::display::F32(3), test::display::F32(4), test::display::F32(5),
                                        test::display::F32(6)};
  struct Case {
    const char* name;
    uint8_t polygons;
    size_t records;
    uint32_t end_word;
    Calls calls;
  };
  const Calls drawn = {"StoreParameterBlock", "SetProjectionMode 0", "FinishFrameBatches 0"};
  // With polygons off the group returns before the frame defaults are sent, so only the hand-over
  // is left.
  const Calls not_drawn = {"FinishFrameBatches 0"};
  // Only bits 0-1 of the end word count, so 0xFFFFFFFC ends a group as 0 does. Read as a command
  // it would be a jump to 0x3FFFF, outside the region, and the hand-over would be lost.
  const Case cases[] = {
      {"off, two records", 0, 2, 0, not_drawn},
      {"off, no records", 0, 0, 0xFFFFFFFC, not_drawn},
      {"on, two records", 1, 2, 0, drawn},
      {"on, no records", 1, 0, 0xFFFFFFFC, drawn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.Clear();
    // The case before leaves 0x1234 here; without the reset the check below could pass on that old
    // value.
    Work().state.lightingControl = 0;
    ListAssembler list;
    // The length is j + 1 - k: two records put the end word at k + 27, a group of 28 words; with
    // no records it is at k + 9, a group of 10.
    list.DrawStripGroup(0, 0, {0, 0, 0, 1, 1, 1}, std::vector<std::vector<uint32_t>>(c.records, record), c.end_word);
    list.Command(7, {0x1234}).End(15);
    Run(list, 0, c.polygons);
    EXPECT_EQ(display_.calls, c.calls);
    EXPECT_EQ(Work().state.lightingControl, 0x1234u);
  }
}

TEST_F(InterpreterTest, CommandWordsDecodeNumberAndIgnoreBit28AndTheLowBits) {
  // The number is bits 23-27. These decode to 1, 17, 1 (bit 28 set), 1 (bits 29-30 set, the
  // polygon mode) and 1 (all of bits 0-22 set).
  for (uint32_t word : {0x00800000u, 0x08800000u, 0x10800000u, 0x60800000u, 0x007FFFFFu + 0x00800000u}) {
    SCOPED_TRACE(word);
    display_.Clear();
    Run(ListAssembler().Word(word).Words({0, 0, 0, 0}).End(15));
    // A draw of a prepared object: five words, the defaults sent, then the source.
    EXPECT_EQ(display_.calls, (Calls{"StoreParameterBlock", "SetProjectionMode 1", "FinishFrameBatches 0"}));
  }
}

TEST_F(InterpreterTest, ListsThatLeaveTheRegionStopInsideIt) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  struct Case {
    const char* name;
    uint32_t at;
    ListAssembler tail;
  };
  // The first command 8 fits exactly and the walk stops at k == words; the second lacks its
  // operand. The two counts need 64-bit lengths: in 32 bits 3 + 0xFFFFFFFF would wrap to 2, and 34
  // + 3 x 0x55555555 to 33, and both would look as if they fitted. The strip group's next header
  // would be at 0x7FF9 + 9 = 0x8002.
  const Case cases[] = {
      {"command 8 at 0x7FFE", 0x7FFE, ListAssembler().Command(8, {0})},
      {"command 8 at 0x7FFF", 0x7FFF, ListAssembler().Command(8)},
      {"command 11 at 0x7FFA", 0x7FFA, ListAssembler().Command(11, {1, 2, 3, 4, 5})},
      {"a count past the region", 0x7FF0, ListAssembler().Command(20, {0, 0xFFFFFFFF})},
      {"command 14's count", 0x7FD0, ListAssembler().Command(14).PadTo(33).Word(0x55555555)},
      {"a strip group without end", 0x7FF0, ListAssembler().Command(2).PadTo(9).Words({1, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.Clear();
    // The tail goes straight to its place near the region's end, and the jump placed below takes
    // the walk to it.
    c.tail.WriteTo(board::GetListMemory(), c.at);
    // Polygons on, so that a strip group that ran on would be drawn.
    PlaceFrame(ListAssembler().Jump(c.at), 0, 1);
    HandOverFrame();
    EXPECT_TRUE(display_.calls.empty());
    EXPECT_EQ(Uses(), 2u);
  }
}

TEST_F(InterpreterTest, ACycleOfJumpsStopsWithOneLogLine) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  // No word bound is passed here, so the default one has to stop the cycle. The break still passes
  // through the release of both uses.
  Run(ListAssembler().Command(7, {1}).Jump(0));
  EXPECT_EQ(capture.sink().Records().size(), 1u);
  EXPECT_FALSE(HandedOver());
  EXPECT_EQ(Uses(), 2u);
}

// The walk stops once more words than its bound were interpreted: a two-word command and a
// jump back are three words a turn, so a bound of 30 lets the command run 11 times.
TEST_F(InterpreterTest, TheWalkStopsPastTheWordBoundItIsGiven) {
  rex::log::ScopedCapture capture(rex::log::Level::kWarning);
  ListAssembler().Command(22, {0}).Jump(0).WriteTo(board::GetListMemory());
  BoardDisplayRef argument = display_.Ref();
  ++display_.block().use_count;
  ParseDisplayList(Work(), argument, board::GetListMemory(), 0, 30);
  EXPECT_EQ(std::count(display_.calls.begin(), display_.calls.end(), "SetTextureEnvironmentValue 0"), 11);
  ASSERT_EQ(capture.sink().Records().size(), 1u);
  // Ten turns make exactly 30 words, which is not past the bound. The eleventh command makes 32,
  // and k has already moved over its two words, so the message names word 2.
  EXPECT_EQ(capture.sink().Records()[0].message, "a display list ran past 30 words (a cycle of jumps?); it ends at word 0x2");
  EXPECT_FALSE(HandedOver());
}

TEST_F(InterpreterTest, ASecondListStartsAfreshButKeepsTheMatrix) {
  const float rows[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  ListAssembler first;
  // Three commands leave a count and a sent flag behind, both of which the second list must find
  // reset.
  for (int i = 0; i < 3; ++i) first.FrameParameters({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
  first.ObjectMatrix(rows).DrawObject(0, 0, 0, 0).End(15);
  Run(first);
  EXPECT_EQ(Work().state.parameterCommandCount, 3u);
  display_.Clear();
  Run(ListAssembler().DrawObject(0, 0, 0, 0).End(15));
  EXPECT_EQ(Work().state.parameterCommandCount, 0u);
  // The parameter block goes out again because parametersSent was cleared when the second list
  // began.
  EXPECT_EQ(display_.calls, (Calls{"StoreParameterBlock", "SetProjectionMode 1", "FinishFrameBatches 0"}));
  EXPECT_EQ(Work().state.objectMatrix[1], 2.0f);
  // Commands 11 and 12 write elements 0 to 11 only, so the bottom row keeps the values it had.
  EXPECT_EQ(Work().state.objectMatrix[15], 1.0f);
}

// --- state commands ---------------------------------------------------------------------------

TEST_F(InterpreterTest, FrameParametersFlipTheVerticalAxisAndSwapTheRectanglesYs) {
  Run(ListAssembler().FrameParameters({{16, 32}, {256, 128}, {-1, 512}, {32767, -32768}, {0, -511}, {0, 0}}).End(15));
  ASSERT_EQ(display_.blocks.size(), 1u);
  // Each y becomes 511 - y in 16 bits, and the first two points swap theirs: 511 - 128 = 383 comes
  // first, then 511 - 32 = 479. The y of -32768 gives 33279, which wraps to -32257.
  const FrameParameterBlock expected = {16, 383, 256, 479, -1, -1, 32767, -32257, 0, 1022, 0, 511};
  EXPECT_EQ(display_.blocks[0], expected);
  EXPECT_EQ(Work().state.frameParameters, expected);
  EXPECT_EQ(Work().state.parametersSent, 1u);
}

TEST_F(InterpreterTest, OnlyEightFrameParameterCommandsAListAndTheNinthKeepsItsLength) {
  ListAssembler list;
  for (int i = 0; i < 9; ++i) list.FrameParameters({{static_cast<int16_t>(i), 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
  list.End(15);
  Run(list);
  ASSERT_EQ(display_.blocks.size(), 8u);
  // The x values count from 0, so the eighth command carries 7. The ninth changes nothing, but its
  // length is set before the limit is checked, so the walk still reaches the hand-over.
  EXPECT_EQ(display_.blocks[7][0], 7.0f);
  EXPECT_EQ(Work().state.frameParameters[0], 7.0f);
  EXPECT_TRUE(HandedOver());
  display_.Clear();
  Run(list);  // the next list may apply eight again
  EXPECT_EQ(display_.blocks.size(), 8u);
}

TEST_F(InterpreterTest, DefaultsGoOnceBeforeTheFirstDrawAndACommand3FollowsWithItsOwn) {
  ListAssembler list;
  list.DrawObject(0, 0, 0, 0).DrawObject(0, 0, 0, 0);
  list.FrameParameters({{1, 2}, {3, 4}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
  list.DrawStripGroup(0, 0, {0, 0, 0, 0, 0, 0}).End(15);
  Run(list);
  // The second object and the strip group send no block: the first draw's defaults, and then
  // command 3, have already marked the parameters as sent.
  EXPECT_EQ(display_.calls, (Calls{"StoreParameterBlock", "SetProjectionMode 1", "SetProjectionMode 1",
                                   "StoreParameterBlock", "SetProjectionMode 0", "FinishFrameBatches 0"}));
  const FrameParameterBlock defaults = {0, 0, test::title_values::StandardDisplayValues().frameRight, test::title_values::StandardDisplayValues().frameBottom,
                                        test::title_values::StandardDisplayValues().frameCentreX, test::title_values::StandardDisplayValues().frameCentreY, test::title_values::StandardDisplayValues().frameCentreX, test::title_values::StandardDisplayValues().frameCentreY,
                                        test::title_values::StandardDisplayValues().frameCentreX, test::title_values::StandardDisplayValues().frameCentreY, test::title_values::StandardDisplayValues().frameCentreX, test::title_values::StandardDisplayValues().frameCentreY};
  ASSERT_EQ(display_.blocks.size(), 2u);
  EXPECT_EQ(display_.blocks[0], defaults);
  // The second point's y, flipped, fills the first point's slot: 511 - 4 = 507.
  EXPECT_EQ(display_.blocks[1][1], 507.0f);
}

TEST_F(InterpreterTest, MatrixLightAndDisplayValues) {
  const float rows[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  const uint32_t nan = 0x7FC01234;
  ListAssembler list;
  list.ObjectMatrix(rows).Translation(-1, -2, -3).LightDirection(0.5f, -0.25f, 2.0f);
  // The NaN must arrive as it is, and command 22's operand 1.0 is ignored, since the handler
  // passes a fixed 0.
  list.Command(7, {0xDEADBEEF}).Command(9, {test::display::F32(1.5f), nan}).Command(22, {test::display::F32(1.0f)}).End(15);
  Run(list);
  // Command 11 carries the matrix column by column but it is stored by rows; command 12 then
  // replaces the fourth column, so 4, 8, 12 become -1, -2, -3.
  const std::array<float, 16> expected = {1, 2, 3, -1, 5, 6, 7, -2, 9, 10, 11, -3, 0, 0, 0, 1};
  EXPECT_EQ(Work().state.objectMatrix, expected);
  EXPECT_EQ(Work().state.lightDirection, (Vec3{0.5f, -0.25f, 2.0f}));
  EXPECT_EQ(Work().state.lightingControl, 0xDEADBEEFu);
  EXPECT_EQ(display_.calls, (Calls{"SetProjectionScale 1.5 nan", "SetTextureEnvironmentValue 0", "FinishFrameBatches 0"}));
}

}  // namespace
}  // namespace title::display

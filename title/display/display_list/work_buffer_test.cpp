/*
 * Drives the display-list work buffer through the board's per-frame hand-over and checks what a
 * frame leaves behind: copied blocks, ramp texels, the polygon flag, the shared-ref use count and
 * the calls the recording display saw. A typical case places a list and start offset in board
 * memory, hands the frame over and then reads the work buffer. Recorded calls add up until
 * display_.Clear(), so cases that count them again clear first. Once a case has destroyed the
 * buffer, only the recorded calls and the use count are left to check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/display/display_list_fixture.h"
#include "title/board/devices/devices.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "testing/title_values/display_values.h"

namespace title::display {
namespace {

using test::display::HandOverFrame;
using test::display::ListAssembler;
using test::display::PlaceFrame;
using Calls = std::vector<std::string>;

class WorkBufferTest : public test::display::DisplayListTest {
 protected:
  // Marks the board's blocks, so that a copy shows.
  static void MarkBlocks(uint8_t value) {
    const rex::MutableByteView colours = board::GetColourBlock(), parameters = board::GetParameterBlock();
    std::fill(colours.data(), colours.data() + colours.size(), value);
    std::fill(parameters.data(), parameters.data() + parameters.size(), value);
  }
  // Compares every byte of both copies, so a copy that stops short fails too. The mark has to
  // differ from the one before, or a missing copy would go unseen.
  static bool CopiesHold(uint8_t value) {
    const auto& w = Work();
    return std::all_of(w.colourBlock.begin(), w.colourBlock.end(), [&](uint8_t b) { return b == value; }) &&
           std::all_of(w.parameterBlock.begin(), w.parameterBlock.end(), [&](uint8_t b) { return b == value; });
  }
};

TEST_F(WorkBufferTest, TheInitialState) {
  const DisplayListWorkBuffer& w = Work();
  EXPECT_EQ(w.state.objectMatrix, test::title_values::StandardDisplayValues().defaultObjectMatrix);
  EXPECT_EQ(w.convertedVertices.size(), kConvertedVertexCapacity);
  EXPECT_EQ(w.transformedPositions.size(), kTransformedPositionsReset);
  EXPECT_EQ(w.transformedNormals.size(), kTransformedNormalsReset);
  // ResetWorkBuffer leaves these at 0; the 0xFF comes from InitDisplayListSystem, which refills
  // them just before it creates the texture.
  EXPECT_TRUE(std::all_of(w.shadingTexels.begin(), w.shadingTexels.end(), [](uint8_t b) { return b == 0xFF; }));
  ASSERT_NE(w.shadingRampTexture, nullptr);
  EXPECT_EQ(w.shadingRampTexture->key, kShadingRampTextureKey);
  EXPECT_EQ(w.shadingRampTexture->width, 64);
  EXPECT_EQ(w.shadingRampTexture->height, 1024);
  EXPECT_TRUE(w.textureMemory.empty());
  // A second initialisation keeps the first work buffer.
  DisplayListWorkBuffer* first = DisplayListWork();
  InitDisplayListSystem();
  EXPECT_EQ(DisplayListWork(), first);
}

TEST_F(WorkBufferTest, StartOffsets) {
  struct Case {
    uint32_t offset;
    uint32_t first_word;  // where the hand-over stands; ~0u: no list runs
  };
  // The start word is the masked offset divided by 4, so 0x10 and 0x13 both give word 4.
  // 0x8001FFFC loses its top bit and gives 0x1FFFC / 4 = 0x7FFF, the last word before 0x20000,
  // where no list runs any more.
  const Case cases[] = {
      {0x10, 4}, {0x13, 4}, {0x8001FFFC, 0x7FFF}, {0x20000, ~0u}, {0xFFFFFFFF, ~0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    display_.Clear();
    const rex::MutableByteView list = board::GetListMemory();
    std::fill(list.data(), list.data() + list.size(), uint8_t{0});
    list.SetBe32(0, ListAssembler::CommandWord(19));
    // Command 15 stands only at the expected start word, and the count of hand-overs below is the
    // evidence that the parser reached it.
    if (c.first_word != ~0u) list.SetBe32(c.first_word * 4, ListAssembler::CommandWord(15));
    PlaceFrame(ListAssembler(), c.offset);
    // The low bytes 0x10, 0x13, 0xFC, 0x00 and 0xFF differ from case to case, so a copy left from
    // the previous frame cannot pass.
    MarkBlocks(static_cast<uint8_t>(c.offset));
    HandOverFrame();
    EXPECT_EQ(display_.handOvers.size(), c.first_word != ~0u ? 1u : 0u);
    EXPECT_TRUE(CopiesHold(static_cast<uint8_t>(c.offset)));  // the blocks are copied either way
  }
  // A list address of 0 runs no list.
  display_.Clear();
  PlaceFrame(ListAssembler().End(15), 0);
  // Cleared after PlaceFrame has set up a list that would otherwise run from offset 0, so the zero
  // address alone accounts for the missing hand-over.
  board::GetDisplayListDescriptor().SetBe32(4, 0);
  HandOverFrame();
  EXPECT_TRUE(display_.handOvers.empty());
}

TEST_F(WorkBufferTest, HandOversThatAreIgnoredWhole) {
  PlaceFrame(ListAssembler().End(15), 0);
  MarkBlocks(7);
  HandOverFrame();
  // The copies hold 7 from the good frame and the board now holds 9, so an ignored hand-over shows
  // as 7 and an accepted one as 9.
  MarkBlocks(9);
  display_.Clear();
  const rex::MutableByteView descriptor = board::GetDisplayListDescriptor();
  const rex::ByteView colours = board::GetColourBlock(), parameters = board::GetParameterBlock();
  const auto misaligned = [](rex::ByteView v) { return v.Sub(32); };
  struct Case {
    const char* name;
    rex::MutableByteView descriptor;
    rex::ByteView colours, parameters;
  };
  const Case cases[] = {
      {"no descriptor", {}, colours, parameters},
      {"no colours", descriptor, {}, parameters},
      {"no parameters", descriptor, colours, {}},
      {"descriptor at 0x20", descriptor.Sub(32), colours, parameters},
      {"colours at 0x20", descriptor, misaligned(colours), parameters},
      {"parameters at 0x20", descriptor, colours, misaligned(parameters)},
  };
  // Taken after the good frame, so that a reference a rejected frame took and did not give back
  // would show as a higher count.
  const uint32_t uses = Uses();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With the colours reported as changed, a frame that got through would also rebuild the ramp
    // and overwrite the 0xFF in texel 0.
    ProcessDisplayListFrame(c.descriptor, c.colours, c.parameters, /*colours_changed=*/1, 0);
    EXPECT_TRUE(display_.calls.empty());
    EXPECT_EQ(Uses(), uses);
    EXPECT_TRUE(CopiesHold(7));
    EXPECT_EQ(Work().shadingTexels[0], 0xFF);  // no rebuild
  }
  // While the boot table job runs, and without a work buffer, nothing happens either.
  DisplayListJobRunning().store(1, std::memory_order_release);
  HandOverFrame(1);
  DisplayListJobRunning().store(0, std::memory_order_release);
  EXPECT_TRUE(display_.calls.empty());
  EXPECT_TRUE(CopiesHold(7));
  DestroyDisplayListSystem();
  HandOverFrame(1);
  SetDisplayListAuxPointer(board::GetTextureRam());
  EXPECT_TRUE(display_.calls.empty());
  EXPECT_EQ(Uses(), uses);
}

TEST_F(WorkBufferTest, TheRampIsRebuiltOnlyWhenTheColoursChanged) {
  PlaceFrame(ListAssembler(), 0xFFFFFFFF);  // no list: the ramp still follows the flag
  HandOverFrame(0);
  EXPECT_EQ(Work().shadingTexels[0], 0xFF);
  // The flag's low 8 bits count (the frame entry takes it as a byte).
  HandOverFrame(1);
  EXPECT_EQ(Work().shadingTexels[0], 0x00);  // cleared geometry RAM: every ramp level 0
  EXPECT_EQ(Work().shadingTexels[3], 0xFF);
}

TEST_F(WorkBufferTest, ThePolygonFlagSwitchesDrawing) {
  const ListAssembler list = ListAssembler().DrawObject(0, 0, 0, 0).End(15);
  // The order matters: 0x80 comes first, so that the loop ends with the flag at 0 for the check
  // after it.
  for (uint8_t flag : {uint8_t{0x80}, uint8_t{0}}) {
    SCOPED_TRACE(+flag);
    display_.Clear();
    PlaceFrame(list, 0, flag);
    HandOverFrame();
    // The byte is stored as it stands: 0x80 is not reduced to 1.
    EXPECT_EQ(Work().state.polygonsEnabled, flag);
    EXPECT_EQ(display_.calls.size(), flag ? 3u : 1u);
  }
  // A frame without a list keeps the flag of the last list.
  PlaceFrame(list, 0xFFFFFFFF, 1);
  HandOverFrame();
  EXPECT_EQ(Work().state.polygonsEnabled, 0u);
}

TEST_F(WorkBufferTest, TheTextureMemoryTakesOnly16ByteAlignedAddresses) {
  const rex::ByteView ram = board::GetTextureRam();
  SetDisplayListAuxPointer(ram.Sub(0x10));
  EXPECT_EQ(Work().textureMemory.data(), ram.data() + 0x10);
  // Neither the misaligned address nor the empty view may replace or clear the pointer set before.
  SetDisplayListAuxPointer(ram.Sub(0x8));
  SetDisplayListAuxPointer({});
  EXPECT_EQ(Work().textureMemory.data(), ram.data() + 0x10);
}

// --- shading ramp -----------------------------------------------------------------------------

TEST_F(WorkBufferTest, RampRowsTakeTheirEntrysThreeRamps) {
  const rex::MutableByteView colours = board::GetColourBlock();
  for (uint32_t t = 0; t < 3; ++t) {
    // Each table is 2048 bytes, 32 ramps of 64 levels. A byte holds its ramp number plus 32 times
    // its table, so ramp 17 of table 1 reads 49 at every level and a texel tells where it came
    // from.
    for (uint32_t b = 0; b < 2048; ++b) colours.SetU8(2048 + 2048 * t + b, static_cast<uint8_t>(b / 64 + 32 * t));
  }
  // The levels within a ramp are otherwise equal; this one odd byte shows that the level is
  // followed as well.
  colours.SetU8(2048 + 5, 0xAB);  // table 0, ramp 0, level 5
  // An entry packs three 5-bit ramp numbers, table 0's lowest: 0x1234 & 31 = 20, (0x1234 >> 5) &
  // 31 = 17 and 0x1234 >> 10 = 4.
  colours.SetBe16(0, 0x1234);
  colours.SetBe16(2, 0x8000);
  colours.SetBe16(4, 0x7FFF);
  PlaceFrame(ListAssembler(), 0xFFFFFFFF);
  HandOverFrame(1);
  // Rows are 64 texels of 4 bytes: row 1, level 5 starts at byte 4 * (64 + 5) = 276.
  const auto texel = [](uint32_t row, uint32_t level) {
    const uint8_t* t = Work().shadingTexels.data() + 4 * (64 * row + level);
    return std::vector<uint32_t>{t[0], t[1], t[2], t[3]};
  };
  // Entry 0x1234: ramps 20, 17 and 4 of tables 0, 1 and 2, written table 2 first.
  EXPECT_EQ(texel(0, 9), (std::vector<uint32_t>{64 + 4, 32 + 17, 20, 0xFF}));
  EXPECT_EQ(texel(1, 5), (std::vector<uint32_t>{64, 32, 0xAB, 0xFF}));  // bit 15 ignored
  // 0x7FFF selects ramp 31 three times, and level 63 of it is the last byte of each table: 31 * 64
  // + 63 = 2047.
  EXPECT_EQ(texel(2, 63), (std::vector<uint32_t>{64 + 31, 32 + 31, 31, 0xFF}));
  EXPECT_EQ(texel(3, 5), (std::vector<uint32_t>{64, 32, 0xAB, 0xFF}));  // entry 0
}

TEST_F(WorkBufferTest, TheRampBindsOnUnitOneOnlyWhenAskedAndMade) {
  BindShadingRampTexture(1);
  BindShadingRampTexture(0);
  ASSERT_EQ(display_.boundTextures.size(), 2u);
  EXPECT_EQ(display_.boundTextures[0], Work().shadingRampTexture);
  EXPECT_EQ(display_.calls, (Calls{"BindBoardTexture 542 texture 428", "BindBoardTexture 542 none 427"}));
  EXPECT_EQ(Uses(), 2u);
  display_.Clear();
  // Asked for but no longer made: the call has to fall back to the same bind without a texture
  // that BindShadingRampTexture(0) makes.
  DestroyDisplayListSystem();
  BindShadingRampTexture(1);
  EXPECT_EQ(display_.calls, (Calls{"BindBoardTexture 542 none 427"}));
  display_.Clear();
  // With the display withdrawn there is nothing to bind on, so the call must pass without effect.
  test::display::RecordingBoardDisplay::Withdraw();
  BindShadingRampTexture(1);
  EXPECT_TRUE(display_.calls.empty());
}

}  // namespace
}  // namespace title::display

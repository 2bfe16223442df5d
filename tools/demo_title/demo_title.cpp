#include "tools/demo_title/demo_title.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "launcher/settings_file.h"
#include "launcher/title_folder.h"
#include "rex/base/byte_order.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/boot_title_folder.h"
#include "testing/archive/dds_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/display/display_list_assembler.h"
#include "testing/frontend/font_file_builder.h"
#include "testing/frontend/scene_bank_builder.h"
#include "testing/frontend_widgets/frontend_scene_set.h"
#include "testing/frontend_widgets/message_file_builder.h"
#include "testing/i960/assembler.h"
#include "testing/i960/boot_image.h"
#include "title/board/board_constants.h"
#include "title/board/copro/copro_constants.h"
#include "testing/copro/copro_numbers.h"
#include "testing/title_values/arcade_values.h"
#include "testing/title_values/core_values.h"
#include "testing/title_values/title_values_builder.h"
#include "title/board/cpu/cpu_constants.h"
#include "title/board/hooks/hooks_constants.h"
#include "title/memory/memory_constants.h"
#include "title/frontend/hub/hub_constants.h"
#include "title/frontend/hub/online_flow_constants.h"
#include "title/frontend/menus/menus_constants.h"
#include "title/frontend/text/text_constants.h"
#include "title/frontend/widgets/widgets_constants.h"
#include "title/net/net_constants.h"
#include "title/sound/sound_constants.h"
#include "tools/demo_title/board_program_source.h"
#include "tools/demo_title/demo_title_constants.h"
#include "tools/demo_title/pixel_font.h"
#include "testing/title_values/game_values.h"

namespace tools::demo_title {
namespace {

namespace fs = std::filesystem;
using test::archive::ArchiveBuilder;
using namespace test::copro;
using test::title_values::kBoardBootedRow;
using test::title_values::kFrameEndARow;
using test::title_values::kStandardHookSiteBase;
using test::title_values::StandardHookSite;

// The board program's image file: the boot structures, the program at its start, and at each
// hook site the instruction the hook displaces (the board-ready site's leads into the loop,
// the frame-end site's goes on at the loop, the online-wait site's into a round's frame; the
// others return to their caller).
constexpr uint32_t kProgramStart = 0x1000;

// The hook row of a handler in the hook table (its first site).
uint32_t RowOf(title::board::HookHandler handler) {
  for (uint32_t row = 0; row < title::board::kHookCount; ++row)
    if (test::title_values::StandardHookHandlers()[row] == handler) return row;
  throw std::runtime_error("a hook the board program uses has no row in the hook table");
}

// The score line's glyph patterns, as the words the program writes into the pattern RAM: for
// each glyph of kScoreGlyphs its square's four patterns (upper left, upper right, lower left,
// lower right), each eight rows of one word. The glyph stands in its square scaled by
// kScoreGlyphScale at (kScoreGlyphLeft, kScoreGlyphTop).
std::vector<uint32_t> ScoreGlyphPatternWords() {
  constexpr uint32_t kSquare = 16;
  static_assert(kPixelGlyphWidth * kScoreGlyphScale + kScoreGlyphLeft <= kSquare &&
                kPixelGlyphHeight * kScoreGlyphScale + kScoreGlyphTop <= kSquare);
  // One palette for every glyph: the patterns lie in one run.
  static_assert(kScoreFirstPattern % kPatternsPerPalette + 4 * (std::size(kScoreGlyphs) - 1) <= kPatternsPerPalette);
  static_assert(kScoreGlyphs[0] == '0' && kScoreGlyphs[9] == '9' && kScoreGlyphs[kScoreGlyphP] == 'P');
  std::vector<uint32_t> words;
  for (const char c : std::string_view(kScoreGlyphs)) {
    const auto* glyph = std::find_if(std::begin(kPixelFont), std::end(kPixelFont), [c](const PixelGlyph& g) { return g.code == c; });
    if (glyph == std::end(kPixelFont)) throw std::runtime_error("a score line glyph is not in the pixel font");
    const auto set = [&](uint32_t x, uint32_t y) {
      if (x < kScoreGlyphLeft || y < kScoreGlyphTop) return false;
      return PixelSet(*glyph, (x - kScoreGlyphLeft) / kScoreGlyphScale, (y - kScoreGlyphTop) / kScoreGlyphScale);
    };
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
      const uint32_t x0 = 8 * (quarter % 2), y0 = 8 * (quarter / 2);
      for (uint32_t y = 0; y < 8; ++y) {
        // Pixels 0 to 3 in the lower half, 4 to 7 in the upper; the left pixel of a half on top.
        uint32_t word = 0;
        for (uint32_t x = 0; x < 8; ++x) {
          if (!set(x0 + x, y0 + y)) continue;
          word |= kScorePixelValue << (16 * (x / 4) + 12 - 4 * (x % 4));
        }
        words.push_back(word);
      }
    }
  }
  return words;
}

std::vector<uint8_t> BuildProgramImage() {
  using namespace title::board;
  struct Site {
    const char* name;
    uint32_t row;
    const char* displaced;
    const char* back;  // the word after it: how the site returns (null: into a round's frame)
  };
  // bal sites return through g14, call sites with ret.
  const Site sites[] = {
      {"random9_site", RowOf(&HookRandomOfNine), "mov r3, r3", "bx (g14)"},
      {"skip2_site", RowOf(&HookSkipInModeTwo), "mov 1, r5", "bx (g14)"},
      {"versus_site", RowOf(&HookSetVersusWord), "mov r4, r4", "bx (g14)"},
      {"result_site", RowOf(&HookRaiseMatchEventInModeTwo), "mov r4, r4", "bx (g14)"},
      {"sync_site", RowOf(&HookSyncSessionInModeTwo), "mov r4, r4", "bx (g14)"},
      {"versus_sync_site", RowOf(&HookVersusSyncPoint), "mov r4, r4", "bx (g14)"},
      {"online_wait_site", RowOf(&HookOnlineMatchStep), "mov r4, r4", nullptr},  // into round_frame
      {"random_site", RowOf(&HookReturnRandom), "mov r4, r4", "ret"},
      {"menu_gate_site", RowOf(&HookGateOnTopMenuChoice), "mov r4, r4", "bx (g14)"},
  };
  const uint32_t boot_site = StandardHookSite(kBoardBootedRow);
  const uint32_t frame_end_site = StandardHookSite(kFrameEndARow);
  auto hex = [](uint32_t v) { return fmt::format("0x{:X}", v); };
  fmt::dynamic_format_arg_store<fmt::format_context> args;
  args.push_back(fmt::arg("boot_site", hex(boot_site)));
  args.push_back(fmt::arg("frame_end_site", hex(frame_end_site)));
  for (const Site& s : sites) args.push_back(fmt::arg(s.name, hex(StandardHookSite(s.row))));
  args.push_back(fmt::arg("state", hex(kStateBlockAddress)));
  // The game's record area lies in the copy of the backup RAM that the hooks keep in work RAM.
  args.push_back(fmt::arg("record_pointer", hex(kGamePointerAddress)));
  args.push_back(fmt::arg("record_copy", hex(kBackupRamMirrorAddress)));
  args.push_back(fmt::arg("round_frames", kRoundFrames));
  // The game state the flow reads, and the round's result point.
  args.push_back(fmt::arg("state_byte", hex(title::frontend::kResultStateByte)));
  args.push_back(fmt::arg("state_startup", kGameStateStartUp));
  args.push_back(fmt::arg("state_attract", kGameStateAttract));
  args.push_back(fmt::arg("state_round_held", kGameStateRoundHeld));
  args.push_back(fmt::arg("state_round_playing", kGameStateRoundPlaying));
  args.push_back(fmt::arg("state_over", uint32_t{title::frontend::kResultStateValue}));
  args.push_back(fmt::arg("phase_byte", hex(title::frontend::kResultPhaseByte)));
  args.push_back(fmt::arg("phase_over", uint32_t{title::frontend::kResultPhaseValue}));
  args.push_back(fmt::arg("flags_byte", hex(title::frontend::kResultFlagByte)));
  args.push_back(fmt::arg("wait_word", hex(title::frontend::kResultWaitWord)));
  args.push_back(fmt::arg("winner_byte", hex(title::frontend::kResultIndexByte)));
  args.push_back(fmt::arg("speed", kShapeSpeed));
  args.push_back(fmt::arg("reach", kTargetReach));
  args.push_back(fmt::arg("start0_x", kShapeStartX[0]));
  args.push_back(fmt::arg("start1_x", kShapeStartX[1]));
  args.push_back(fmt::arg("start_y", kShapeStartY));
  args.push_back(fmt::arg("field_w", static_cast<uint32_t>(kBoardPictureWidth)));
  args.push_back(fmt::arg("field_top", kPlayAreaTop));
  args.push_back(fmt::arg("field_h_play", static_cast<uint32_t>(kBoardPictureHeight) - kPlayAreaTop));
  args.push_back(fmt::arg("top_margin", kPlayAreaTop + kShapeMargin));
  static_assert(kShapeMargin <= 31, "the margin is an instruction's literal");
  args.push_back(fmt::arg("margin", kShapeMargin));
  args.push_back(fmt::arg("field_w_inner", static_cast<uint32_t>(kBoardPictureWidth) - kShapeMargin - 1));
  args.push_back(fmt::arg("field_h_inner", static_cast<uint32_t>(kBoardPictureHeight) - kShapeMargin - 1));
  // The coprocessor: a command by the address of its port word, parameters and results
  // through the data port.
  auto command = [&](uint8_t number) { return hex(kCoproCommandPort + (uint32_t{number} << 4)); };
  args.push_back(fmt::arg("cmd_identity", command(kCoproSetIdentityRotationCommand)));
  args.push_back(fmt::arg("cmd_translation", command(kCoproSetTranslationCommand)));
  args.push_back(fmt::arg("cmd_rotate_z", command(kCoproRotateZCommand)));
  args.push_back(fmt::arg("cmd_transform", command(kCoproTransformPointCommand)));
  args.push_back(fmt::arg("data_port", hex(kCoproDataPort)));
  args.push_back(fmt::arg("turn", kShapeTurn));
  // The display list: command words of a strip group and of the hand-over.
  auto list_command = [&](uint32_t number) { return hex(number << 23); };
  args.push_back(fmt::arg("list", hex(kListMemoryAddress)));
  args.push_back(fmt::arg("cmd_strip", list_command(kDisplayListStripGroupCommand)));
  args.push_back(fmt::arg("cmd_hand_over", list_command(kDisplayListHandOverCommand)));
  args.push_back(fmt::arg("strip_texcoords", hex(kStripTexcoords)));
  args.push_back(fmt::arg("strip_header", hex(kStripHeader)));
  args.push_back(fmt::arg("strip_end", hex(kStripEnd)));
  args.push_back(fmt::arg("list_start_port", hex(kListStartPort)));
  args.push_back(fmt::arg("polygon_flag_port", hex(kPolygonFlagPort)));
  // The list's prefix: frame parameters over the whole picture (command 3 takes its rows
  // flipped) and the projection scale, so that the strips' points at kShapeDepth land on the
  // picture's pixels about its centre.
  const auto w = static_cast<int16_t>(kBoardPictureWidth), h = static_cast<int16_t>(kBoardPictureHeight);
  const int16_t top = static_cast<int16_t>(kListRowFlip - h), mid = static_cast<int16_t>(kListRowFlip - h / 2);
  test::display::ListAssembler prefix;
  prefix.FrameParameters({{0, top}, {w, kListRowFlip}, {static_cast<int16_t>(w / 2), mid}, {static_cast<int16_t>(w / 2), mid},
                          {static_cast<int16_t>(w / 2), mid}, {static_cast<int16_t>(w / 2), mid}});
  prefix.ProjectionScale(kBoardPictureWidth / 2.0f, kBoardPictureHeight / 2.0f);
  std::string prefix_words = "        .word   ";
  for (size_t i = 0; i < prefix.words().size(); ++i) prefix_words += (i ? ", " : "") + hex(prefix.words()[i]);
  args.push_back(fmt::arg("list_prefix", prefix_words));
  args.push_back(fmt::arg("list_prefix_words", prefix.words().size()));
  args.push_back(fmt::arg("view_x", static_cast<uint32_t>(kBoardPictureWidth / 2.0f)));
  args.push_back(fmt::arg("view_y", static_cast<uint32_t>(kBoardPictureHeight / 2.0f)));
  args.push_back(fmt::arg("depth", kShapeDepth));
  args.push_back(fmt::arg("depth_bits", hex(std::bit_cast<uint32_t>(kShapeDepth))));
  args.push_back(fmt::arg("corner", kShapeCorner));
  args.push_back(fmt::arg("corner_bits", hex(std::bit_cast<uint32_t>(kShapeCorner))));
  // The score line: its palette entry, the layer registers, the glyphs' patterns and where its
  // squares stand in tile map 0.
  args.push_back(fmt::arg("score_colour", hex(kScoreColour)));
  args.push_back(fmt::arg("score_colour_port",
                          hex(kColourTablePort + 2 * (kScoreFirstPattern / kPatternsPerPalette * kPaletteColours + kScorePixelValue))));
  auto layer_register = [&](uint32_t r) { return hex(kLayerRegisterPort + 2 * r); };
  args.push_back(fmt::arg("layer0_value_port", layer_register(0)));
  args.push_back(fmt::arg("layer0_mode_port", layer_register(4)));
  args.push_back(fmt::arg("layer1_mode_port", layer_register(6)));
  args.push_back(fmt::arg("layer2_mode_port", layer_register(5)));
  args.push_back(fmt::arg("layer3_mode_port", layer_register(7)));
  args.push_back(fmt::arg("layer_off", hex(kLayerOff)));
  const std::vector<uint32_t> glyph_words = ScoreGlyphPatternWords();
  std::string glyph_lines;
  for (size_t i = 0; i < glyph_words.size(); i += 8) {
    glyph_lines += "        .word   ";
    for (size_t k = i; k < i + 8; ++k) glyph_lines += (k > i ? ", " : "") + hex(glyph_words[k]);
    glyph_lines += "\n";
  }
  args.push_back(fmt::arg("glyph_patterns", glyph_lines));
  args.push_back(fmt::arg("glyph_words", glyph_words.size()));
  args.push_back(fmt::arg("glyph_count", std::string_view(kScoreGlyphs).size()));
  args.push_back(fmt::arg("glyph_port", hex(kPatternPort + kScoreFirstPattern * kPatternBytes)));
  args.push_back(fmt::arg("glyph_p", kScoreGlyphP));
  args.push_back(fmt::arg("glyph_entry", hex(kScoreFirstPattern | kTilePriority)));
  auto square = [&](uint32_t side, uint32_t column) {
    return hex(kTileMapPort + kScoreLineRow * kTileMapRowBytes + 2 * (kScoreLineColumn[side] + column));
  };
  args.push_back(fmt::arg("label0_p", square(0, 0)));
  args.push_back(fmt::arg("label0_n", square(0, 2)));
  args.push_back(fmt::arg("digits0", square(0, kScoreDigitsColumn)));
  args.push_back(fmt::arg("label1_p", square(1, 0)));
  args.push_back(fmt::arg("label1_n", square(1, 2)));
  args.push_back(fmt::arg("digits1", square(1, kScoreDigitsColumn)));
  args.push_back(fmt::arg("square_bytes", 4));
  args.push_back(fmt::arg("row_bytes", kTileMapRowBytes));
  args.push_back(fmt::arg("row_bytes_next", kTileMapRowBytes + 2));
  args.push_back(fmt::arg("score_max", kScoreMax));
  const std::string source = fmt::vformat(kBoardProgramSource, args);
  // The image holds everything up to the last hook site; the region's size bounds it.
  uint32_t last_site = std::max(boot_site, frame_end_site);
  for (const Site& s : sites) last_site = std::max(last_site, StandardHookSite(s.row));
  std::vector<uint8_t> image(last_site + 8, 0);
  test::i960::BootImage boot;
  boot.interrupt_table = 0x400;  // inside the image file
  boot.supervisor_stack = kSupervisorStack;
  boot.interrupt_stack = kInterruptStack;
  boot.first_instruction = kProgramStart;
  test::i960::WriteBootImage(boot, image);
  auto place = [&image](const test::i960::Program& p) {
    if (p.origin + p.bytes.size() > image.size()) throw std::runtime_error("board program outside its image");
    std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + p.origin);
  };
  const test::i960::Program main = test::i960::Assemble(source, kProgramStart);
  if (main.origin + main.bytes.size() > kStandardHookSiteBase) throw std::runtime_error("board program runs into the hook sites");
  place(main);
  const uint32_t loop = main.Label("loop");
  place(test::i960::Assemble(fmt::format("b 0x{:X}", loop), boot_site));
  place(test::i960::Assemble(fmt::format("mov r4, r4\nb 0x{:X}", loop), frame_end_site));
  const std::string into_round = fmt::format("b 0x{:X}", main.Label("round_frame"));
  for (const Site& s : sites) {
    place(test::i960::Assemble(fmt::format("{}\n{}", s.displaced, s.back ? s.back : into_round.c_str()), StandardHookSite(s.row)));
  }
  return image;
}

// A glyph sheet of one built-in face: kBuiltinGridColumns columns of cells at the face's
// pitch, white texels whose alpha draws our pixel glyph of each printable ASCII code, scaled by
// a whole number and centred in its cell.
std::vector<uint8_t> GlyphSheet(const title::frontend::BuiltinFace& face, uint32_t* width, uint32_t* height) {
  const uint32_t columns = title::frontend::kBuiltinGridColumns;
  const uint32_t rows = title::frontend::kBuiltinGridCells / columns;
  *width = columns * face.pitchX;
  *height = rows * face.pitchY;
  std::vector<uint8_t> texels(size_t{*width} * *height * 4, 0);
  for (size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 1] = texels[i + 2] = 0xFF;
  const uint32_t w = face.cellWidth, h = face.cellHeight;
  const uint32_t scale =
      std::max<uint32_t>(1, std::min(w / (kPixelGlyphWidth + 1), h / (kPixelGlyphHeight + 2)));
  const uint32_t dx = w > kPixelGlyphWidth * scale ? (w - kPixelGlyphWidth * scale) / 2 : 0;
  const uint32_t dy = h > kPixelGlyphHeight * scale ? (h - kPixelGlyphHeight * scale) / 2 : 0;
  for (const PixelGlyph& g : kPixelFont) {
    const auto code = static_cast<uint32_t>(static_cast<unsigned char>(g.code));
    const uint32_t x0 = (code % columns) * face.pitchX + dx, y0 = (code / columns) * face.pitchY + dy;
    for (uint32_t y = 0; y < kPixelGlyphHeight * scale; ++y) {
      for (uint32_t x = 0; x < kPixelGlyphWidth * scale; ++x) {
        if (!PixelSet(g, x / scale, y / scale) || x0 + x >= *width || y0 + y >= *height) continue;
        texels[(size_t{y0 + y} * *width + x0 + x) * 4 + 3] = 0xFF;
      }
    }
  }
  return texels;
}

// The cursor's image: group 0's image after the font sheets; the title screen's picture next.
uint32_t CursorImageId() { return 0x10000u + static_cast<uint32_t>(std::size(title::frontend::kBuiltinFaces)); }
uint32_t TitleImageId() { return CursorImageId() + 1; }
// The backdrop of boxes and of the menus shown during play: one dark colour, stretched.
uint32_t BackdropImageId() { return TitleImageId() + 1; }
// The boxes' own fill and the frame around it, each one colour, stretched.
uint32_t BoxImageId() { return BackdropImageId() + 1; }
uint32_t BoxFrameImageId() { return BoxImageId() + 1; }
// The ranked online menu's name plate: one colour, stretched; its id lies past the ids the other
// boot groups give their own image (0x10000 + the group's id).
uint32_t NamePlateImageId() {
  return std::max(BoxFrameImageId(), 0x10000u + *std::max_element(std::begin(test::archive::kBootGroups),
                                                                   std::end(test::archive::kBootGroups))) + 1;
}

// A square image of one colour (its texels stored blue, green, red, alpha), in group 0.
void AddPlainImage(ArchiveBuilder& images, test::archive::DefinitionLayout& group0, const PlainImage& image) {
  constexpr uint32_t kSide = kBackdropImageSize;
  std::vector<uint8_t> texels(size_t{kSide} * kSide * 4, 0);
  for (size_t i = 0; i < texels.size(); i += 4)
    std::copy(image.colour.begin(), image.colour.end(), texels.begin() + static_cast<std::ptrdiff_t>(i));
  images.AddStored(image.name, test::archive::DdsBuilder(kSide, kSide).Rgb(32, true).MipCount(1).Data(std::move(texels)).Build());
  group0.images.push_back({image.id, image.name});
}

// The title screen's picture: each of kTitleLines centred on its row, white, every pixel of the
// font kTitleScale texels a side; a line's texels are kTitleLineGap rows apart.
std::vector<uint8_t> TitlePicture(uint32_t* width, uint32_t* height) {
  const uint32_t cell = (kPixelGlyphWidth + 1) * kTitleScale, row = kPixelGlyphHeight * kTitleScale + kTitleLineGap;
  *width = kTitlePictureWidth;
  *height = row * static_cast<uint32_t>(std::size(kTitleLines));
  std::vector<uint8_t> texels(size_t{*width} * *height * 4, 0);
  for (size_t line = 0; line < std::size(kTitleLines); ++line) {
    const std::string_view text = kTitleLines[line];
    if (text.size() * cell > *width) throw std::runtime_error("a title line is wider than its picture");
    const uint32_t x0 = (*width - static_cast<uint32_t>(text.size()) * cell) / 2, y0 = static_cast<uint32_t>(line) * row;
    for (size_t i = 0; i < text.size(); ++i) {
      const auto* glyph = std::find_if(std::begin(kPixelFont), std::end(kPixelFont), [&](const PixelGlyph& g) { return g.code == text[i]; });
      if (glyph == std::end(kPixelFont)) throw std::runtime_error("a title line's character is not in the pixel font");
      for (uint32_t y = 0; y < kPixelGlyphHeight * kTitleScale; ++y) {
        for (uint32_t x = 0; x < kPixelGlyphWidth * kTitleScale; ++x) {
          if (!PixelSet(*glyph, x / kTitleScale, y / kTitleScale)) continue;
          uint8_t* t = &texels[(size_t{y0 + y} * *width + x0 + static_cast<uint32_t>(i) * cell + x) * 4];
          t[0] = t[1] = t[2] = t[3] = 0xFF;
        }
      }
    }
  }
  return texels;
}

// Group 0 carries the glyph sheets: record k names image k, and image k is the sheet of the
// face whose texture resource id is k; then the cursor's image.
void AddFontSheets(FolderFiles& files) {
  std::vector<test::archive::DefinitionLayout> defs;
  std::vector<std::array<uint8_t, 48>> records;
  ArchiveBuilder images;
  test::archive::DefinitionLayout group0{0, "g0", "group0.farc", {}, {}};
  for (uint32_t id = 0; id < std::size(title::frontend::kBuiltinFaces); ++id) {
    const auto* face = std::find_if(std::begin(title::frontend::kBuiltinFaces), std::end(title::frontend::kBuiltinFaces),
                                    [id](const auto& f) { return f.textureResourceId == id; });
    if (face == std::end(title::frontend::kBuiltinFaces)) throw std::runtime_error("a font texture id names no face");
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> texels = GlyphSheet(*face, &w, &h);
    images.AddStored("font" + std::to_string(id) + ".dds",
                     test::archive::DdsBuilder(w, h).Rgb(32, true).MipCount(1).Data(std::move(texels)).Build());
    records.push_back(test::archive::GroupRecordBytes(id, 0, 0, float(w), float(h)));
    group0.records.push_back({id, "font" + std::to_string(id)});
    group0.images.push_back({0x10000u + id, "font" + std::to_string(id) + ".dds"});
  }
  // The menus' cursor: a right-pointing triangle, light blue, after the font sheets.
  {
    constexpr uint32_t kSide = kCursorImageSize;
    std::vector<uint8_t> texels(size_t{kSide} * kSide * 4, 0);
    for (uint32_t y = 0; y < kSide; ++y) {
      const uint32_t from_middle = y < kSide / 2 ? kSide / 2 - 1 - y : y - kSide / 2;
      for (uint32_t x = 0; x + 2 * from_middle < kSide && x < kSide; ++x) {
        std::copy(std::begin(kCursorColour), std::end(kCursorColour), texels.begin() + static_cast<std::ptrdiff_t>((size_t{y} * kSide + x) * 4));
      }
    }
    images.AddStored("cursor.dds", test::archive::DdsBuilder(kSide, kSide).Rgb(32, true).MipCount(1).Data(std::move(texels)).Build());
    group0.images.push_back({CursorImageId(), "cursor.dds"});
  }
  // The menus' backdrop, the boxes' fill and frame, the name plate.
  for (const PlainImage& image : PlainImages()) AddPlainImage(images, group0, image);
  // The title screen's picture: its lines in our pixel font.
  {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> texels = TitlePicture(&w, &h);
    images.AddStored("title.dds", test::archive::DdsBuilder(w, h).Rgb(32, true).MipCount(1).Data(std::move(texels)).Build());
    group0.images.push_back({TitleImageId(), "title.dds"});
  }
  // The other groups as the boot folder lists them.
  for (uint32_t id : test::archive::kBootGroups) {
    if (id == 0) {
      defs.push_back(group0);
      continue;
    }
    defs.push_back({id, "g" + std::to_string(id), "group" + std::to_string(id) + ".farc",
                    {{100 + id, "r0"}, {200 + id, "r1"}}, {{0x10000u + id, "i0"}}});
  }
  int replaced = 0;
  for (auto& [path, bytes] : files) {
    if (path == test::archive::BootGroupFile(0)) {
      bytes = test::archive::BuildGroupArchive(test::archive::BuildRecordFile(records), images.Build());
      ++replaced;
    } else if (path == "Data/Resource.DEF") {
      bytes = test::archive::BuildDefinitionsFile(defs);
      ++replaced;
    }
  }
  if (replaced != 2) throw std::runtime_error("the boot folder has no group 0 or no resource definitions");
}

// The title screen's scene item (the notice overlay's pictures while the title waits for a
// player): its front track shows the title picture in the middle of the screen; its back track,
// which stays under the hub too, is an anchor.
std::vector<uint8_t> TitleScene() {
  using test::frontend::SceneCurve;
  test::frontend::SceneItemSpec item;
  item.end = 1001.0f;
  item.elements.resize(2);
  item.elements[1].frames = {TitleImageId()};
  item.lists.resize(1);
  uint32_t w = 0, h = 0;
  TitlePicture(&w, &h);
  for (uint32_t track : {title::net::kNoticeFrontItem, title::net::kNoticeBackItem}) {
    test::frontend::SceneTrackSpec t;
    t.id = track;
    t.end = 1000.0f;
    t.kind = 1;
    const bool front = track == title::net::kNoticeFrontItem;
    t.element = front ? 1 : 0;
    t.curves[test::frontend::kTranslationX] = SceneCurve::Constant(front ? (1280.0f - float(w)) / 2.0f : 0.0f);
    t.curves[test::frontend::kTranslationY] = SceneCurve::Constant(front ? (720.0f - float(h)) / 2.0f : 0.0f);
    item.lists[0].tracks.push_back(t);
  }
  test::frontend::SceneBankBuilder b;
  b.AddItem(item);
  return b.Build();
}

}  // namespace

std::vector<PlainImage> PlainImages() {
  const auto colour = [](const uint8_t (&c)[4]) { return std::array<uint8_t, 4>{c[0], c[1], c[2], c[3]}; };
  // The menus' backdrop: a dark blue, opaque; the boxes' lighter fill and their frame; the light
  // plate under the ranked online menu's player name.
  return {{BackdropImageId(), "backdrop.dds", colour(kBackdropColour)},
          {BoxImageId(), "box.dds", colour(kBoxColour)},
          {BoxFrameImageId(), "box_frame.dds", colour(kBoxFrameColour)},
          {NamePlateImageId(), "name_plate.dds", colour(kNamePlateColour)}};
}

test::frontend_widgets::FrontEndScenes WindowScenes() {
  test::frontend_widgets::FrontEndScenes layout;
  // The text lines (a row's help, a panel's message) stand below the windows' lists.
  // The lobby's prompt at the guide's left (part 89) starts inside the menus' backdrop.
  layout.lineLayoutParts = {{91, 200.0f, 560.0f, 1.0f}, {92, 1080.0f, 620.0f, 1.0f}, {89, 80.0f, 640.0f, 1.0f}};
  // A window's title above its list, and its value column ending at the message area's right.
  layout.extraParts = {{title::frontend::kItemTitlePart, kWindowTitleX, kWindowTitleY, 1.0f},
                       {title::frontend::kPlayStartValuePart, kValueColumnX, kValueColumnY, 1.0f}};
  // The online screens' own places, each apart from the title and the lists' rows and above the
  // boxes of a question or notice: the lobby's search line and the first two rows of its list, the
  // player's name, legend and record; the match screen's countdown, its two players' panels and
  // its footer (below the status box, kind 38); the post-match menu's two players below its rows
  // (the result label, and a label line below it the name and the points).
  layout.extraParts.insert(layout.extraParts.end(), {{607, 200.0f, 212.0f, 1.0f},
                                                     {611, 300.0f, 300.0f, 1.0f},
                                                     {612, 300.0f, 340.0f, 1.0f},
                                                     {608, 200.0f, 380.0f, 1.0f},
                                                     {609, 200.0f, 410.0f, 1.0f},
                                                     {610, 1080.0f, 440.0f, 1.0f},
                                                     {372, 1080.0f, 250.0f, 1.0f},
                                                     {617, 200.0f, 300.0f, 1.0f},
                                                     {618, 700.0f, 300.0f, 1.0f},
                                                     {615, 200.0f, 470.0f, 1.0f},
                                                     {536, 300.0f, 390.0f, 1.0f},
                                                     {537, 300.0f, 452.0f, 1.0f},
                                                     {538, 500.0f, 452.0f, 1.0f},
                                                     {539, 800.0f, 390.0f, 1.0f},
                                                     {540, 800.0f, 452.0f, 1.0f},
                                                     {541, 1000.0f, 452.0f, 1.0f}});
  // The boxes: their message and answers below the lists, over the help lines (a screen shows
  // none while it asks) and above the guide, each on a box of its own, the answers as bright as
  // the message. Each size holds the lines the dialog measures for it (two, three, four); a
  // longer message starts higher.
  using test::frontend_widgets::FrontEndBackdrop;
  using test::frontend_widgets::FrontEndKindScene;
  using test::frontend_widgets::FrontEndPart;
  const auto backdrop = [](float x, float y, float w, float h) {
    return FrontEndBackdrop{BackdropImageId(), float(kBackdropImageSize), x, y, w, h};
  };
  // A box: its lighter fill inside a frame kBoxFrameWidth wide, so that it stands apart from the
  // menu behind it.
  const auto box = [](float x, float y, float w, float h) {
    return FrontEndKindScene{0, {}, FrontEndBackdrop{BoxImageId(), float(kBackdropImageSize), x, y, w, h},
                             FrontEndBackdrop{BoxFrameImageId(), float(kBackdropImageSize), x - kBoxFrameWidth,
                                              y - kBoxFrameWidth, w + 2 * kBoxFrameWidth, h + 2 * kBoxFrameWidth}};
  };
  for (size_t size = 0; size < 3; ++size) {
    for (size_t choice = 0; choice < 2; ++choice) {
      // The answers (two rows, or the button's one) end at the box's bottom.
      const float answer = kDialogAreaBottom - kDialogAnswerPad - kDialogLineHeight * float(choice != 0 ? 2 : 1);
      const float top = answer - kDialogLineHeight * float(size + 2);
      FrontEndKindScene k = box(180.0f, top - kDialogAnswerPad, 920.0f, kDialogAreaBottom - top + kDialogAnswerPad);
      k.kind = title::frontend::kDialogWindowKinds[2 * size + choice];
      k.parts = {{91, 200.0f, top, 1.0f},    {92, 1080.0f, answer, 1.0f}, {94, 600.0f, answer, 1.0f},
                 {95, 680.0f, answer, 1.0f}, {96, 560.0f, answer, 1.0f},  {97, 720.0f, answer, 1.0f},
                 {98, kDialogCursorColumnX, 0.0f, 1.0f}};
      layout.kindScenes.push_back(k);
    }
  }
  // The guide strip (the guide of a box, of the top menu's quit question) stands on a backdrop
  // along the bottom, wherever it is shown.
  layout.kindScenes.push_back(FrontEndKindScene{title::frontend::kPointLineWindowKind, {},
                                                backdrop(60.0f, kGuideStripTop, 1160.0f, 680.0f - kGuideStripTop)});
  // The menus shown during play stand on a backdrop of their own, over the board's picture: the
  // top menu (by its rows) and the result-point menu with its tally under the rows, the main
  // menu and its screens, the character screens and the rankings.
  const auto menu_backdrop = backdrop(60.0f, 120.0f, 1160.0f, 560.0f);
  // The online match's post-match menu stands over the board's last picture and under the
  // session's notices: its backdrop covers the whole screen, as the online screens' do.
  for (int32_t kind : kMenuBackdropKinds) {
    const bool whole = kind == title::frontend::kPostMatchListWindowKind;
    layout.kindScenes.push_back(FrontEndKindScene{kind, {}, whole ? backdrop(0.0f, 0.0f, 1280.0f, 720.0f) : menu_backdrop});
  }
  // The online screens' background window and the match-type screen cover the whole screen: no
  // square of the board's last picture shows beside or above their panels.
  for (int32_t kind : kOnlineBackdropKinds) {
    const bool whole = kind == kOnlineBackgroundKind || kind == kMatchTypeKind;
    layout.kindScenes.push_back(FrontEndKindScene{kind, {}, whole ? backdrop(0.0f, 0.0f, 1280.0f, 720.0f) : menu_backdrop});
  }
  // The credits roll over the whole screen, from its bottom edge to its top; the picture pages'
  // window (under their pages' windows) leaves the guide's strip to the guide drawn under it.
  layout.kindScenes.push_back(FrontEndKindScene{title::frontend::kTextRollWindowKind, {}, backdrop(0.0f, 0.0f, 1280.0f, 720.0f)});
  layout.kindScenes.push_back(FrontEndKindScene{title::frontend::kExtraSecondWindowKind, {},
                                                backdrop(60.0f, 120.0f, 1160.0f, kGuideStripTop - 120.0f)});
  for (FrontEndKindScene& k : layout.kindScenes) {
    if (k.kind == title::frontend::kOptionsWindowKind) {
      // The options' list (a kind the main menu's list shares): its rows start right of the
      // cursor's column, and the pair keeps the main menu's rows centred on the screen.
      k.parts = {{91, kOptionsRowX, 250.0f, 1.0f}, {92, 1280.0f - kOptionsRowX, 400.0f, 1.0f}};
    }
    if (k.kind == title::frontend::kSinglePlayWindowKind || k.kind == title::frontend::kHubWindowKind) {
      // The other lists of labels and values, the single play panel and the online search
      // options (15), the online create options (16, a kind the hub's centred list shares), the
      // same: labels right of the cursor's column, values ending at part 93.
      k.parts = {{91, kOptionsRowX, 250.0f, 1.0f}, {92, 1280.0f - kOptionsRowX, 400.0f, 1.0f}};
    }
    if (k.kind >= title::frontend::kTopMenuFitFirstKind && k.kind <= title::frontend::kTopMenuDefaultKind) {
      // The header ("Player 1") starts at its part: centred on the screen.
      k.parts = {{title::frontend::kTopMenuHeaderPart, kTopMenuHeaderX, kWindowTitleY, 1.0f}};
    } else if (k.kind == title::frontend::kTopMenuVariant1Kind) {
      k.parts = {{536, 200.0f, 430.0f, 1.0f}, {537, 200.0f, 494.0f, 1.0f}, {538, 480.0f, 494.0f, 1.0f},
                 {539, 700.0f, 430.0f, 1.0f}, {540, 700.0f, 494.0f, 1.0f}, {541, 980.0f, 494.0f, 1.0f}};
    } else if (k.kind == title::frontend::kCharacterMainKind) {
      // The page's title under the header; the cursor left of the lines, which start at part 91.
      k.parts = {{title::frontend::kCharacterTitlePart, 640.0f, 214.0f, 1.0f},
                 {title::frontend::kWindowCursorPart, kLeftLinesCursorX, 0.0f, 1.0f}};
    } else if (k.kind == title::frontend::kSettingsWindowKind) {
      // The preset's name under the title, the columns' captions, then the buttons' rows.
      k.parts = {{535, 640.0f, 212.0f, 1.0f}, {534, 440.0f, 212.0f, 1.0f}, {284, 260.0f, 262.0f, 1.0f},
                 {285, 1000.0f, 262.0f, 1.0f}, {91, 200.0f, 290.0f, 1.0f}};
    }
  }
  // The rankings: the board's name and the column's under the title, the legend and the rows
  // below them; the online screen's note and the reading box under the rows.
  for (FrontEndKindScene& k : layout.kindScenes) {
    if (k.kind == title::frontend::kRankingMainKind) {
      k.parts = {{542, 640.0f, 214.0f, 1.0f}, {276, 640.0f, 260.0f, 1.0f}, {374, 200.0f, 280.0f, 1.0f},
                 {278, 200.0f, 310.0f, 1.0f}, {373, 1080.0f, 280.0f, 1.0f}, {533, 1080.0f, 310.0f, 1.0f}};
    }
  }
  layout.extraParts.insert(layout.extraParts.end(), {{282, 200.0f, 520.0f, 1.0f}, {283, 1080.0f, 550.0f, 1.0f}});
  FrontEndKindScene reading = box(180.0f, 400.0f, 920.0f, 50.0f);
  reading.kind = title::frontend::kRankingReadingKind;
  reading.parts = {{282, 200.0f, 410.0f, 1.0f}, {283, 1080.0f, 440.0f, 1.0f}};
  layout.kindScenes.push_back(reading);
  // The information pages: three headings, each over its box (the third over two).
  const std::vector<FrontEndPart> info = {{301, 200.0f, 214.0f, 1.0f}, {306, 220.0f, 244.0f, 1.0f}, {307, 1080.0f, 274.0f, 1.0f},
                                          {302, 200.0f, 304.0f, 1.0f}, {308, 220.0f, 334.0f, 1.0f}, {309, 1080.0f, 364.0f, 1.0f},
                                          {303, 200.0f, 394.0f, 1.0f}, {310, 220.0f, 424.0f, 1.0f}, {311, 1080.0f, 454.0f, 1.0f},
                                          {312, 220.0f, 464.0f, 1.0f}, {313, 1080.0f, 494.0f, 1.0f}};
  for (int32_t kind : kInfoPageKinds) {
    layout.kindScenes.push_back(FrontEndKindScene{kind, info, menu_backdrop});
  }
  // The ranked online menu draws its player name in black: a light plate over the backdrop holds
  // a name of kNamePlateChars characters at the small text height from the name's place (part
  // 608 and the layout's indent), below the rows, right of the status icon and above the legend.
  {
    const title::frontend::ScreenLayout& values = test::title_values::StandardScreenValues().layout;
    const auto name = std::find_if(layout.extraParts.begin(), layout.extraParts.end(),
                                   [](const FrontEndPart& p) { return p.id == title::frontend::kLobbyNamePart; });
    if (name == layout.extraParts.end()) throw std::runtime_error("the window scenes place no player name");
    const float height = values.onlineSmallTextHeight;
    const FrontEndBackdrop plate{NamePlateImageId(), float(kBackdropImageSize), name->x + values.lobbyNameIndent - kNamePlatePad,
                                 name->y - kNamePlatePad, float(kNamePlateChars) * height + 2 * kNamePlatePad,
                                 height + 2 * kNamePlatePad};
    for (FrontEndKindScene& k : layout.kindScenes) {
      if (k.kind != title::frontend::kLobbyMenuRankedWindowKind) continue;
      k.plates.push_back(plate);
    }
  }
  // The lists' cursor: in a column (part 98) left of the rows of the lists that set values
  // (kOptionsRowX) and of every centred row of up to 15 characters ("Button settings"); the
  // single play panel and the online search and create options (15, 16) start their labels where
  // the options do, the pair keeping the centred lists that share their kinds in the middle. The
  // kind the options during play share with the main menu over the game and the online play
  // menu (13) starts its labels at kOverGameRowX, its pair (parts 92 and 93) as far right of the
  // middle, and has its cursor left of them. The centred lists of their own kinds have the cursor
  // just left of their widest row: the match-type screen and the save file's rows (11, "Check the
  // save file"), the top menu and the result-point menu ("Back to the game"), the post-match menu
  // ("The other player's card").
  const auto column = [](float x) { return FrontEndPart{title::frontend::kWindowCursorPart, x, 0.0f, 1.0f}; };
  layout.extraParts.push_back(column(kListCursorColumnX));
  for (FrontEndKindScene& k : layout.kindScenes) {
    if (k.kind == title::frontend::kSinglePlayWindowKind || k.kind == title::frontend::kHubWindowKind) {
      k.parts = {{91, kOptionsRowX, 250.0f, 1.0f}, {92, 1280.0f - kOptionsRowX, 400.0f, 1.0f}};
    } else if (k.kind == title::frontend::kOptionsOverGameWindowKind) {
      k.parts = {{91, kOverGameRowX, 250.0f, 1.0f},
                 {92, 1280.0f - kOverGameRowX, 400.0f, 1.0f},
                 {93, 1280.0f - kOverGameRowX, 250.0f, 1.0f},
                 column(kOverGameCursorColumnX)};
    } else if (k.kind == title::frontend::kSaveDataWindowKind) {
      k.parts.push_back(column(CentredListCursorColumn(19)));
    } else if (k.kind == title::frontend::kPostMatchListWindowKind) {
      k.parts.push_back(column(CentredListCursorColumn(23)));
    } else if ((k.kind >= title::frontend::kTopMenuFitFirstKind && k.kind <= title::frontend::kTopMenuDefaultKind) ||
               k.kind == title::frontend::kTopMenuVariant1Kind) {
      k.parts.push_back(column(CentredListCursorColumn(16)));
    }
  }
  // The cursor's triangle to the left of the selected row.
  layout.cursorImage = CursorImageId();
  layout.cursorOffsetX = kCursorOffsetX;
  layout.cursorOffsetY = kCursorOffsetY;
  // The players' names of an online match, under their sides of the score line, on every
  // display mode.
  for (uint32_t item : {title::frontend::kNameLayoutItem, title::frontend::kNameLayoutItem + 1}) {
    layout.itemSixLayouts.push_back({item,
                                     {{title::frontend::kFirstNamePart, kFirstNameX, kNameLineY, 1.0f},
                                      {title::frontend::kSecondNamePart, kSecondNameX, kNameLineY, 1.0f}}});
  }
  return layout;
}

namespace {

// Bank 0 carries the front end's window scenes: every window kind's track over the window
// parts, the layouts, status icons, list arrows and the cursor styles' items, as the widgets'
// scene set lays them out for the built-in window kind table. The other banks stay as the boot
// folder has them.
void AddWindowScenes(FolderFiles& files) {
  const std::vector<test::frontend::SceneBankFile> scenes = test::frontend_widgets::BuildFrontEndSceneSet(WindowScenes());
  if (scenes.size() != 1 || scenes[0].id != 0) throw std::runtime_error("the window scenes are not one bank 0");
  std::vector<test::archive::BankLayout> banks;
  const std::vector<uint8_t> intro = test::archive::BootIntroBank();
  const uint32_t title_bank = title::net::kNoticePictureResource >> 16, title_item = title::net::kNoticePictureResource & 0xFFFF;
  for (uint32_t id : test::archive::kBootBanks) {
    const std::string name = "bank" + std::to_string(id);
    if (id == title_bank) {
      banks.push_back({id, name, name, 0, {{title_item, "title"}}});
    } else if (id == scenes[0].id) {
      test::archive::NameTable items;
      for (uint32_t item : scenes[0].items) items.push_back({item, "scene" + std::to_string(item)});
      banks.push_back({id, name, name, 0, items});
    } else if (id == 7 && !intro.empty()) {
      banks.push_back({id, name, name, 0, {{11, "intro"}}});
    } else {
      banks.push_back({id, name, name, 0, {{1, "full"}, {2, "empty"}}});
    }
  }
  int replaced = 0;
  for (auto& [path, bytes] : files) {
    if (path == test::archive::BootBankFile(scenes[0].id)) {
      bytes = test::archive::BuildBankArchive(scenes[0].bank);
      ++replaced;
    } else if (path == test::archive::BootBankFile(title_bank)) {
      bytes = test::archive::BuildBankArchive(TitleScene());
      ++replaced;
    } else if (path == "Data/Bank.def") {
      bytes = test::archive::BuildBankDefinitionsFile(banks);
      ++replaced;
    }
  }
  if (replaced != 3) throw std::runtime_error("the boot folder has no bank 0, no title bank or no bank definitions");
}

// The font file: faces 1 and 2 (the built-in faces the file fills) with a glyph record per
// printable ASCII code at its grid cell.
std::vector<uint8_t> FontFile() {
  test::frontend::FontFileBuilder b;
  for (const auto& face : title::frontend::kBuiltinFaces) {
    if (face.fileFaceId < 0) continue;
    test::frontend::FontBlockSpec block;
    block.faceId = static_cast<uint32_t>(face.fileFaceId);
    block.scaleNumerator = face.scaleNumerator;
    block.scaleDenominator = face.scaleDenominator;
    block.columns = title::frontend::kBuiltinGridColumns;
    for (uint16_t code = 0x20; code < 0x7F; ++code) {
      block.glyphs.push_back({code, 0, static_cast<uint8_t>(code % title::frontend::kBuiltinGridColumns),
                              static_cast<uint8_t>(code / title::frontend::kBuiltinGridColumns), 0, face.pitchX});
    }
    b.Add(std::move(block));
  }
  return b.Archive();
}

}  // namespace

// The demo's own texts, by message id, written from what each screen does. Guide lines
// (ids 0 to 30) are read from 31 ids further on while the confirm and cancel buttons keep
// their places, so each stands at both ids.
struct DemoText {
  int32_t id;
  const char* text;
};
constexpr DemoText kGuideTexts[] = {
    {0, "A: choose"},
    {3, "Up/Down: move   A: choose   B: back"},
    {4, "Reading the rankings..."},
    {6, "B: back"},
    {8, "A: close"},
    {10, "Up/Down: move   A: choose   B: back"},
    {20, "A: see this player   B: back"},
    {24, "A: choose   Y: pictures   B: back"},
    {25, "A: next page   B: back"},
    {28, "Left/Right: browse   B: back"},
    {12, "A: ready   B: leave"},
    {13, "A: not ready   B: leave"},
    {14, "A: start   B: leave"},
};
constexpr DemoText kScreenTexts[] = {
    // The hub: its title, rows and the help line of each row.
    {178, "ZQR VEXO demo"},
    {179, "Single play"},
    {180, "Versus play"},
    {181, "Online match"},
    {183, "Rankings"},
    {185, "Achievements"},
    {186, "Main menu"},
    {189, "Quit"},
    {62, "Play alone on the board."},
    {63, "Two players on one machine: player 2 needs a second pad."},
    {64, "Play a match against another program over the network."},
    {66, "See the online rankings."},
    {67, "See the achievements."},
    {68, "Options, settings and the save file."},
    {72, "Leave the game."},
    {670, "Quit the game?"},
    // The play-start panels: a title, the help of each play option (the demo's board program
    // takes them and plays the same round whatever they say; their names and values are set
    // below) and the wait for player 2.
    {217, "Single play"},
    {337, "Versus play"},
    {77, "Left/Right: difficulty (the demo ignores it)."},
    {78, "Left/Right: rounds per match (the demo ignores it)."},
    {79, "Left/Right: game speed (the demo ignores it)."},
    {82, "Left/Right: energy per side (the demo ignores it)."},
    {83, "Left/Right: round time (the demo ignores it)."},
    {85, "Left/Right: no handicap (the demo ignores it)."},
    {86, "Left/Right: player 1 weaker (the demo ignores it)."},
    {87, "Left/Right: player 2 weaker (the demo ignores it)."},
    {88, "Left/Right: both weaker (the demo ignores it)."},
    {92, "Player 2: press START on a second pad."},
    // The match-type screen and its messages.
    {338, "Online match"},
    {340, "Ranked match"},
    {341, "Player match"},
    {94, "A match that counts for the rankings."},
    {95, "A match that does not count."},
    {73, "This program cannot play online."},
    {74, "Not signed in to the online service (start with --xam.live=true)."},
    {75, "No player is signed in."},
    {707, "Signing in to the online service..."},
    {680, "The connection to the online service was lost."},
    {696, "Go online?"},
    // The online lobby, its options and the match.
    {343, "Ranked match"},
    {344, "Player match"},
    {346, "Quick match"},
    {347, "Find a match"},
    {348, "Host a match"},
    {349, "Host a ranked match"},
    {351, "Watchers"},
    {372, "Off"},
    {373, "On"},
    {376, "Group B"},
    {371, "Voice"},
    {374, "Match group"},
    {359, "Friends' places"},
    {375, "Group A"},
    {377, "Any"},
    {379, "Y: player card  "},
    {383, "Points"},
    {384, "Matches"},
    {385, "Wins"},
    {386, "Losses"},
    {398, "The other player's card"},
    {400, "Player 1's card"},
    {402, "Player 2's card"},
    {404, "Review the other player"},
    {405, "Back to the lobby"},
    {406, "Play again"},
    {685, "Waiting for the other console."},
    {697, "Leave the match?"},
    {698, "The match cannot be left now."},
    {701, "Leave the match to join your invitation?"},
    {702, "Leave the match to accept the invitation?"},
    {708, "Please wait..."},
    // The questions of leaving the online play menu, the lobby's status box, the notices that end
    // an online session (on both programs when a player leaves), the invitation notice and the
    // flow's notice of a profile without a record.
    {675, "Leave player matches?"},
    {674, "Leave ranked matches?"},
    {699, "Leave the lobby?"},
    {677, "Looking for a match..."},
    {678, "Opening a match for others to join..."},
    {727, "Setting up the match..."},
    {692, "The other player has left the match."},
    {686, "The match could not start: a player did not answer."},
    {689, "The match could not be joined."},
    {690, "The match is full."},
    {691, "The match could not be joined: sign in to the online service first."},
    {694, "The online session has ended."},
    {703, "An invitation has come: leave the match to join it."},
    {704, "Another player has an invitation."},
    {695, "This player's online record could not be read."},
    {729, "Online"},
    // The online lobby's menu and settings help, its search, its player list and its prompts.
    {97, "Join the first ranked match that has room."},
    {98, "Join the first match that has room."},
    {99, "Choose a match from a list."},
    {100, "Open a match for others to join."},
    {101, "Open a ranked match for others to join."},
    {107, "Left/Right: matches meet only in the same group."},
    {103, "Left/Right: places for players who only watch."},
    {84, "Left/Right: a match of any handicap."},
    {104, "Left/Right: places kept for invited friends."},
    {106, "Left/Right: talk with the other player or not."},
    {110, "The chosen match:"},
    {679, "No match was found."},
    {113, "Waiting for players to join."},
    {114, "Everyone is here: the match can start."},
    {115, "Connecting to the other players..."},
    {116, "Connecting..."},
    {160, "Press"},
    {378, "Y: player card   "},
    {382, "X: search again"},
    {387, "Reserved"},
    {388, "X to start the match"},
    {390, "X to start now"},
    {391, "RB to invite your party"},
    {392, "RB to invite a friend"},
    {512, "Back:"},
    // The top menu, the main menu and its screens.
    {191, "Player 1"},
    {192, "Player 2"},
    {418, "Main menu"},
    {419, "Information"},
    {420, "Button settings"},
    {421, "Options"},
    {422, "Save file"},
    {423, "Credits"},
    {117, "How to play the demo."},
    {118, "Choose what each button does."},
    {119, "Change the sound and the picture."},
    {120, "Load or check the save file."},
    {121, "Who made this program."},
    {424, "Information"},
    {425, "Button settings"},
    {426, "Options"},
    {427, "Save file"},
    // The information pages: three headings and their boxes a page.
    {586, "The demo"},
    {587, "Two squares on a board."},
    {588, "Moving"},
    {589, "Stick, d-pad or W A S D."},
    {592, "Scoring"},
    {591, "Versus: find the hidden point."},
    {593, "A versus round lasts 30 seconds."},
    {594, "Playing together"},
    {595, "Versus: a second pad joins."},
    {596, "Online"},
    {597, "Two programs play a match."},
    {598, "Menus"},
    {599, "BACK opens the menu in play."},
    // The picture pages (the main menu's Y shortcut) and their last page's message.
    {605, "The picture pages of the demo."},
    {606, "A or B: back to the main menu."},
    // The button settings: captions, presets (each name says how to change it), the buttons and
    // the actions they can take.
    {539, "Button"},
    {541, "Action"},
    {546, "Preset 1   Left/Right: change"},
    {547, "Preset 2   Left/Right: change"},
    {548, "Preset 3   Left/Right: change"},
    {549, "Preset 4   Left/Right: change"},
    {550, "Preset 5   Left/Right: change"},
    {551, "Preset 6   Left/Right: change"},
    {499, "A button"},
    {500, "B button"},
    {501, "Y button"},
    {502, "X button"},
    {503, "LB button"},
    {504, "RB button"},
    {506, "LT button"},
    {507, "RT button"},
    // The actions are the board's eight buttons; the demo's board program reads only the stick,
    // so each says that it does nothing there.
    {531, "Board button 1: unused"},
    {532, "Board button 2: unused"},
    {533, "Board button 3: unused"},
    {534, "Board button 4: unused"},
    {535, "Board button 5: unused"},
    {536, "Board button 6: unused"},
    {537, "Board button 7: unused"},
    {538, "Board button 8: unused"},
    // The options: labels, help lines (their values are set below).
    {451, "Music volume"},
    {429, "Effects volume"},
    {476, "Screen mode"},
    {480, "Brightness"},
    {473, "Auto save"},
    {124, "Left/Right: the music's loudness."},
    {125, "Left/Right: the effects' loudness."},
    {128, "Left/Right: how the picture fills the screen."},
    {129, "Left/Right: the picture's brightness."},
    {126, "Left/Right: save after each game or not."},
    {477, "Original"},
    {478, "Wide"},
    {479, "Full screen"},
    {474, "Off"},
    {475, "On"},
    // The save-data screen: load the save file (after its question) and the check of the save
    // file.
    {555, "Save file"},
    {556, "Load save file"},
    {558, "Check the save file"},
    {131, "Load your settings back from the save file."},
    {132, "Check the save file on the storage."},
    {634, "Load the save file?"},
    {409, "Rankings"},
    {412, "Demo board"},
    {414, "Friends"},
    {415, "Around you"},
    {416, "From the top"},
    {417, "Rank   Name   Points"},
    {709, "Loading the rankings..."},
    {710, "Online"},
    {711, "Online service"},
    {721, "Choose a ranking."},
    {724, "Offline"},
    {672, "Quit the game?"},
    // The in-game top menu and the result-point menu.
    {730, "Back to the game"},
    {731, "How to play"},
    {732, "Main menu"},
    {733, "Rankings"},
    {734, "Online friends"},
    {735, "Online party"},
    {736, "Achievements"},
    {737, "Quit the game"},
    {738, "Next round"},
    {739, "Play again"},
    // The character screens: the demo's pages of how to play (their lines are set below).
    {196, "How to play"},
    {197, " of the demo"},
    {198, "Legend"},
    {199, "Each line: something to do,\nand beside it the buttons that do it."},
    // Boxes: choices and buttons, the save notice and the save file's questions and errors.
    {138, "Yes"},
    {139, "No"},
    {142, "OK"},
    {747, "Saving. Do not switch off."},
    {168, "Player 1"},
    {169, "Player 2"},
    {170, "Player 3"},
    {171, "Player 4"},
    {173, "Loading..."},
    {174, "Saving..."},
    {623, "Sign in to save the game."},
    {630, "The save file could not be read. Try again, or start a new one?"},
    {631, "The save file could not be read. Try again?"},
    {632, "The storage could not be used. Choose another?"},
    {633, "Overwrite the save file?"},
    {635, "Create a save file?"},
    {636, "There is no save file."},
    {642, "There is no storage to save on."},
    {644, "The storage in use is gone."},
    {645, "A storage device was found and chosen: the game keeps its save file there."},
    {646, "A player signed out."},
    {647, "The player signed out."},
    {648, "Not enough space to save: {KB} KB more are needed."},
    {653, "The save file is damaged; it could not be saved."},
    {654, "The game could not be saved."},
    {657, "The save file is damaged."},
    {658, "The save file could not be read."},
    {667, "Yes"},
    {668, "No"},
    {669, "OK"},
    {713, "This player's profile cannot be seen."},
};

// The pages of the character screens (how to play the demo), one per column: its name and its
// lines, each something to do and, on the line below, the buttons that do it.
struct HelpLine {
  const char* what;
  std::string how;
};
struct HelpPage {
  const char* name;
  std::vector<HelpLine> lines;
};
std::vector<HelpPage> HelpPages() {
  const std::string round = fmt::format("{} seconds", kRoundSeconds);
  return {
      {"The square",
       {{"Move up", "Stick or d-pad up, or W"},
        {"Move down", "Stick or d-pad down, or S"},
        {"Move left", "Stick or d-pad left, or A"},
        {"Move right", "Stick or d-pad right, or D"},
        {"Move on a slant", "Two directions at once"},
        {"Roll", "Any move turns the square"},
        {"Stop", "Let go"},
        {"Stay in view", "The edges hold the square"},
        {"Score, in versus", "Find the hidden point"},
        {"See the scores", "Along the top of the picture"},
        {"Win a versus round", "Score more in " + round},
        {"Open the menu", "BACK (Backspace or Tab)"}}},
      {"The keys",
       {{"The stick", "W A S D or the arrow keys"},
        {"The d-pad", "Shift and an arrow key"},
        {"A", "K or Space"},
        {"B", "L or X"},
        {"X", "J or Z"},
        {"Y", "I or C"},
        {"LB and RB", "U and O"},
        {"LT and RT", "Q and E"},
        {"START and BACK", "Return, and Backspace or Tab"}}},
      {"The menus",
       {{"Move the cursor", "Up and Down"},
        {"Change a value", "Left and Right"},
        {"Choose", "A"},
        {"Go back", "B"},
        {"See the pictures", "Y in the main menu"},
        {"Roll the credits faster", "Hold X"},
        {"Open the legend", "Y on this screen"},
        {"Close the legend", "B"},
        {"Turn the page", "Left and Right on this screen"},
        {"Scroll the lines", "Up and Down on this screen"}}},
      {"Single play",
       {{"Begin", "Single play on the hub, then A"},
        {"Play", "Move the square"},
        {"No rounds", "Single play has no score"},
        {"Play options", "Kept; the demo plays alike"},
        {"Pause", "BACK opens the menu"},
        {"Go on", "Back to the game"},
        {"Leave", "Quit the game, then Yes"}}},
      {"Versus play",
       {{"Begin", "Versus play, START on a second pad"},
        {"Score", "Find the hidden point"},
        {"A round", round + ", then the result"},
        {"Another round", "Next round or Play again"},
        {"Leave", "Quit the game on the result"}}},
      {"Online play",
       {{"Begin", "Online match on the hub"},
        {"Sign in", "Start with --xam.live=true"},
        {"Ranked match", "Counts for the rankings"},
        {"Player match", "Does not count"},
        {"Quick match", "Joins the first match with room"},
        {"Find a match", "Choose one from a list"},
        {"Host a match", "Others join your match"},
        {"Match settings", "Left and Right on each row"},
        {"Get ready", "A in the lobby"},
        {"Leave the lobby", "B in the lobby"},
        {"Two programs", "Each plays one side"}}},
      {"The main menu",
       {{"Information", "What the demo is"},
        {"Button settings", "What each button does"},
        {"Options", "The sound and the picture"},
        {"Save file", "Load or check it"},
        {"Credits", "Who made this program"},
        {"Pictures", "Y in the main menu"},
        {"In play", "BACK, then Main menu"},
        {"Leave it", "B"}}},
      {"The options",
       {{"Music volume", "Left and Right: level 0 to 10"},
        {"Effects volume", "Left and Right: level 0 to 10"},
        {"Screen mode", "Left and Right: how the picture fills"},
        {"Brightness", "Left and Right: level 0 to 10"},
        {"Auto save", "Left and Right: on or off"},
        {"Done", "A keeps what you set"}}},
      {"The top menu",
       {{"Open or close it", "BACK in play"},
        {"Choose a row", "Up and Down, then A"},
        {"Back to the game", "Closes the menu"},
        {"How to play", "These pages"},
        {"Main menu", "Information, buttons, options"},
        {"Rankings", "The online rankings"},
        {"Online friends", "When online; it closes the menu"},
        {"Online party", "When online; it closes the menu"},
        {"Achievements", "The system's own view"},
        {"Quit the game", "Back to the hub, after Yes"}}},
      {"The credits",
       {{"Open them", "Credits in the main menu"},
        {"Faster", "Hold X"},
        {"Leave", "B"},
        {"The end", "They close after the last line"}}},
      {"The pad",
       {{"Stick", "Moves the square and the cursor"},
        {"D-pad", "The same as the stick"},
        {"A", "Chooses"},
        {"B", "Goes back"},
        {"X", "Rolls the credits faster"},
        {"Y", "The pictures, the legend"},
        {"START", "Joins as player 2"},
        {"BACK", "Opens the menu in play"},
        {"LB, RB, LT and RT", "Not used by the demo"}}},
  };
}

// A text per value: "<n> <unit>" from a table of the values the board is handed.
template <class T, size_t N>
std::vector<std::string> Counted(const std::array<T, N>& table, const char* unit) {
  std::vector<std::string> out;
  for (const T& n : table) out.push_back(fmt::format("{} {}", unsigned{n}, unit));
  return out;
}

// "None", "1 <one>", "2 <many>", ... up to last.
std::vector<std::string> Places(int32_t last, const char* one, const char* many) {
  std::vector<std::string> out = {"None"};
  for (int32_t n = 1; n <= last; ++n) out.push_back(fmt::format("{} {}", n, n == 1 ? one : many));
  return out;
}

// The message file: "T<id>" for every id, the demo's texts for the ids its screens draw, the
// play options' names and values and the pages of the character screens.
std::vector<uint8_t> BuildMessageFile() {
  test::frontend_widgets::MessageFileBuilder texts;
  for (uint32_t id = 0; id < static_cast<uint32_t>(title::frontend::kMessageTextCount); ++id) {
    texts.Set(id, "T" + std::to_string(id));
  }
  // The play options: the play-start panels' rows (the versus panel has the single panel's
  // but the first; the match settings share three), each a setting of the game the title hands
  // to the board as play begins, and each value a text (label + 1 + value). The rounds and the
  // round time name the values of the demo's own tables.
  const title::board::HookDataTables& tables = test::title_values::StandardHookDataTables();
  const std::pair<const char*, std::vector<std::string>> options[] = {
      {"Difficulty", {"Easy", "Normal", "Hard"}},
      {"Rounds", Counted(tables.modeTableByte4, "rounds")},
      {"Speed", {"Slow", "Normal", "Fast", "Fastest"}},
      {"Energy", {"Low", "Normal", "High", "Higher", "Highest"}},
      {"Round time", Counted(tables.modeTableByte6, "s")},
      {"Handicap", {"Off", "Player 1", "Player 2", "Both"}},
  };
  const auto single = title::frontend::kSinglePlayLabelTexts;
  const auto last = test::title_values::StandardScreenValues().singlePlayLastValues;
  for (size_t row = 0; row < single.size(); ++row) {
    const auto& [name, values] = options[row];
    if (values.size() != static_cast<size_t>(last[row]) + 1) throw std::runtime_error("a play option has not one text per value");
    texts.Set(static_cast<uint32_t>(single[row]), name);
    for (size_t v = 0; v < values.size(); ++v) texts.Set(static_cast<uint32_t>(single[row] + 1) + static_cast<uint32_t>(v), values[v]);
  }
  // The options' values: a row's value v shows text label + 1 + v; the volumes and the
  // brightness read as "Level n", the others have their own texts above.
  for (const int32_t label : {451, 429, 480}) {
    for (int32_t v = 0; v <= 10; ++v) texts.Set(static_cast<uint32_t>(label + 1 + v), fmt::format("Level {}", v));
  }
  // The character screens: each column's page, its name and its lines (what to do on the left,
  // the buttons that do it on the right, a line lower).
  const std::vector<HelpPage> pages = HelpPages();
  if (pages.size() != title::frontend::kCharacterColumnTable.size()) throw std::runtime_error("not one help page per column");
  for (size_t c = 0; c < pages.size(); ++c) {
    const auto& column = title::frontend::kCharacterColumnTable[c];
    if (pages[c].lines.size() != static_cast<size_t>(column.secondBase - column.firstId)) {
      throw std::runtime_error(fmt::format("help page {} has not one line per line of its column", c));
    }
    texts.Set(static_cast<uint32_t>(column.nameId), pages[c].name);
    for (size_t i = 0; i < pages[c].lines.size(); ++i) {
      texts.Set(static_cast<uint32_t>(column.firstId) + static_cast<uint32_t>(i), pages[c].lines[i].what);
      texts.Set(static_cast<uint32_t>(column.secondBase) + static_cast<uint32_t>(i), pages[c].lines[i].how);
    }
  }
  // The match settings' places: setting 0 the places for consoles that only watch (the match's
  // extra places), setting 6 those kept for invited friends (its private places): label + 1 + v.
  const std::vector<std::string> watchers = Places(title::frontend::kMatchSettingMaximum[0], "watcher", "watchers");
  for (size_t v = 0; v < watchers.size(); ++v) texts.Set(352 + static_cast<uint32_t>(v), watchers[v]);
  const std::vector<std::string> places = Places(title::frontend::kMatchSettingMaximum[6], "place", "places");
  for (size_t v = 0; v < places.size(); ++v) texts.Set(360 + static_cast<uint32_t>(v), places[v]);
  for (const DemoText& t : kGuideTexts) {
    texts.Set(static_cast<uint32_t>(t.id), t.text);
    texts.Set(static_cast<uint32_t>(t.id + title::frontend::kSwapTextOffset), t.text);
  }
  for (const DemoText& t : kScreenTexts) texts.Set(static_cast<uint32_t>(t.id), t.text);
  texts.Set(kBootNoticeTextId, test::archive::kBootMessageText);
  texts.Set(title::net::kMatchNoticeText, "Waiting for the other console.");
  return texts.Build(static_cast<uint32_t>(title::frontend::kMessageTextCount));
}

std::vector<uint8_t> BuildMessageArchive(const std::vector<uint8_t>& file) {
  ArchiveBuilder a;  // language 0's texts and every other language's
  for (const std::string& name : test::archive::StandardMessageMembers()) a.AddStored(name, file);
  return a.Build();
}

namespace {

std::vector<uint8_t> MessageArchive() { return BuildMessageArchive(BuildMessageFile()); }

// The sound set: a short tone for each cue the boot, the title screen and the front end play.
std::vector<uint8_t> SoundData() {
  test::audio::CueSheetBuilder b;
  b.AddSine(test::title_values::StandardCoreTitleValues().bootCueName, kBootToneHz, kToneSeconds, kToneRate, kToneAmplitude);
  b.AddSine(test::title_values::kStartCueName, kStartToneHz, kToneSeconds, kToneRate, kToneAmplitude);
  const title::board::InputTitleValues& input = test::title_values::kStandardInputValues;
  const char* ui[] = {input.cueDecide, input.cueCancel, input.cueCursor};
  for (size_t i = 0; i < std::size(ui); ++i) b.AddSine(ui[i], kUiToneHz[i], kUiToneSeconds, kToneRate, kToneAmplitude);
  return b.Build();
}

std::string NoteText() {
  return fmt::format(
      "{}\n"
      "Made by zqr_make_demo_title: a small title folder of our own, so that the game program\n"
      "can be tried without the player's files. Nothing in it comes from the original game.\n"
      "board state block: 0x{:X} (+0 frames run, +4 attract step, +8 play mode, +12 round,\n"
      "  +16 frames left, +20 and +28 the shapes' x and y, +36 and +40 the scores, +44 the target,\n"
      "  +52 random draws, +80 and +84 the scores the score line shows)\n"
      "round: {} s; it ends with the winner in work RAM byte 0x500065\n"
      "score line: tile layer 0, \"P1 nn\" and \"P2 nn\" along the top of the picture\n",
      kNoteFirstLine, kStateBlockAddress, kRoundSeconds);
}

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool IsDemoFolder(const fs::path& folder) {
  std::ifstream f(folder / kNoteFile);
  std::string line;
  return f && std::getline(f, line) && line == kNoteFirstLine;
}

}  // namespace

FolderFiles BuildDemoTitleFolder() {
  FolderFiles files = test::archive::BuildBootTitleFolder();
  AddFontSheets(files);
  AddWindowScenes(files);
  const std::string program = test::archive::BootBoardFile(title::board::kRegionDescriptors[0].name);
  // Our own versions of the boot folder's font, message, sound and program files.
  const std::pair<std::string, std::vector<uint8_t> (*)()> ours[] = {
      {test::archive::kBootFontFile, &FontFile},
      {test::archive::kBootMessageFile, &MessageArchive},
      {test::archive::BootSoundFile(test::archive::StandardSoundValues().sound_data), &SoundData},
      {program, &BuildProgramImage},
  };
  for (const auto& entry : ours) {
    const std::string& path = entry.first;
    const auto make = entry.second;
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
    if (it != files.end()) {
      it->second = make();
    } else {
      files.emplace_back(path, make());
    }
  }
  // Region file 3 carries the preload table's count word (one entry, naming no object).
  {
    const std::string path = test::archive::BootBoardFile(title::board::kRegionDescriptors[3].name);
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
    if (it == files.end()) it = files.insert(files.end(), {path, {}});
    if (it->second.size() < kPreloadTableOffset + 4 + kPreloadEntryBytes) {
      it->second.resize(kPreloadTableOffset + 4 + kPreloadEntryBytes, 0);
    }
    rex::StoreLe32(it->second.data() + kPreloadTableOffset, 1);
  }
  // Every region file the board loads, each within its region.
  for (const auto& region : title::board::kRegionDescriptors) {
    if (region.name == nullptr) continue;
    const std::string path = test::archive::BootBoardFile(region.name);
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
    if (it == files.end()) files.emplace_back(path, std::vector<uint8_t>(16, 0));
    it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == path; });
    if (it->second.size() > region.size) throw std::runtime_error(fmt::format("{} is larger than its region", path));
  }
  const std::string image = fmt::format("{}\nA placeholder: the demo folder has no title image, and nothing runs this file.\n",
                                        kNoteFirstLine);
  files.emplace_back(kPlaceholderImage, std::vector<uint8_t>(image.begin(), image.end()));
  const std::string note = NoteText();
  files.emplace_back(kNoteFile, std::vector<uint8_t>(note.begin(), note.end()));
  AddTitleValuesFile(files);
  return files;
}

bool WriteDemoTitleFolder(const std::string& out, std::string* error) {
  if (out.empty()) return Fail(error, "no folder given");
  fs::path target = fs::path(out).lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "demo/" names the folder demo
  fs::path tmp = target;
  tmp += ".tmp";
  fs::path old = target;
  old += ".old";
  FolderFiles files;
  try {
    files = BuildDemoTitleFolder();
  } catch (const std::exception& e) {
    return Fail(error, fmt::format("cannot build the demo folder: {}", e.what()));
  }
  std::error_code ec;
  fs::remove_all(tmp, ec);
  if (ec) return Fail(error, fmt::format("cannot remove {}: {}", tmp.string(), ec.message()));
  for (const auto& [rel, bytes] : files) {
    const fs::path file = tmp / rel;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return Fail(error, fmt::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) return Fail(error, fmt::format("cannot write {}", file.string()));
  }
  const bool exists = fs::exists(fs::symlink_status(target, ec));
  if (exists) {
    if (!fs::is_directory(fs::symlink_status(target, ec)) || !IsDemoFolder(target)) {
      fs::remove_all(tmp, ec);
      return Fail(error, fmt::format("{} exists and is not a demo title folder; it is left as it is", target.string()));
    }
    fs::remove_all(old, ec);
    fs::rename(target, old, ec);
    if (ec) return Fail(error, fmt::format("cannot move {} aside: {}", target.string(), ec.message()));
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    std::error_code ignored;
    if (exists) fs::rename(old, target, ignored);
    return Fail(error, fmt::format("cannot rename {} to {}: {}", tmp.string(), target.string(), ec.message()));
  }
  if (exists) fs::remove_all(old, ec);
  return true;
}

bool RegisterDemoTitleFolder(const std::string& out, std::string* error) {
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(out), ec).lexically_normal();
  if (ec) return Fail(error, fmt::format("cannot resolve {}: {}", out, ec.message()));
  auto app_data = launcher::FindAppDataFolder();
  if (!app_data) return Fail(error, "cannot find the launcher's app data folder: " + app_data.error());
  fs::create_directories(*app_data, ec);
  if (ec) return Fail(error, fmt::format("cannot create {}: {}", app_data->string(), ec.message()));
  launcher::AppSettings settings = launcher::LoadSettingsFromFolder(*app_data);
  settings.gameDataPath = folder.string();
  auto saved = launcher::SaveSettingsToFolder(*app_data, settings);
  if (!saved) return Fail(error, fmt::format("cannot save {}: {}", (*app_data / launcher::kSettingsFileName).string(), saved.error()));
  return true;
}

std::string LauncherTitleFolder() {
  auto app_data = launcher::FindAppDataFolder();
  if (!app_data) return {};
  const launcher::AppSettings settings = launcher::LoadSettingsFromFolder(*app_data);
  const std::string path = launcher::TrimUnicodeWhiteSpace(settings.gameDataPath);
  if (path.empty()) return {};
  const launcher::ValidationResult v = launcher::InspectGameDataDir(path);
  return v.valid ? v.resolvedPath : std::string();
}

}  // namespace tools::demo_title

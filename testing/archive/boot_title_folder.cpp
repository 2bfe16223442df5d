/*
 * Makes the boot's title folder in memory as a list of paths and bytes, then writes it to disc.
 * BuildBootTitleFolder adds groups, banks, sound, font and texts in turn, with the definition
 * files built from the same ids as the archives they describe. With board files in the build,
 * those come next and the title values last, since the values are made from the files already in
 * the list. WriteBootTitleFolder takes that list and leaves out or damages chosen files on the way
 * to disc.
 */
#include "testing/archive/boot_title_folder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "testing/archive/archive_builder.h"
#include "testing/archive/resource_builders.h"
#include "testing/audio/cue_sheet_builder.h"
#include "testing/title_values/core_values.h"
#include "testing/frontend_widgets/message_file_builder.h"
#include "title/memory/memory_constants.h"
#include "title/frontend/widgets/widgets_constants.h"
#include "title/sound/sound_constants.h"
#if ZQR_BOOT_FOLDER_BOARD_FILES
#include "testing/board/board_image.h"
#include "testing/title_values/title_values_builder.h"
#include "title/core/title_values/title_values.h"
#endif
#if ZQR_BOOT_FOLDER_INTRO
#include "testing/frontend/scene_bank_builder.h"
#endif

namespace test::archive {

// The values are a constant built at compile time from the neutral set, so the returned reference
// stays valid for the whole run.
const title::sound::SoundTitleValues& StandardSoundValues() {
  static constexpr title::sound::SoundTitleValues kValues = [] {
    title::sound::SoundTitleValues v = title::sound::kNeutralSoundValues;
    v.kit_float_a = 1.0f;
    v.kit_float_b = 0.5f;
    v.config_file = "sound/zqr_vexo.acf";
    v.mixer_setting = "main";
    v.sound_data = "sound/zqr_vexo.acb";
    v.cue_sheet_extension = ".acb";
    v.stream_data_suffix = ".awb";
    v.file_marker = ".wav";
    v.path_separator = "\\";
    v.audibility_threshold = 0.001f;
    v.stop_code_cues = {"se_loop_01", "se_loop_02", "se_loop_03", "se_loop_04",
                        "se_loop_05", "se_loop_06", "se_loop_07", "se_loop_08"};
    v.music_task_name = "MusicScreen";
    return v;
  }();
  return kValues;
}

std::string BootGroupFile(uint32_t group) { return "Data/Group/Group" + std::to_string(group) + ".FARC"; }
std::string BootBankFile(uint32_t bank) { return "Data/Bank/Bank" + std::to_string(bank); }
std::string BootSoundFile(std::string_view name) {
  // On disc in mixed case: the first letter of each component in upper case.
  std::string path(name);
  // A component starts at the beginning or after a slash; other characters keep their case, so an
  // extension stays in lower case.
  for (size_t i = 0; i < path.size(); ++i) {
    if (i == 0 || path[i - 1] == '/') path[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
  }
  return path;
}
std::string BootBoardFile(std::string_view region_file) { return BootSoundFile(region_file); }

// A font file ("FMH3", little-endian) with one block for face 1 (scale 1/2, 16 columns) that
// defines the letter A only: the boot reads it before the title screen.
std::vector<uint8_t> BootFontFile() {
  // The offsets below chain the parts together: the word at 12 leads to the table at 16, whose
  // word leads to the block header at 20, and the word at 44 leads to the glyph record at 48.
  // Moving one part means changing the word that points to it.
  std::vector<uint8_t> f(56, 0);
  auto le32 = [&f](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'F', f[1] = 'M', f[2] = 'H', f[3] = '3';
  le32(8, 1);    // one block
  le32(12, 16);  // the block table
  le32(16, 20);  // the block header
  le32(20, 1);   // face 1
  f[29] = 1, f[30] = 2;
  le32(36, 16);  // columns
  le32(40, 1);   // one glyph record
  le32(44, 48);
  f[48] = 'A', f[52] = 1, f[53] = 4, f[55] = 46;  // column 1, row 4, advance 46
  return f;
}

// List 0 holds the two layout tracks and list 1 the two anchor tracks they play. Without the
// scene-bank builder the result is empty, which BuildBootTitleFolder tests for.
std::vector<uint8_t> BootIntroBank() {
#if ZQR_BOOT_FOLDER_INTRO
  test::frontend::SceneItemSpec item;
  item.lists.resize(2);
  item.elements.resize(1);  // an anchor: no frames
  for (uint32_t layout : {646u, 647u}) {
    test::frontend::SceneTrackSpec t;
    t.id = layout;
    t.end = 1000.0f;
    t.kind = 3;
    // Index into item.lists: both layouts play the same list, which the second loop fills.
    t.list = 1;
    t.markers = {{1.0f, 632}, {2.0f, 638}, {3.0f, 640}, {kBootIntroEnd, 635}};
    item.lists[0].tracks.push_back(t);
  }
  for (auto [part, x, y, opacity] : {std::tuple{657u, 100.0f, 50.0f, 0.5f}, {658u, 300.0f, 150.0f, 1.0f}}) {
    test::frontend::SceneTrackSpec a;
    a.id = part;
    a.end = 1000.0f;
    a.kind = 1;
    // Both parts share the item's one element and differ in id, position and opacity alone.
    a.element = 0;
    a.curves[test::frontend::kTranslationX] = test::frontend::SceneCurve::Constant(x);
    a.curves[test::frontend::kTranslationY] = test::frontend::SceneCurve::Constant(y);
    a.curves[test::frontend::kOpacity] = test::frontend::SceneCurve::Constant(opacity);
    item.lists[1].tracks.push_back(a);
  }
  test::frontend::SceneBankBuilder b;
  b.AddItem(item);
  return b.Build();
#else
  return {};
#endif
}

TitleFolderFiles BuildBootTitleFolder() {
  TitleFolderFiles files;
  std::vector<DefinitionLayout> defs;
  for (uint32_t id : kBootGroups) {
    // Ids are derived from the group so that none repeats across groups: group 3 gets records 103
    // and 203 and image 0x10003. The archive name here is in lower case, while BootGroupFile gives
    // the mixed-case path on disc.
    defs.push_back({id, "g" + std::to_string(id), "group" + std::to_string(id) + ".farc",
                    {{100 + id, "r0"}, {200 + id, "r1"}}, {{0x10000u + id, "i0"}}});
    // The two records carry the group's number in different arguments, so groups other than 0 have
    // contents of their own: group 3 passes 3 as the second argument of one record and as the
    // third of the other.
    files.emplace_back(BootGroupFile(id),
                       BuildGroupArchive(BuildRecordFile({GroupRecordBytes(0, float(id), 0, 16, 16),
                                                          GroupRecordBytes(0, 0, float(id), 8, 8)}),
                                         BuildImageArchive(1)));
  }
  files.emplace_back("Data/Resource.DEF", BuildDefinitionsFile(defs));
  std::vector<BankLayout> banks;
  const std::vector<uint8_t> intro = BootIntroBank();
  for (uint32_t id : kBootBanks) {
    // Bank 7 becomes the intro bank only when there is an intro to hold; otherwise it falls
    // through and is built like the other banks, with items 1 and 2.
    if (id == 7 && !intro.empty()) {
      banks.push_back({id, "bank7", "bank7", 0, {{11, "intro"}}});
      files.emplace_back(BootBankFile(id), BuildBankArchive(intro));
      continue;
    }
    banks.push_back({id, "bank" + std::to_string(id), "bank" + std::to_string(id), 0, {{1, "full"}, {2, "empty"}}});
    BankFileBuilder b;
    // Items go in the order the definition above lists them, the full one and then the empty one.
    // Bank 2 alone passes true here.
    b.AddFullItem(id == 2);
    b.AddEmptyItem();
    files.emplace_back(BootBankFile(id), BuildBankArchive(b.Build()));
  }
  files.emplace_back("Data/Bank.def", BuildBankDefinitionsFile(banks));
  // The sound manager's configuration file (its bytes are the kit's business) and the sound
  // data: a cue sheet holding the boot's music cue, a one-second tone, and (with the title's
  // values, which name it) the title screen's start cue, half a second at 660 Hz.
  files.emplace_back(BootSoundFile(StandardSoundValues().config_file),
                     std::vector<uint8_t>{'Z', 'Q', 'R', ' ', 's', 'o', 'u', 'n', 'd', '\n'});
  test::audio::CueSheetBuilder cues;
  // The cue takes its name from the core title values, so a change there reaches the cue sheet
  // too.
  cues.AddSine(test::title_values::StandardCoreTitleValues().bootCueName, 440.0, 1.0, 48000, 0.25f);
#if ZQR_BOOT_FOLDER_BOARD_FILES
  cues.AddSine(test::title_values::kStartCueName, 660.0, 0.5, 48000, 0.25f);
#endif
  files.emplace_back(BootSoundFile(StandardSoundValues().sound_data), cues.Build());
  // The member's name comes from the standard data file names, while the path is this folder's own
  // constant.
  files.emplace_back(kBootFontFile, ArchiveBuilder().AddStored(StandardDataFileNames().fontMember, BootFontFile()).Build());
  const std::vector<uint8_t> texts = test::frontend_widgets::MessageFileBuilder().Set(561, kBootMessageText).Build();
  ArchiveBuilder messages;
  // The members get identical bytes, so text 561 reads the same whichever one is opened.
  for (const std::string& member : StandardMessageMembers()) messages.AddStored(member, texts);
  files.emplace_back(kBootMessageFile, messages.Build());
#if ZQR_BOOT_FOLDER_BOARD_FILES
  // The arcade board's program and data files.
  for (auto& [name, bytes] : test::board::BuildBoardFiles()) files.emplace_back(BootBoardFile(name), std::move(bytes));
  // The title's values for that program, with its region files' digests.
  const std::string values = test::title_values::TitleValuesBuilder::ForFolder(files).Text();
  files.emplace_back(title::core::kTitleValuesFileName, std::vector<uint8_t>(values.begin(), values.end()));
#endif
  return files;
}

// The whole folder is built first and changed file by file while writing. The title values are
// therefore made from the undamaged bytes, even when a board file is named in `corrupt`.
bool WriteBootTitleFolder(const std::string& root, const std::vector<std::string>& missing,
                          const std::vector<std::string>& corrupt) {
  namespace fs = std::filesystem;
  for (auto& [rel, bytes] : BuildBootTitleFolder()) {
    // Names must match the paths in the list exactly, including case; a name that matches none has
    // no effect.
    if (std::find(missing.begin(), missing.end(), rel) != missing.end()) continue;
    std::vector<uint8_t> out = bytes;
    if (std::find(corrupt.begin(), corrupt.end(), rel) != corrupt.end()) {
      // XOR with a nonzero value changes each of the first 16 bytes, or of all when the file is
      // shorter, and keeps the length.
      for (size_t i = 0; i < std::min<size_t>(out.size(), 16); ++i) out[i] ^= 0xA5;
    }
    std::error_code ec;
    // The error code keeps a failure from throwing; a folder that could not be made shows up as a
    // failed stream below.
    fs::create_directories((fs::path(root) / rel).parent_path(), ec);
    std::ofstream f(fs::path(root) / rel, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!f) {
      // Stops at the first failure; files written before it stay on disc.
      std::fprintf(stderr, "cannot write %s/%s\n", root.c_str(), rel.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace test::archive

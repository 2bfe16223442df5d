// The font state: the built-in faces and selectors, the font file's blocks (faces, duplicates,
// face ids that match nothing, flags, the swapped codes), files that do not hold their
// structures, and the load through the real file layer with its polls.
#include <gtest/gtest.h>

#include <functional>

#include "rex/base/log.h"
#include "testing/archive/resource_builders.h"
#include "testing/frontend/font_file_builder.h"
#include "testing/frontend/scene_fixture.h"
#include "title/frontend/text/font.h"
#include "title/frontend/text/text_constants.h"

namespace title::frontend {
namespace {

using namespace test::frontend;

class FontTest : public SceneTest {
 protected:
  void TearDown() override {
    DestroyFontState();
    SceneTest::TearDown();
  }
  // A fresh font state of its own (not the program's).
  static FontSystem Fresh() {
    FontSystem f;
    ConstructFontState(f);
    return f;
  }
  void AddFontArchive(std::vector<uint8_t> archive) {
    const files::DataFileNames& names = test::archive::StandardDataFileNames();
    AddFile(std::string(names.fontArchivePrefix) + names.fontArchiveName, std::move(archive));
  }
};

TEST_F(FontTest, BuiltInFacesAndSelectors) {
  const FontSystem f = Fresh();
  struct Face {
    uint32_t texture;
    uint8_t cw, ch, px, py, num, den;
    int32_t file;
  };
  const Face faces[3] = {{0, 10, 16, 10, 16, 1, 1, -1}, {2, 46, 46, 47, 47, 1, 2, 1}, {1, 62, 56, 62, 56, 1, 2, 2}};
  for (int i = 0; i < 3; ++i) {
    const FontFace& face = f.faces[i];
    EXPECT_EQ(face.textureResourceId, faces[i].texture) << i;
    EXPECT_EQ(face.cellWidth, faces[i].cw);
    EXPECT_EQ(face.pitchX, faces[i].px);
    EXPECT_EQ(face.scaleDenominator, faces[i].den);
    EXPECT_EQ(face.fileFaceId, faces[i].file);
    EXPECT_EQ(face.glyphs.size(), 256u);
    EXPECT_EQ(face.proportional, 0);
  }
  // Face 0's code 0x41: column 1, row 4, advance 10, not narrow; face 1's cells are narrow.
  const GlyphCell& a = GetGlyphCell(f.faces[0], 0x41);
  EXPECT_EQ(a.defined, 1);
  EXPECT_EQ(a.column, 1);
  EXPECT_EQ(a.row, 4);
  EXPECT_EQ(a.advance, 10);
  EXPECT_EQ(a.narrow, 0);
  EXPECT_EQ(GetGlyphCell(f.faces[1], 0x41).narrow, 1);
  // Code 0x100 lies beyond the grid: the shared empty cell.
  const GlyphCell& shared = GetGlyphCell(f.faces[0], 0x100);
  EXPECT_EQ(&shared, &GetGlyphCell(f.faces[1], 0xFFFF));
  EXPECT_EQ(shared.defined, 0);
  // Selectors.
  EXPECT_EQ(f.selectors[0].face, &f.faces[0]);
  EXPECT_EQ(f.selectors[1].width, 46);
  EXPECT_EQ(f.selectors[2].spacingX, 4);
  EXPECT_EQ(f.selectors[2].proportionalAllowed, 1);
  EXPECT_EQ(GetFontSelector(2).spacingX, 4);
  EXPECT_EQ(&GetFontSelector(7), &GetFontSelector(0));
  FontSystem g = Fresh();
  EXPECT_THROW(SetFontSelector(g, 3, 0, 0), std::out_of_range);
  EXPECT_THROW(SetFontSelector(g, 0, 3, 0), std::out_of_range);
}

TEST_F(FontTest, BlocksOfTheFontFile) {
  struct Case {
    const char* name;
    std::function<void(FontFileBuilder&)> build;
    std::function<void(const FontSystem&)> check;
  };
  const Case cases[] = {
      {"face 1 and face 2 blocks",
       [](FontFileBuilder& b) {
         b.Add({.faceId = 1, .scaleNumerator = 2, .scaleDenominator = 3, .columns = 20,
                .glyphs = {{.code = 0x3042, .narrow = 1, .column = 5, .row = 6, .leftOffset = 2, .advance = 40}}});
         b.Add({.faceId = 2, .flags = 2, .glyphs = {{.code = 0x41, .column = 7}}});
       },
       [](const FontSystem& f) {
         const FontFace& one = f.faces[1];
         EXPECT_EQ(one.glyphs.size(), 65536u);
         EXPECT_EQ(one.scaleNumerator, 2);
         EXPECT_EQ(one.scaleDenominator, 3);
         EXPECT_EQ(one.columns, 20u);
         const GlyphCell& c = GetGlyphCell(one, 0x3042);
         EXPECT_EQ(c.defined, 1);
         EXPECT_EQ(c.narrow, 1);
         EXPECT_EQ(c.column, 5);
         EXPECT_EQ(c.row, 6);
         EXPECT_EQ(c.leftOffset, 2);
         EXPECT_EQ(c.advance, 40);
         EXPECT_EQ(GetGlyphCell(one, 0x41).defined, 0);  // the built-in grid is gone
         EXPECT_EQ(f.faces[2].proportional, 1);
         EXPECT_EQ(GetGlyphCell(f.faces[2], 0x41).column, 7);
         EXPECT_EQ(f.faces[0].glyphs.size(), 256u);  // face 0 takes no block
       }},
      {"a block of no glyphs",
       [](FontFileBuilder& b) { b.Add({.faceId = 1, .flags = 2, .scaleDenominator = 4}); },
       [](const FontSystem& f) {
         EXPECT_EQ(f.faces[1].glyphs.size(), 65536u);
         for (const GlyphCell& c : f.faces[1].glyphs) ASSERT_EQ(c.defined, 0);
         EXPECT_EQ(f.faces[1].scaleDenominator, 4);
         EXPECT_EQ(f.faces[1].proportional, 1);
       }},
      {"two blocks for face 2: the later wins",
       [](FontFileBuilder& b) {
         b.Add({.faceId = 2, .flags = 2, .scaleNumerator = 1, .scaleDenominator = 2, .columns = 8,
                .glyphs = {{.code = 0x41, .column = 1}, {.code = 0x42, .column = 2}}});
         b.Add({.faceId = 2, .flags = 0, .scaleNumerator = 3, .scaleDenominator = 3, .columns = 9,
                .glyphs = {{.code = 0x41, .column = 3}, {.code = 0x41, .column = 4}}});
       },
       [](const FontSystem& f) {
         const FontFace& two = f.faces[2];
         EXPECT_EQ(two.columns, 9u);
         EXPECT_EQ(two.scaleNumerator, 3);
         EXPECT_EQ(two.proportional, 0);
         EXPECT_EQ(GetGlyphCell(two, 0x41).column, 4);  // a later record of a code wins
         EXPECT_EQ(GetGlyphCell(two, 0x42).defined, 0);
       }},
      {"face ids 0, -1 and 3 match no face",
       [](FontFileBuilder& b) {
         for (uint32_t id : {0u, 0xFFFFFFFFu, 3u}) b.Add({.faceId = id, .glyphs = {{.code = 0x41}}});
       },
       [](const FontSystem& f) {
         for (const FontFace& face : f.faces) EXPECT_EQ(face.glyphs.size(), 256u);
       }},
      {"0xE033 fills cell 0xE01C",
       [](FontFileBuilder& b) { b.Add({.faceId = 1, .glyphs = {{.code = 0xE033, .column = 9}}}); },
       [](const FontSystem& f) {
         EXPECT_EQ(GetGlyphCell(f.faces[1], 0xE01C).column, 9);
         EXPECT_EQ(GetGlyphCell(f.faces[1], 0xE033).defined, 0);
       }},
      {"flag bit 0 alone is not proportional",
       [](FontFileBuilder& b) { b.Add({.faceId = 1, .flags = 1}); },
       [](const FontSystem& f) { EXPECT_EQ(f.faces[1].proportional, 0); }},
  };
  for (const Case& c : cases) {
    FontSystem f = Fresh();
    FontFileBuilder b;
    c.build(b);
    const std::vector<uint8_t> file = b.Build();
    ASSERT_TRUE(ApplyFontFile(f, rex::ByteView(file.data(), file.size()))) << c.name;
    c.check(f);
  }
}

TEST_F(FontTest, FilesThatDoNotHoldTheirStructuresChangeNothing) {
  FontFileBuilder b;
  b.Add({.faceId = 1, .glyphs = {{.code = 0x41}, {.code = 0x42}}}).Add({.faceId = 2, .glyphs = {{.code = 0x43}}});
  const std::vector<uint8_t> file = b.Build();
  std::vector<size_t> cuts;
  for (uint32_t edge : b.boundaries()) {
    cuts.push_back(edge - 1);
    cuts.push_back(edge);
  }
  cuts.push_back(file.size() - 1);
  cuts.push_back(3);
  for (size_t cut : cuts) {
    FontSystem f = Fresh();
    EXPECT_FALSE(ApplyFontFile(f, rex::ByteView(file.data(), cut))) << cut;
    EXPECT_EQ(f.faces[1].glyphs.size(), 256u) << cut;
    EXPECT_EQ(f.faces[2].glyphs.size(), 256u) << cut;
  }
  // A wrong magic, no blocks, a block table or a record array past the end.
  std::vector<uint8_t> bad_magic = FontFileBuilder().BadMagic().Add({.faceId = 1}).Build();
  std::vector<uint8_t> no_blocks = FontFileBuilder().Build();
  std::vector<uint8_t> far_table = file;
  rex::StoreLe32(far_table.data() + 8, 0x40000000);  // a block count past the file
  std::vector<uint8_t> far_records = file;
  rex::StoreLe32(far_records.data() + rex::LoadLe32(file.data() + 16) + 20, 0xFFFFFFFF);
  for (const auto* bytes : {&bad_magic, &no_blocks, &far_table, &far_records}) {
    FontSystem f = Fresh();
    EXPECT_FALSE(ApplyFontFile(f, rex::ByteView(bytes->data(), bytes->size())));
    EXPECT_EQ(f.faces[1].glyphs.size(), 256u);
  }
  // A record array past the end in a block that matches no face is never read.
  std::vector<uint8_t> unmatched = FontFileBuilder().Add({.faceId = 7}).Add({.faceId = 1}).Build();
  rex::StoreLe32(unmatched.data() + rex::LoadLe32(unmatched.data() + 16) + 20, 0xFFFFFFFF);
  FontSystem f = Fresh();
  EXPECT_TRUE(ApplyFontFile(f, rex::ByteView(unmatched.data(), unmatched.size())));
  EXPECT_EQ(f.faces[1].glyphs.size(), 65536u);
}

TEST_F(FontTest, LoadThroughTheFileLayer) {
  FontFileBuilder b;
  b.Add({.faceId = 1, .flags = 2, .glyphs = {{.code = 0x41, .advance = 30}}});
  AddFontArchive(b.Archive());
  files_.default_script.pending_polls = 3;
  StartFontLoad();
  int busy = 0;
  while (PollFontLoad() && busy < 1000) {
    EXPECT_EQ(GetFontState().faces[1].glyphs.size(), 256u);  // nothing changes while busy
    files::PumpFiles();
    ++busy;
  }
  EXPECT_GT(busy, 0);
  EXPECT_LT(busy, 1000);
  FontSystem& fonts = GetFontState();
  EXPECT_EQ(fonts.loaded, 1);
  EXPECT_EQ(fonts.faces[1].glyphs.size(), 65536u);
  EXPECT_EQ(files::GetFileData(&fonts.request), nullptr);  // the buffer went with the parse
  // Later polls touch nothing; a start after the load opens nothing.
  fonts.faces[1].glyphs[0x41].advance = 99;
  const size_t opens = files_.opens.size();
  StartFontLoad();
  EXPECT_FALSE(PollFontLoad());
  EXPECT_EQ(fonts.faces[1].glyphs[0x41].advance, 99);
  EXPECT_EQ(files_.opens.size(), opens);
  // The release clears the flag and keeps the faces.
  ReleaseFont();
  EXPECT_EQ(fonts.loaded, 0);
  EXPECT_EQ(fonts.faces[1].glyphs.size(), 65536u);
}

TEST_F(FontTest, NoDataOrARejectedFileEndsWithTheBuiltInFaces) {
  rex::log::ScopedCapture capture;
  // No read at all: a poll before any start.
  EXPECT_FALSE(PollFontLoad());
  EXPECT_EQ(GetFontState().faces[1].glyphs.size(), 256u);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 1u);
  // A file that is rejected ends the load, with its reason.
  ReleaseFont();
  AddFontArchive(FontFileBuilder().BadMagic().Add({.faceId = 1}).Archive());
  StartFontLoad();
  for (int i = 0; i < 1000 && PollFontLoad(); ++i) files::PumpFiles();
  EXPECT_EQ(GetFontState().loaded, 1);
  EXPECT_EQ(GetFontState().faces[1].glyphs.size(), 256u);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 2u);
}

TEST_F(FontTest, AReadThatFailsEndsWithTheBuiltInFaces) {
  rex::log::ScopedCapture capture;
  // The archive is missing: the read fails for good (the file layer shows the disc error), and
  // the boot's wait still ends.
  StartFontLoad();
  int polls = 0;
  while (PollFontLoad() && polls < 1000) {
    files::PumpFiles();
    ++polls;
  }
  EXPECT_LT(polls, 1000);
  EXPECT_EQ(GetFontState().loaded, 1);
  EXPECT_EQ(GetFontState().faces[1].glyphs.size(), 256u);
  EXPECT_EQ(capture.sink().Count("frontend", rex::log::Level::kError), 1u);
}

}  // namespace
}  // namespace title::frontend

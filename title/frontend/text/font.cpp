// The font state: faces, selectors, the font file's read and its parser.
#include "title/frontend/text/font.h"

#include <fmt/format.h>

#include <new>
#include <stdexcept>
#include <string>

#include "rex/app/app.h"
#include "title/files/files.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/text/text_constants.h"

namespace title::frontend {
namespace {

using rex::ErrorKind;

// Static storage of the one font state; the first GetFontState builds it.
alignas(FontSystem) constinit unsigned char g_storage[sizeof(FontSystem)] = {};
// Null before the first GetFontState and again after DestroyFontState, so ReleaseFont and
// DestroyFontState can test it without building the state.
constinit FontSystem* g_fonts = nullptr;

// Lives as long as the program, so GetGlyphCell can hand out a reference to it for a code that has
// no cell.
const GlyphCell kShared = {kSharedCell[0], kSharedCell[1], kSharedCell[2],
                           kSharedCell[3], kSharedCell[4], kSharedCell[5]};

// The face a block fills: the first whose file face id is set and equals the block's.
FontFace* FaceOfBlock(FontSystem& fonts, uint32_t face_id) {
  // The -1 test has to precede the cast: as unsigned, -1 is 0xFFFFFFFF, and a block carrying that
  // id would otherwise match a face that takes no file data.
  for (FontFace& f : fonts.faces)
    if (f.fileFaceId != -1 && static_cast<uint32_t>(f.fileFaceId) == face_id) return &f;
  return nullptr;
}

}  // namespace

FontSystem& GetFontState() {
  if (g_fonts == nullptr) {
    // Placement new into static storage means no destructor runs by itself; DestroyFontState has
    // to call it.
    g_fonts = ::new (static_cast<void*>(g_storage)) FontSystem();
    ConstructFontState(*g_fonts);
    rex::app::RegisterExitFunction(DestroyFontState);
  }
  return *g_fonts;
}

void DestroyFontState() {
  if (g_fonts == nullptr) return;
  // Counts down with an unsigned index: i-- > 0 tests before decrementing, so the body sees 2, 1,
  // 0 and stops without wrapping. Swapping with an empty vector gives the memory back, which
  // clear() would not.
  for (size_t i = g_fonts->faces.size(); i-- > 0;) std::vector<GlyphCell>().swap(g_fonts->faces[i].glyphs);
  files::DestroyFileRequest(&g_fonts->request);
  g_fonts->~FontSystem();
  g_fonts = nullptr;
}

void InitFontFace(FontFace& face, uint32_t texture_resource_id, uint8_t cell_width, uint8_t cell_height,
                  uint8_t pitch_x, uint8_t pitch_y, uint8_t scale_numerator, uint8_t scale_denominator,
                  int32_t file_face_id) {
  face.textureResourceId = texture_resource_id;
  face.cellWidth = cell_width;
  face.cellHeight = cell_height;
  face.pitchX = pitch_x;
  face.pitchY = pitch_y;
  face.scaleNumerator = scale_numerator;
  face.scaleDenominator = scale_denominator;
  face.fileFaceId = file_face_id;
  // The built-in grid runs row by row: with 16 columns, cell 65 would sit at column 1, row 4. Left
  // offset 0 and an advance of the full cell width make these cells fixed-width.
  face.columns = kBuiltinGridColumns;
  face.glyphs.clear();
  face.glyphs.reserve(kBuiltinGridCells);
  // One value for the whole face: any scale denominator other than 1 marks all its cells narrow.
  const uint8_t narrow = scale_denominator != 1 ? 1 : 0;
  for (uint32_t c = 0; c < kBuiltinGridCells; ++c) {
    face.glyphs.push_back({1, narrow, static_cast<uint8_t>(c % face.columns), static_cast<uint8_t>(c / face.columns),
                           0, cell_width});
  }
}

void ConstructFontState(FontSystem& fonts) {
  files::InitFileRequest(&fonts.request);
  fonts.loaded = 0;
  // Faces come before selectors, because a selector copies its face's cell size and keeps a
  // pointer into fonts.faces. For that reason the FontSystem must stay at its address.
  for (size_t i = 0; i < 3; ++i) {
    const BuiltinFace& b = kBuiltinFaces[i];
    InitFontFace(fonts.faces[i], b.textureResourceId, b.cellWidth, b.cellHeight, b.pitchX, b.pitchY,
                 b.scaleNumerator, b.scaleDenominator, b.fileFaceId);
  }
  for (size_t i = 0; i < 2; ++i) {
    FontFace& f = fonts.faces[i];
    fonts.selectors[i] = {&f, f.cellWidth, f.cellHeight, 0, 0, 0};
  }
  // SetFontSelector zeroes both spacings, so they can only be set after it returns.
  FontSelector& s = SetFontSelector(fonts, 2, 2, 1);
  s.spacingX = kSelector2SpacingX;
  s.spacingY = kSelector2SpacingY;
}

// Width and height are copied at the time of the call. ApplyFontFile leaves the cell size alone,
// so selectors still agree with their faces after a load.
FontSelector& SetFontSelector(FontSystem& fonts, uint32_t selector, uint32_t face, uint8_t proportional_allowed) {
  if (selector >= 3 || face >= 3) throw std::out_of_range("font selector or face index out of range");
  FontFace& f = fonts.faces[face];
  fonts.selectors[selector] = {&f, f.cellWidth, f.cellHeight, 0, 0, proportional_allowed};
  return fonts.selectors[selector];
}

const FontSelector& GetFontSelector(uint32_t index) {
  const FontSystem& fonts = GetFontState();
  return fonts.selectors[index < 3 ? index : 0];
}

const GlyphCell& GetGlyphCell(const FontFace& face, uint16_t code) {
  // The reference points into the face's table, which ApplyFontFile refills; don't keep it across
  // a PollFontLoad.
  return code < face.glyphs.size() ? face.glyphs[code] : kShared;
}

// --- the file ---------------------------------------------------------------------------------

void StartFontLoad() { OpenFontFile(GetFontState()); }

// Call after StartFontLoad and repeat while it returns true. False means the load has ended, not
// that the file was applied.
bool PollFontLoad() { return ParseFontFile(GetFontState()); }

void ReleaseFont() {
  if (g_fonts == nullptr) return;  // never built: nothing is open
  FontSystem& fonts = *g_fonts;
  files::CloseFile(&fonts.request, 1);
  // Lets OpenFontFile read again; it returns at once while loaded is 1. The faces keep the glyphs
  // they have.
  fonts.loaded = 0;
}

void OpenFontFile(FontSystem& fonts) {
  if (fonts.loaded == 1) return;
  const files::DataFileNames& names = files::CurrentDataFileNames();
  const std::string archive = std::string(names.fontArchivePrefix) + names.fontArchiveName;
  files::OpenFile(&fonts.request, archive.c_str(), names.fontMember, kFontHeapKind, 0);
  fonts.loaded = 0;
}

bool ReadFontBlockHeader(FontBlockHeader& out, rex::ByteView file, uint32_t offset) {
  // 28 bytes cover the last field read, the four bytes at offset 24.
  if (!file.Has(offset, 28)) return false;
  out.faceId = file.Le32(offset);
  out.flags = file.U8(offset + 8);
  out.scaleNumerator = file.U8(offset + 9);
  out.scaleDenominator = file.U8(offset + 10);
  out.columns = file.Le32(offset + 16);
  out.glyphCount = file.Le32(offset + 20);
  out.glyphOffset = file.Le32(offset + 24);
  return true;
}

rex::Result<void> ApplyFontFile(FontSystem& fonts, rex::ByteView file) {
  if (!file.Has(0, 16)) return rex::MakeError(ErrorKind::kFailed, fmt::format("font file of {} bytes has no header", file.size()));
  for (int i = 0; i < 4; ++i)
    if (file.U8(static_cast<size_t>(i)) != kFontMagic[i]) return rex::MakeError(ErrorKind::kFailed, "font file has a wrong magic");
  const uint32_t count = file.Le32(8);
  const uint32_t table = file.Le32(12);
  if (count == 0) return rex::MakeError(ErrorKind::kFailed, "font file has no blocks");
  // The 64-bit comparison comes first because the product could wrap in a 32-bit size_t:
  // 0x40000001 blocks * 4 would become 4 and pass. It also bounds the size of the vector below by
  // the file's size.
  if (uint64_t{count} * 4 > file.size() || !file.Has(table, size_t{count} * 4))
    return rex::MakeError(ErrorKind::kFailed, fmt::format("block table of {} blocks at {} runs past the file", count, table));
  // Everything that will be read is checked before anything changes.
  std::vector<FontBlockHeader> blocks(count);
  for (uint32_t b = 0; b < count; ++b) {
    const uint32_t at = file.Le32(table + 4 * size_t{b});
    if (!ReadFontBlockHeader(blocks[b], file, at))
      return rex::MakeError(ErrorKind::kFailed, fmt::format("block {} header at {} runs past the file", b, at));
    const FontBlockHeader& h = blocks[b];
    if (FaceOfBlock(fonts, h.faceId) == nullptr) continue;  // its records are never read
    // Same wrap guard as for the block table: 0x20000001 records * 8 would become 8 in 32 bits.
    if (uint64_t{h.glyphCount} * 8 > file.size() || !file.Has(h.glyphOffset, size_t{h.glyphCount} * 8))
      return rex::MakeError(ErrorKind::kFailed, fmt::format("block {}: {} glyph records at {} run past the file", b, h.glyphCount, h.glyphOffset));
  }
  // Nothing in this pass returns an error, so the faces cannot be left half updated.
  for (const FontBlockHeader& h : blocks) {
    FontFace* face = FaceOfBlock(fonts, h.faceId);
    if (face == nullptr) continue;
    face->scaleNumerator = h.scaleNumerator;
    face->scaleDenominator = h.scaleDenominator;
    face->columns = h.columns;
    face->proportional = (h.flags & 0x2) != 0 ? 1 : 0;
    // Codes without a record end up with defined = 0, even if the built-in table had them.
    face->glyphs.assign(kFileFaceCells, GlyphCell{});
    for (uint32_t g = 0; g < h.glyphCount; ++g) {
      const size_t r = h.glyphOffset + size_t{g} * 8;
      uint32_t code = file.Le16(r);
      // The else matters: with two separate ifs, a code changed by the first would be changed
      // straight back by the second.
      if (code == kSwappedCodeA) {
        code = kSwappedCodeB;
      } else if (code == kSwappedCodeB) {
        code = kSwappedCodeA;
      }
      if (code >= face->glyphs.size()) continue;
      // Byte 3 of the record is not read.
      face->glyphs[code] = {1, file.U8(r + 2), file.U8(r + 4), file.U8(r + 5), file.U8(r + 6), file.U8(r + 7)};
    }
  }
  return {};
}

bool ParseFontFile(FontSystem& fonts) {
  if (fonts.loaded == 1) return false;
  files::FileRequest* request = &fonts.request;
  // A read that failed for good counts as busy to the file layer; it ends the load here.
  const bool failed = files::HasFileFailed(request);
  // Testing failed first keeps a dead read from returning true forever.
  if (!failed && files::IsFileBusy(request)) return true;
  const uint8_t* data = files::GetFileData(request);
  if (failed && !files::HasOwnFileFailed(request)) {
    // Another file's read failed: the file layer has named it, and no read goes on after it.
  } else if (failed || data == nullptr) {
    const files::DataFileNames& names = files::CurrentDataFileNames();
    rex::log::Error(kFrontendLog, "font file \"{}{}\" member \"{}\" {}; the built-in faces are used",
                    names.fontArchivePrefix, names.fontArchiveName, names.fontMember,
                    failed ? "could not be read" : "was not read");
  } else if (auto ok = ApplyFontFile(fonts, rex::ByteView(data, files::GetFileSize(request))); !ok) {
    rex::log::Error(kFrontendLog, "font file rejected: {}; the built-in faces are used", ok.error().message);
  }
  // Closed only after ApplyFontFile, which reads through a view of the request's data.
  files::CloseFile(request, 1);
  // Set after a failure or rejection too, so the load is not tried again until ReleaseFont clears
  // it.
  fonts.loaded = 1;
  return false;
}

}  // namespace title::frontend

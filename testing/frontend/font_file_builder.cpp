/*
 * Writes a font file front to back into one growing byte vector: the 16-byte file header, a table
 * of one 32-bit offset per block, then for each block a 28-byte header followed directly by its
 * 8-byte glyph records. Each offset is taken from the vector's size just before the part it points
 * to is added. The same pass collects the edges between parts, which replace those of an earlier
 * Build, also when Build runs through Archive.
 */
#include "testing/frontend/font_file_builder.h"

#include <algorithm>
#include <set>

#include "rex/base/byte_order.h"
#include "testing/archive/archive_builder.h"
#include "testing/archive/resource_builders.h"
#include "title/frontend/text/text_constants.h"

namespace test::frontend {

std::vector<uint8_t> FontFileBuilder::Build() {
  std::vector<uint8_t> out(16, 0);
  std::set<uint32_t> edges = {16};
  const uint8_t magic[4] = {'F', 'M', 'H', bad_magic_ ? uint8_t{'2'} : uint8_t{'3'}};
  std::copy(magic, magic + 4, out.begin());
  const auto count = static_cast<uint32_t>(blocks_.size());
  rex::StoreLe32(out.data() + 8, count);
  const auto table = static_cast<uint32_t>(out.size());
  rex::StoreLe32(out.data() + 12, table);
  out.resize(table + 4 * count, 0);
  edges.insert(static_cast<uint32_t>(out.size()));
  for (uint32_t b = 0; b < count; ++b) {
    const FontBlockSpec& k = blocks_[b];
    const auto header = static_cast<uint32_t>(out.size());
    rex::StoreLe32(out.data() + table + 4 * b, header);
    out.resize(header + 28, 0);
    edges.insert(header + 28);
    rex::StoreLe32(out.data() + header, k.faceId);
    out[header + 8] = k.flags;
    out[header + 9] = k.scaleNumerator;
    out[header + 10] = k.scaleDenominator;
    rex::StoreLe32(out.data() + header + 16, k.columns);
    const auto records = static_cast<uint32_t>(out.size());
    rex::StoreLe32(out.data() + header + 20, static_cast<uint32_t>(k.glyphs.size()));
    rex::StoreLe32(out.data() + header + 24, records);
    for (const FontGlyphSpec& g : k.glyphs) {
      // An offset is kept, not a pointer, because the resize can move the bytes.
      const auto at = out.size();
      out.resize(at + 8, 0);
      rex::StoreLe16(out.data() + at, g.code);
      out[at + 2] = g.narrow;
      out[at + 4] = g.column;
      out[at + 5] = g.row;
      out[at + 6] = g.leftOffset;
      out[at + 7] = g.advance;
    }
    if (!k.glyphs.empty()) edges.insert(static_cast<uint32_t>(out.size()));
  }
  // A cut at the full size would remove nothing. With no blocks the only edge is 16, which is also
  // the size, so the list ends up empty.
  edges.erase(static_cast<uint32_t>(out.size()));
  boundaries_.assign(edges.begin(), edges.end());
  return out;
}

std::vector<uint8_t> FontFileBuilder::Archive() {
  return test::archive::ArchiveBuilder().AddStored(test::archive::StandardDataFileNames().fontMember, Build()).Build();
}

}  // namespace test::frontend

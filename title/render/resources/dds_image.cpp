/*
 * Turns the header of a DDS image held in memory into a DdsImageInfo, or into an error whose
 * message says why the image was refused. ReadDdsImage does the checking in order: header bounds,
 * sides, mip count, pixel format, then the size of the whole level chain. DdsFormatOf picks the
 * format code and DdsLevelBytes sizes each level from it, so a code added to the first needs a
 * case in the second. No texels are copied; the result only describes where they start and how
 * they are laid out.
 */
#include "title/render/resources/dds_image.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

namespace title::render {
namespace {

rex::unexpected<rex::Error> Refuse(std::string message) {
  return rex::MakeError(rex::ErrorKind::kFailed, std::move(message));
}

}  // namespace

// Returns 0 for an unsupported combination. The FourCC flag wins over the others: once it is set,
// an unlisted code gives 0 and the bit count is not consulted.
uint32_t DdsFormatOf(uint32_t pixel_flags, uint32_t four_cc, uint32_t rgb_bits) {
  if (pixel_flags & kDdsPixelFourCc) {
    if (four_cc == DdsFourCc("DXT1")) return (pixel_flags & kDdsPixelAlpha) ? 2027 : 2026;
    if (four_cc == DdsFourCc("DXT2") || four_cc == DdsFourCc("DXT3")) return 2028;
    if (four_cc == DdsFourCc("DXT4") || four_cc == DdsFourCc("DXT5")) return 2029;
    if (four_cc == 116) return 824;
    if (four_cc == 113) return 826;
    if (four_cc == 114) return 1191;
    return 0;
  }
  if (pixel_flags & kDdsPixelRgb) {
    const bool alpha = (pixel_flags & kDdsPixelAlpha) != 0;
    if (rgb_bits == 16) return alpha ? 468 : 462;
    if (rgb_bits == 32) return alpha ? 470 : 463;
    return 0;
  }
  // RGB formats have already returned, so the alpha flag here stands for an image without colour.
  if (pixel_flags & kDdsPixelAlpha) return rgb_bits == 8 ? 443 : 0;
  if (pixel_flags & kDdsPixelLuminance) return rgb_bits == 8 ? 447 : 0;
  return 0;
}

uint64_t DdsLevelBytes(uint32_t format, uint32_t width, uint32_t height) {
  const uint64_t w = width, h = height;
  switch (format) {
    case 443:
    case 447:
      return w * h;
    case 462:
    case 468:
      return 2 * w * h;
    case 463:
    case 470:
    case 1191:
      return 4 * w * h;
    case 826:
      return 8 * w * h;
    case 824:
      return 16 * w * h;
    case 2026:
    case 2027:
      // Block-compressed levels never count as smaller than one 4 x 4 block: a 2 x 1 level gives 4
      // * 4 / 2 = 8 bytes.
      return std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4) / 2;
    case 2028:
    case 2029:
      return std::max<uint64_t>(w, 4) * std::max<uint64_t>(h, 4);
    default:
      return 0;
  }
}

bool IsPowerOfTwoSide(uint32_t side) { return std::has_single_bit(side); }

rex::Result<DdsImageInfo> ReadDdsImage(rex::ByteView image) {
  if (image.data() == nullptr) return Refuse("no image");
  if (!image.Has(0, kDdsHeaderSizeOffset + 4)) return Refuse(fmt::format("{} bytes hold no header", image.size()));
  const uint32_t header_size = image.Le32(kDdsHeaderSizeOffset);
  // Refused on purpose: a header under 124 bytes would place the texels over its own fields.
  if (header_size < kDdsMinHeaderSize) return Refuse(fmt::format("header size {} is below {}", header_size, kDdsMinHeaderSize));
  // Added in 64 bits, so a huge header size from the image cannot wrap round and pass the bounds
  // check.
  const uint64_t data_offset = uint64_t{kDdsHeaderSizeOffset} + header_size;
  if (data_offset > image.size()) {
    return Refuse(fmt::format("header of {} bytes runs past the image of {} bytes", header_size, image.size()));
  }

  DdsImageInfo info;
  info.dataOffset = static_cast<uint32_t>(data_offset);
  info.height = image.Le32(kDdsHeightOffset);
  info.width = image.Le32(kDdsWidthOffset);
  // Refused on purpose: a side of 0 describes no texels, and every level size would be 0.
  if (info.width < 1 || info.width > kDdsMaxSide || info.height < 1 || info.height > kDdsMaxSide) {
    return Refuse(fmt::format("size {} x {} is outside 1-{}", info.width, info.height, kDdsMaxSide));
  }
  const uint32_t mip_count = image.Le32(kDdsMipCountOffset);
  info.fileLevels = mip_count == 0 ? 1 : mip_count;
  // The sides allow one level per halving of the longer side, down to 1 x 1. Refused on purpose:
  // a count past that names levels that hold no texels.
  const uint32_t side_levels = static_cast<uint32_t>(std::bit_width(std::max(info.width, info.height)));
  // For 256 x 64 the longer side has bit width 9, so up to 9 levels pass, 256 down to 1.
  if (info.fileLevels > kDdsMaxLevels || info.fileLevels > side_levels) {
    return Refuse(fmt::format("mip count {} is more than {} x {} allows", mip_count, info.width, info.height));
  }

  const uint32_t flags = image.Le32(kDdsPixelFlagsOffset);
  const uint32_t four_cc = image.Le32(kDdsFourCcOffset);
  const uint32_t bits = image.Le32(kDdsRgbBitCountOffset);
  info.fileFormat = DdsFormatOf(flags, four_cc, bits);
  if (info.fileFormat == 0) {
    return Refuse(fmt::format("pixel format (flags {:#x}, FourCC {:#010x}, {} bits) is not supported", flags,
                              four_cc, bits));
  }
  // Format 463 is loaded as 470, with opaqueFill marking the change; fileFormat keeps the layout
  // of the image's own bytes.
  info.opaqueFill = info.fileFormat == 463;
  info.format = info.opaqueFill ? 470 : info.fileFormat;

  for (uint32_t level = 0; level < info.fileLevels; ++level) {
    // The shorter side stays at 1 once it is used up: level 2 of 8 x 2 counts as 2 x 1.
    info.chainBytes += DdsLevelBytes(info.fileFormat, std::max(1u, info.width >> level), std::max(1u, info.height >> level));
  }
  // The subtraction cannot wrap, because the data offset was checked against the image size above.
  // Extra bytes after the chain are accepted.
  if (info.chainBytes > image.size() - data_offset) {
    return Refuse(fmt::format("{} levels need {} bytes after byte {}, the image holds {}", info.fileLevels,
                              info.chainBytes, data_offset, image.size() - data_offset));
  }

  const bool power_of_two = IsPowerOfTwoSide(info.width) && IsPowerOfTwoSide(info.height);
  info.target = power_of_two ? 286 : 922;
  // A texture on 922 keeps a single level: only level 0 is defined.
  info.maxLevel = power_of_two ? static_cast<int32_t>(info.fileLevels) - 1 : 0;
  return info;
}

}  // namespace title::render

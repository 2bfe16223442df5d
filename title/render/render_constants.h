// Values of the render device layer and the display resources that the title image would
// supply. Every value here is ours (chosen for this program); tests override them where they
// need to.
#pragma once

#include <array>
#include <cstdint>

namespace title::render {

// --- guest data the host shell reads -------------------------------------------------------

// Ours: where the image keeps the video-mode table (16 entries of 12 bytes: width, height
// big-endian, the flag byte at +8) and the two mode records (the display record, the second
// record right after it).
inline constexpr uint32_t kVideoModeTableAddress = 0x82010A00;
inline constexpr uint32_t kVideoModeCount = 16;
inline constexpr uint32_t kVideoModeStride = 12;
inline constexpr uint32_t kVideoModeFlagOffset = 8;
inline constexpr uint32_t kVideoModeRecordAddress = 0x8201B3C0;
// A mode record: index (i32) +0, width +4, height +8 (u32), aspect (f64) +16, flag (u8) +24.
inline constexpr uint32_t kVideoModeRecordIndexOffset = 0;
inline constexpr uint32_t kVideoModeRecordWidthOffset = 4;
inline constexpr uint32_t kVideoModeRecordHeightOffset = 8;
inline constexpr uint32_t kVideoModeRecordAspectOffset = 16;
inline constexpr uint32_t kVideoModeRecordFlagOffset = 24;
inline constexpr uint32_t kVideoModeRecordSize = 32;
inline constexpr uint32_t kSecondModeRecordAddress = kVideoModeRecordAddress + kVideoModeRecordSize;
// Ours: the present-parameter record (18 big-endian words) and the result word of the
// create-device call.
inline constexpr uint32_t kPresentParametersAddress = 0x8201B400;
inline constexpr uint32_t kCreateDeviceResultAddress = 0x8201B450;
inline constexpr uint32_t kRenderGuestDataBegin = kVideoModeRecordAddress;
inline constexpr uint32_t kRenderGuestDataEnd = kCreateDeviceResultAddress + 4;
// Ours: the framebuffer table's guest image, 64 records of 420 bytes in the field order of the
// native records (big-endian; an attachment is 84 bytes: the four flag bytes, width, height,
// levelWidth, levelHeight, level, format, face, the 48-byte surface header and the texture).
// The host shell reads a record's default size there: the colour attachment's level size.
inline constexpr uint32_t kFramebufferTableAddress = 0x8201C000;
inline constexpr uint32_t kFramebufferObjectStride = 420;
inline constexpr uint32_t kFramebufferAttachmentStride = 84;
inline constexpr uint32_t kFramebufferColorAttachmentOffset = 8;
inline constexpr uint32_t kFramebufferDepthAttachmentOffset = 92;
inline constexpr uint32_t kFramebufferBandCountOffset = 176;
inline constexpr uint32_t kFramebufferBandsOffset = 180;
inline constexpr uint32_t kAttachmentSurfaceOffset = 32;
inline constexpr uint32_t kAttachmentSurfaceBytes = 48;
inline constexpr uint32_t kAttachmentTextureOffset = 80;
inline constexpr uint32_t kFramebufferDefaultWidthOffset = kFramebufferColorAttachmentOffset + 12;
inline constexpr uint32_t kFramebufferDefaultHeightOffset = kFramebufferColorAttachmentOffset + 16;

// --- title addresses ------------------------------------------------------------------------

// The video-mode selection of the application start-up (the host's override stands here).
inline constexpr uint32_t kSetVideoModesAddress = 0x82106640;
// The display target set-up of the display singleton's creation (the host's logging stands
// in front of it).
inline constexpr uint32_t kInitDisplayTargetsAddress = 0x82156748;
// The framebuffer storage set-up (the host's multisampling and tiling override stands here).
inline constexpr uint32_t kSetupFramebufferRenderTargetAddress = 0x8210A2C8;

// --- video modes ----------------------------------------------------------------------------

struct VideoModeEntry {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t flag = 0;  // non-zero: a mode the host's choice prefers
  bool operator==(const VideoModeEntry&) const = default;
};

// The table's contents come with the title (render_values.h). The indices follow the
// application's command-line options (/480 is 1, /480w 2, /576 3, /576w 4, /720p 6, /768p 7,
// /1080i 8, /1080 9, /1080p 10, /wxga60 14, /wuxga60p 15; 13 is the default).

// The index that names the current display mode instead of a table entry.
inline constexpr uint32_t kCurrentDisplayModeIndex = 16;
// The built-in display mode the display record holds before any mode is set (the table's
// entry of the default index), and the index the second record takes when the start-up copies
// the display record into it.
inline constexpr uint32_t kBuiltinDisplayModeIndex = 13;
inline constexpr uint32_t kSecondModeRecordInitialIndex = kCurrentDisplayModeIndex;

// Ours: the anchor factor K of the point mapping between modes (the line at half the height
// keeps its place).
inline constexpr float kVideoModeAnchorFactor = 0.5f;

// --- device start-up ------------------------------------------------------------------------

inline constexpr uint32_t kBackBufferFormat = 0x18280186;
inline constexpr uint32_t kDepthStencilFormat = 0x2DA00196;
inline constexpr uint32_t kFrontBufferFormat = 0x28280106;
inline constexpr uint32_t kRefreshRate = 60;
inline constexpr uint32_t kSwapEffectDiscard = 1;
// Back-buffer sizes: progressive modes and tall interlaced ones, and short interlaced ones.
inline constexpr uint32_t kFullBackBufferWidth = 1920;
inline constexpr uint32_t kFullBackBufferHeight = 1080;
inline constexpr uint32_t kReducedBackBufferWidth = 1280;
inline constexpr uint32_t kReducedBackBufferHeight = 720;

inline constexpr uint32_t kVertexScratchBytes = 0x140000;
inline constexpr uint32_t kIndexScratchBytes = 0x28000;
inline constexpr uint32_t kScratchAlignment = 16;

// Shader register split while the title draws (vertex, pixel).
inline constexpr uint32_t kTitleVertexRegisters = 48;
inline constexpr uint32_t kTitlePixelRegisters = 80;

// Pending-state bits the title owns while it holds the device: bits 33-63 of the first mask,
// 53-63 of the second.
inline constexpr uint64_t kPendingBitsFirst = ~((uint64_t{1} << 33) - 1);
inline constexpr uint64_t kPendingBitsSecond = ~((uint64_t{1} << 53) - 1);

// Query objects made at start-up: 32 groups of 15, of this type.
inline constexpr uint32_t kHelperObjectGroups = 32;
inline constexpr uint32_t kHelperObjectsPerGroup = 15;
inline constexpr uint32_t kHelperObjectQueryType = 9;

// The block the start-up bookkeeping takes holds one record of this size; how many its kind 0
// initialises is the title's (SetSharedObjectRecordCount).
inline constexpr uint32_t kSharedObjectBlockRecords = 1;
inline constexpr uint32_t kSharedObjectRecordBytes = 40;

// --- render state -------------------------------------------------------------------------

// Ours: the factor that turns polygon-offset units into the device's constant depth bias (our
// device takes the bias in steps of the depth buffer's resolution, so units pass unchanged).
inline constexpr float kPolygonOffsetUnitScale = 1.0f;
// Ours: a fog distance (end - start) below this counts as zero.
inline constexpr float kFogDistanceThreshold = 1.0e-5f;
// Ours: the default largest point size, the device's largest (the platform's default).
inline constexpr float kPointSizeMaxDefault = 256.0f;

// --- framebuffers --------------------------------------------------------------------------

// The completeness answer; the flags of the tiled pass's start; the tile-origin register (pixel
// bank) and the count the title's constant write passes.
inline constexpr uint32_t kFramebufferCompleteStatus = 2586;
inline constexpr uint32_t kBeginTilingFlags = 1;
inline constexpr uint32_t kTileOriginBank = 1;
inline constexpr uint32_t kTileOriginRegister = 40;
inline constexpr uint32_t kTileOriginCount = 4;
// A band's end is rounded up to a multiple of this.
inline constexpr uint32_t kBandAlignment = 32;

// --- matrices and buffers -------------------------------------------------------------------

// The orthographic projection's scale and depth factor (onto depth 0..1 in the row layout).
inline constexpr float kOrthoScale = 2.0f;
inline constexpr float kOrthoDepthFactor = -1.0f;
// The command scratch object made at start-up.
inline constexpr uint32_t kCommandScratchBytes = 0x40000;
// The default attribute buffer: twelve vectors (i, i, i, i).
inline constexpr uint32_t kDefaultAttributeBytes = 192;

// --- textures -------------------------------------------------------------------------------

// Ours: the allocation tag of a texture's own heap memory.
inline constexpr uint32_t kTextureAllocationTag = 0x54455854;  // "TEXT"
// Ours: a maximum anisotropy not above this means none; the border colour's scale to bytes;
// the anisotropy code of the fetch constant for each maximum anisotropy 0..16 (the platform
// reads code k as 2^k).
inline constexpr float kAnisotropyThreshold = 1.0f;
inline constexpr float kColourScale = 255.0f;
inline constexpr uint32_t kAnisotropyCodes[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4};

}  // namespace title::render

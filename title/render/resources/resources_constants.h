// Values of the display resources that the title image would supply. Every value here is ours
// (chosen for this program); tests override what they need.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "title/render/resources/shader_set.h"

namespace title::render {

// --- managed textures ------------------------------------------------------------------------

// Ours: the highest level a managed texture defines (the texture objects keep 13 levels); a
// larger max level is defined up to it (logged).
inline constexpr int32_t kManagedTextureLastLevel = 12;

// --- projections and the background ----------------------------------------------------------

// Ours: the depth range of Ortho2D (near and far differ and keep z = 0 inside the range).
inline constexpr double kOrtho2DNear = -1.0;
inline constexpr double kOrtho2DFar = 1.0;
// Ours: the screen background colour until the game flow changes it (red, green, blue from the
// most significant byte; the lowest byte is not read): black.
inline constexpr uint32_t kDefaultBackgroundColor = 0x00000000u;

// --- the audio kit's memory ------------------------------------------------------------------

inline constexpr uint32_t kAudioKitHeapKind = 6;
// Ours: the allocation tag of the kit's blocks ("AKIT").
inline constexpr uint32_t kAudioKitAllocationTag = 0x414B4954;

// --- the shader set ------------------------------------------------------------------------

// Ours: the archive of the shader files, in the program's own data folder (the "zqr/" names of
// the file layer).
inline constexpr const char* kShaderArchiveName = "zqr/shaders.farc";
// The id that ends a callback list.
inline constexpr uint32_t kShaderCallbackListEnd = 5;

// Ours: entry 1, the board's polygons, over selector words 2 (the draw list's kind), 3 (the
// pass) and 10 (a page texture bound): one vertex program, and a pixel program without and one
// with the page texture (word 10 is the only dimension told apart).
inline constexpr int32_t kBoardPolygonSelectors[] = {2, 3, 10};
inline constexpr int32_t kBoardPolygonVertexLimits[] = {0, 0, 0};
inline constexpr int32_t kBoardPolygonPixelLimits[] = {0, 0, 1};
inline constexpr const char* kBoardPolygonVertexFiles[] = {"zqr_board_polygon_vs.zqsh"};
inline constexpr const char* kBoardPolygonPixelFiles[] = {"zqr_board_polygon_ps0.zqsh", "zqr_board_polygon_ps1.zqsh"};
inline constexpr ShaderProgramSource kBoardPolygonPrograms[] = {
    {0, kBoardPolygonVertexLimits, kBoardPolygonPixelLimits, 1, 2, kBoardPolygonVertexFiles, kBoardPolygonPixelFiles},
};
// Ours: entry 2, a finished tile layer target drawn as one quad: the composite's vertex program
// and a pixel program that samples the target through its filter (texture coordinates in
// texels), times the vertex colour.
inline constexpr const char* kLayerQuadVertexFiles[] = {"zqr_composite_vs.zqsh"};
inline constexpr const char* kLayerQuadPixelFiles[] = {"zqr_layer_quad_ps.zqsh"};
inline constexpr ShaderProgramSource kLayerQuadPrograms[] = {
    {0, nullptr, nullptr, 1, 1, kLayerQuadVertexFiles, kLayerQuadPixelFiles},
};
// Ours: entry 3, the tile layers, over selector words 4 (layer 1 rather than 0), 5 (the layer
// mode: 0, or 1 and above, which the plane drawers scroll by geometry), 6 (a line table), 7 (0
// the page pass, 1 the back target, 2 the front target) and 8 (0 the page pass, 1 a layer
// pass). Word 8 picks the vertex program; the pixel program is the page pass's for word 7 = 0
// whatever words 4 to 6 hold, else one of each target, layer, mode and line table.
inline constexpr int32_t kTileLayerSelectors[] = {4, 5, 6, 7, 8};
inline constexpr int32_t kTileLayerVertexLimits[] = {0, 0, 0, 0, 1};
inline constexpr int32_t kTileLayerPixelLimits[] = {1, 1, 1, 2, 0};
inline constexpr const char* kTileLayerVertexFiles[] = {"zqr_tile_page_vs.zqsh", "zqr_tile_layer_vs.zqsh"};
// Pixel variant index: word 4 + 2 x word 5 + 4 x word 6 + 8 x word 7 (words 5 and 7 clamped).
inline constexpr const char* kTileLayerPixelFiles[] = {
    "zqr_tile_page_ps.zqsh", "zqr_tile_page_ps.zqsh",
    "zqr_tile_page_ps.zqsh", "zqr_tile_page_ps.zqsh",
    "zqr_tile_page_ps.zqsh", "zqr_tile_page_ps.zqsh",
    "zqr_tile_page_ps.zqsh", "zqr_tile_page_ps.zqsh",
    "zqr_tile_back0_fixed.zqsh", "zqr_tile_back1_fixed.zqsh",
    "zqr_tile_back0_moved.zqsh", "zqr_tile_back1_moved.zqsh",
    "zqr_tile_back0_fixed_lines.zqsh", "zqr_tile_back1_fixed_lines.zqsh",
    "zqr_tile_back0_moved_lines.zqsh", "zqr_tile_back1_moved_lines.zqsh",
    "zqr_tile_front0_fixed.zqsh", "zqr_tile_front1_fixed.zqsh",
    "zqr_tile_front0_moved.zqsh", "zqr_tile_front1_moved.zqsh",
    "zqr_tile_front0_fixed_lines.zqsh", "zqr_tile_front1_fixed_lines.zqsh",
    "zqr_tile_front0_moved_lines.zqsh", "zqr_tile_front1_moved_lines.zqsh",
};
static_assert(std::size(kTileLayerPixelFiles) == 24);
inline constexpr ShaderProgramSource kTileLayerPrograms[] = {
    {0, kTileLayerVertexLimits, kTileLayerPixelLimits, 2, 24, kTileLayerVertexFiles, kTileLayerPixelFiles},
};
// Ours: entry 4, the composite of the render-target set: one program without dimensions, the
// texture of unit 0 sampled nearest, times the vertex colour.
inline constexpr const char* kCompositeVertexFiles[] = {"zqr_composite_vs.zqsh"};
inline constexpr const char* kCompositePixelFiles[] = {"zqr_composite_ps.zqsh"};
inline constexpr ShaderProgramSource kCompositePrograms[] = {
    {0, nullptr, nullptr, 1, 1, kCompositeVertexFiles, kCompositePixelFiles},
};
inline constexpr std::array<ShaderEntrySource, 4> kShaderEntrySources = {{
    {1, 1, kBoardPolygonPrograms, 3, kBoardPolygonSelectors},
    {2, 1, kLayerQuadPrograms, 0, nullptr},
    {3, 1, kTileLayerPrograms, 5, kTileLayerSelectors},
    {4, 1, kCompositePrograms, 0, nullptr},
}};
// Ours: no entry has a select function of its own.
inline constexpr ShaderEntryCallback kShaderEntryCallbacks[] = {{kShaderCallbackListEnd, nullptr}};

// --- render targets and the display passes ---------------------------------------------------------

// The keys of the render surfaces' textures: this tag with the surface counter in the low bits.
inline constexpr uint32_t kRenderSurfaceKeyBase = 0x22000000u;
// Ours: the allocation tag of the framebuffer id arrays ("RTGT", heap kind 6).
inline constexpr uint32_t kRenderTargetAllocationTag = 0x52544754;
// The display's render-target set: colour 470, depth 642, storage with four samples, no depth
// resolve and seven bands.
inline constexpr uint32_t kDisplayColorFormat = 470;
inline constexpr uint32_t kDisplayDepthFormat = 642;
inline constexpr uint32_t kDisplayStorageFlags = 0x70110;
// Ours: the word that stands for the render-target set in r3 of the display target set-up's
// call through the function table (the set itself is a host object; the word is never read as
// an address).
inline constexpr uint32_t kRenderTargetSetHandle = 0x52545354;  // "RTST"
// The shader-set entry of the composite.
inline constexpr int32_t kCompositeShaderEntry = 4;

// Ours: the slots of the display singleton's passes (slots 4 and 7 stay empty; the begin of the
// target set comes before its end).
inline constexpr uint32_t kClearPassSlot = 0;
inline constexpr uint32_t kTargetSetBeginPassSlot = 1;
inline constexpr uint32_t kBoardPicturePassSlot = 2;
inline constexpr uint32_t kTargetSetEndPassSlot = 3;
inline constexpr uint32_t kOverlayPassSlot = 5;
inline constexpr uint32_t kOverlayOnlyPassSlot = 6;
// Ours: the depth the clear pass clears to.
inline constexpr float kDepthClearValue = 1.0f;

}  // namespace title::render

// Values of the display resources that the title image would supply. Every value here is ours
// (chosen for this program); tests override what they need.
#pragma once

#include <array>
#include <cstdint>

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
// Ours: entry 4, the composite of the render-target set: one program without dimensions, the
// texture of unit 0 sampled nearest, times the vertex colour. Entries 2 and 3 are the tile
// layers' programs; they hold none until those shaders are written.
inline constexpr const char* kCompositeVertexFiles[] = {"zqr_composite_vs.zqsh"};
inline constexpr const char* kCompositePixelFiles[] = {"zqr_composite_ps.zqsh"};
inline constexpr ShaderProgramSource kCompositePrograms[] = {
    {0, nullptr, nullptr, 1, 1, kCompositeVertexFiles, kCompositePixelFiles},
};
inline constexpr std::array<ShaderEntrySource, 4> kShaderEntrySources = {{
    {1, 1, kBoardPolygonPrograms, 3, kBoardPolygonSelectors},
    {2, 0, nullptr, 0, nullptr},
    {3, 0, nullptr, 0, nullptr},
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

// What only the render layer uses of its texture objects: the workers of the pool, binding and
// sampler state, image definition and texture parameters, and the format facts. The public
// operations are in title/render/render.h.
#pragma once

#include <cstdint>

#include "title/render/device/render_device.h"
#include "title/render/textures/texture_objects.h"

namespace title::render {

// --- pool and binding ----------------------------------------------------------------------------

void GenerateTextureIds(TextureObjectState& state, int32_t count, uint32_t* out);
void DeleteTextureObjectsLocked(TextureObjectState& state, int32_t count, const uint32_t* ids);
void BindTextureObjectLocked(TextureObjectState& state, uint32_t target, uint32_t id);
// Sets the record's texture (its unfiltered view while that is chosen) on a unit's sampler.
void BindRecordTexture(TextureObjectState& state, uint32_t unit, const TextureObjectRecord* record);
// Unbinds the unit's sampler when it holds the record's texture or view (any texture for a
// null record); 1 when it did.
uint32_t UnbindRecordFromSampler(TextureObjectState& state, uint32_t unit, const TextureObjectRecord* record);
// Sets `width` bits of a fetch-constant word at `shift` to `value`.
void SetFetchBits(uint32_t& word, uint32_t shift, uint32_t width, uint32_t value);
// Marks a unit's sampler as changed, for the device's next draw.
void MarkSamplerDirty(platform::d3d::Device& device, uint32_t unit);
// The filter fields of a record (minification, magnification, mip filter and anisotropy) in a
// sampler's fetch constant.
void StoreFilterBits(platform::d3d::FetchConstant& f, const TextureObjectRecord& record);
// Every sampler field of a record written to a unit's sampler (texture included).
void ApplyRecordSampler(TextureObjectState& state, uint32_t unit, const TextureObjectRecord& record);
// The address-mode code of a wrap enumerant, or -1.
int32_t ConvertWrapMode(uint32_t wrap);
void UpdateUnfilteredViewChoice(TextureObjectState& state, TextureObjectRecord* record);
void ReapplyFirstSlotSampler(TextureObjectState& state);
// Frees a record's platform texture, view and heap memory (the record keeps its other fields).
void ReleaseRecordTexture(TextureObjectState& state, TextureObjectRecord& record);
// Drops the textures placed on a pixel buffer's block, whose storage goes away.
void DropTexturesOnPixelBuffer(TextureObjectState& state, uint32_t block, uint32_t size);
// Drops every texture the pool holds (tests and shut-down).
void ReleaseTextureObjects(TextureObjectState& state);

// --- image definition -------------------------------------------------------------------------------

void DefineTextureImageLocked(TextureObjectState& state, uint32_t target, uint32_t level, uint32_t internal_format,
                              uint32_t width, uint32_t height, uint32_t border, uint32_t layout, uint32_t type,
                              const void* data, uint32_t image_size);
// Around the definitions of every level of a new texture from its data: the texture they make
// is one they fill (see TextureObjectState::fillsEveryLevel), and the bytes they copy are handed
// to the GPU once, at the end.
void BeginFilledTextureChain();
void EndFilledTextureChain();
// The 12-bit selector value of a pixel layout, or -1 for a layout not accepted.
int32_t LayoutSelectors(uint32_t layout);
// A 32-bit float as the 16-bit float the textures hold (truncated; above 65504 the largest).
uint16_t FloatToHalf(float value);

// --- parameters ---------------------------------------------------------------------------------------

void SetTextureParameterLocked(TextureObjectState& state, uint32_t target, uint32_t name, const void* value);

// --- formats and sizes --------------------------------------------------------------------------------

uint32_t TextureLevelByteSize(uint32_t format, uint32_t width, uint32_t height);
void TextureUploadLayout(uint32_t format, uint32_t* layout_out, uint32_t* type_out);
uint32_t SingleBitIndex(uint32_t x);

}  // namespace title::render

/*
 * Builds a fixed table of small named drawing scripts, together with the kit of device resources
 * they draw with. A SceneKit puts the device into a known state and binds its targets; a script
 * then changes what it needs, sends vertices through Draw, which streams them into one scratch
 * buffer, and ends by showing the front buffer with a swap. Scripts share the kit's device state,
 * so the order of calls within a script matters: a resolve reads whatever target is bound at that
 * moment. The table is built on the first request and then handed out by reference, whole or by
 * name.
 */
#include "testing/d3d/scenes.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "platform/d3d/formats.h"
#include "rex/base/byte_order.h"

namespace test::d3d {

using namespace platform::d3d;

namespace {
constexpr uint32_t kBackFormat = 0x18280186;
constexpr uint32_t kFrontFormat = 0x28280106;        // the title's front buffer: Z, Y, X, 1
constexpr uint32_t kRgbaTexture = 0x688u << 18 | 6;  // four bytes, selectors X, Y, Z, W
// Draw advances in steps of 256 bytes, so this holds 1024 batches of up to ten vertices before the
// cursor wraps.
constexpr uint32_t kScratchBytes = 256 * 1024;
}  // namespace

// Sets up enough state that a script needs to touch only what it tests. The kit keeps a reference
// to the device and calls it again in its destructor, so the device must outlive the kit.
SceneKit::SceneKit(Device& d, uint32_t w, uint32_t h, uint32_t multisample) : device(d), width(w), height(h) {
  back = d.CreateSurfaceObject(w, h, kBackFormat, multisample, nullptr);
  front = d.CreateTextureObject(w, h, 1, 1, 0, kFrontFormat, 0, kTextureType2D);
  d.BindRenderTargetSurface(0, back);
  d.BindDepthStencilSurface(nullptr);
  Viewport(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h));
  d.SetScissorTestEnable(0);
  d.SetBlendControl(0, kBlendWordOff);
  d.SetColorWriteMask(0xF);
  d.SetCullMode(0);
  d.SetDepthTestEnable(0);
  d.SetDepthWriteEnable(0);
  d.SetAlphaTestEnable(0);
  d.SetAlphaCompareFunction(7);
  d.SetDepthCompareFunction(3);
  d.SetPointSize(1.0f);
  // Samplers start from their defaults: point filters, repeat, no mip filter.
  for (auto& f : d.fetch_constants) f = DefaultFetchConstant();
  // The loop above writes the device's array directly, so the change has to be flagged by hand.
  // Unit n has bit 31 - n, as in SetAddress, so bits 31 down to 16 cover units 0 to 15.
  d.sampler_dirty_mask = 0xFFFF0000u;
  for (int k = 0; k < 3; ++k) {
    for (int kind = 0; kind < 2; ++kind) {
      // The six names run from zqr_ff_vs0 to zqr_ff_ps2, and the name itself is passed as the
      // source text. A name that does not compile leaves its slot null, which the destructor
      // allows for.
      std::string name = fmt::format("zqr_ff_{}{}", kind ? "ps" : "vs", k);
      CodeBuffer* code = nullptr;
      if (CompileShaderSource(name.c_str(), static_cast<uint32_t>(name.size()), nullptr, nullptr, "main",
                              kind ? "zqr_ps" : "zqr_vs", 0, &code, nullptr, nullptr) != kOk)
        continue;
      if (kind) ps_[k] = d.CreatePixelShader(code->GetBufferPointer());
      else vs_[k] = d.CreateVertexShader(code->GetBufferPointer());
      // Only the shader object is kept; the code buffer is dropped as soon as the shader has been
      // made from it.
      code->Release();
    }
  }
  scratch_ = d.CreateVertexBufferResource(kScratchBytes, 0, 0);
  // As the title does: the address is taken once; later writes reach the GPU by flushes.
  scratch_base_ = d.LockVertexBuffer(scratch_, 0, 0, kLockNoOverwrite);
  // Draw goes on writing through scratch_base_ after this unlock, so the address has to stay valid
  // for as long as the buffer lives.
  d.UnlockVertexBuffer(scratch_);
  // Position, colour and texture coordinates come from streams 0, 3 and 8. The offset within each
  // stream is 0 because Draw points the three streams at bytes 0, 12 and 16 of the same
  // interleaved vertex.
  const VertexElement elements[] = {{0, 0, 0x2A23B9, 0, 0, 0},
                                    {3, 0, kDeclColorBytes, 0, 10, 0},
                                    {8, 0, 0x2C23A5, 0, 5, 0},
                                    {kEndElementStream, 0, kEndElementType, 0, 0, 0}};
  decl_ = d.CreateVertexLayout(elements);
  Shaders(0);
}

// Unbinds everything the kit may have bound before releasing it, so that the device is not left
// pointing at a released resource. The recording test checks for violations after this has run.
SceneKit::~SceneKit() {
  device.SetDeviceVertexShader(nullptr);
  device.SetDevicePixelShader(nullptr);
  device.BindVertexLayout(nullptr);
  for (uint32_t s : {0u, 3u, 8u}) device.SetVertexFetchConstant(s, nullptr, 0, 0, 0);
  for (uint32_t u = 0; u < kSamplerCount; ++u) device.BindSamplerTexture(u, nullptr);
  device.BindRenderTargetSurface(0, nullptr);
  device.BindDepthStencilSurface(nullptr);
  // Textures from MakeTexture are released here, so a script must not release them itself.
  for (Resource* r : owned_) device.ReleaseResource(r);
  for (int k = 0; k < 3; ++k) {
    if (vs_[k]) device.ReleaseResource(vs_[k]);
    if (ps_[k]) device.ReleaseResource(ps_[k]);
  }
  // The depth surface stays null in scenes that do not call UseDepth, hence the check.
  for (Resource* r : std::initializer_list<Resource*>{scratch_, decl_, back, depth, front})
    if (r) device.ReleaseResource(r);
}

// The surface is made on the first call and merely bound again on later ones. It copies the back
// surface's multisample value because the two are drawn to together: a scene run with 2 gets a
// depth surface with 2 as well.
void SceneKit::UseDepth() {
  if (!depth) depth = device.CreateSurfaceObject(width, height, 0x2DA00196, back ? back->multisample : 0, nullptr);
  device.BindDepthStencilSurface(depth);
}

// The index is not checked, so k must be 0, 1 or 2. The matrix is rewritten on each call, which
// means a script that wants another transform must set it after this call.
void SceneKit::Shaders(int k) {
  device.SetDeviceVertexShader(vs_[k]);
  device.SetDevicePixelShader(ps_[k]);
  float* c = device.WriteShaderConstants(0, 72, 4);
  // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so positions given in clip space
  // pass through unchanged.
  for (int i = 0; i < 16; ++i) c[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SceneKit::Viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  // With a depth range of 0 to 1, the z given to a quad is the depth that reaches the depth
  // surface.
  device.SetDeviceViewport({x, y, w, h, 0.0f, 1.0f});
}

// The colour word has alpha on top, then red, green and blue: 0x80FFFF00 is yellow with alpha 128.
// Rgba() packs red into the low byte instead, so its result would swap red and blue here.
void SceneKit::Clear(uint32_t flags, uint32_t colour, float depth_value) {
  device.ClearRenderTarget(0, nullptr, flags, colour, depth_value, 0);
}

// Appends the vertices to the scratch buffer, points the three streams at them and issues one
// draw. A single batch has to fit the whole buffer, which at 24 bytes a vertex means at most 10922
// vertices.
void SceneKit::Draw(uint32_t primitive, std::span<const Vertex> vs) {
  uint32_t bytes = static_cast<uint32_t>(vs.size() * 24);
  // A batch is not split across the end of the buffer; when it does not fit in what remains,
  // writing starts again at the front.
  if (cursor_ + bytes > kScratchBytes) cursor_ = 0;
  uint8_t* base = scratch_base_;
  uint8_t* p = base + cursor_;
  // The block copy is chosen at compile time, and only where the host's memory already has the
  // byte layout the buffer needs. The other branch writes the same 24 bytes field by field, so a
  // change to Vertex must be made in both the offsets there and the stream offsets below.
  if constexpr (std::endian::native == std::endian::little && sizeof(Vertex) == 24) {
    // The vertex's fields in order, little-endian: the layout the buffer holds.
    std::memcpy(p, vs.data(), bytes);
  } else {
    for (const Vertex& v : vs) {
      rex::StoreLeF32(p, v.x);
      rex::StoreLeF32(p + 4, v.y);
      rex::StoreLeF32(p + 8, v.z);
      rex::StoreLe32(p + 12, v.colour);
      rex::StoreLeF32(p + 16, v.u);
      rex::StoreLeF32(p + 20, v.v);
      p += 24;
    }
  }
  // The buffer is not locked again for each batch, so this flush is what makes the new bytes
  // visible to the GPU. It must come after the writes and before the draw.
  device.FlushRangeForGpu(base + cursor_, bytes, 0);
  // The three streams share the buffer and the stride of 24 and differ in where they start:
  // position at 0, colour at 12, texture coordinates at 16.
  device.SetVertexFetchConstant(0, scratch_, cursor_, 24, 1);
  device.SetVertexFetchConstant(3, scratch_, cursor_ + 12, 24, 2);
  device.SetVertexFetchConstant(8, scratch_, cursor_ + 16, 24, 8);
  device.BindVertexLayout(decl_);
  device.DrawPrimitiveBatch(primitive, 0, static_cast<uint32_t>(vs.size()));
  // Rounds the size up to a multiple of 256 so that each batch starts on such a boundary: a quad's
  // 96 bytes give (96 + 255) & ~255 = 256. An empty batch leaves the cursor where it is.
  cursor_ += (bytes + 255) & ~255u;
}

// y1 is the bottom edge and y2 the top, while v runs downwards. With the default coordinates the
// corner (x1, y2) gets (0, 0) and the corner (x2, y1) gets (1, 1), so a texture appears upright.
void SceneKit::Quad(float x1, float y1, float x2, float y2, uint32_t colour, float z, float u1, float v1,
                    float u2, float v2) {
  // Top left first, clockwise on screen (y up is the top).
  const Vertex q[4] = {{x1, y2, z, colour, u1, v1}, {x2, y2, z, colour, u2, v1},
                       {x2, y1, z, colour, u2, v2}, {x1, y1, z, colour, u1, v2}};
  Draw(kQuadList, q);
}

// The number of mip levels is the number of entries in levels. The kit keeps ownership and
// releases the texture in its destructor; the caller gets null if the device could not create it.
Texture* SceneKit::MakeTexture(uint32_t w, uint32_t h, uint32_t format, const std::vector<std::vector<uint8_t>>& levels) {
  Texture* t = device.CreateTextureObject(w, h, 1, static_cast<uint32_t>(levels.size()), 0, format, 0, kTextureType2D);
  if (!t) return nullptr;
  owned_.push_back(t);
  for (uint32_t l = 0; l < levels.size(); ++l) {
    LockedRect lock;
    // A level that cannot be locked is passed over, and the remaining levels are still filled.
    if (device.LockTextureRect(t, l, &lock, nullptr, 0) != kOk) continue;
    LevelLayout layout = t->Level(0, l);
    // The tight row size comes from the data, not from the format, so a level must consist of
    // exactly layout.rows equal rows. 64 bytes over 4 rows give 16 bytes a row, each then copied
    // to its place at the lock's own pitch.
    uint32_t row = static_cast<uint32_t>(levels[l].size() / layout.rows);
    for (uint32_t y = 0; y < layout.rows; ++y)
      std::memcpy(lock.bits + size_t{y} * lock.pitch, levels[l].data() + size_t{y} * row, row);
    device.UnlockTexture(t);
  }
  return t;
}

// The resolve must precede the swap, since it is what fills the front buffer. It reads the render
// target bound at the time, so a script that drew elsewhere has to bind the back surface again
// first. The recording test expects exactly one swap per scene.
void SceneKit::Present() {
  device.ResolveRenderTarget(0, nullptr, front, nullptr, 0, 0, nullptr, 0.0f, 0);
  device.SwapBuffers(front);
}

namespace {

// Makes n x n texels of four bytes, starting with a at the top left. The low byte goes first, so
// Rgba(255, 0, 128) is stored as 255, 0, 128, 255, in the order X, Y, Z, W that kRgbaTexture
// selects.
std::vector<uint8_t> Checker(uint32_t n, uint32_t a, uint32_t b) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      uint32_t c = ((x + y) & 1) ? b : a;
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(c >> (8 * k)));
    }
  return out;
}

std::vector<uint8_t> Solid(uint32_t n, uint32_t c) { return Checker(n, c, c); }

// A 4 x 4 texture with a distinct colour in each quadrant, for address modes and filters.
std::vector<uint8_t> Quadrants() {
  std::vector<uint8_t> out;
  const uint32_t q[4] = {Rgba(255, 0, 0), Rgba(0, 255, 0), Rgba(0, 0, 255), Rgba(255, 255, 0)};
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      // Halving x and y gives the quadrant: the texel x = 3, y = 1 has index 0 * 2 + 1 = 1, which
      // is green, at the top right.
      uint32_t c = q[(y / 2) * 2 + x / 2];
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(c >> (8 * k)));
    }
  return out;
}

// A grid cell of an n x m grid in clip space.
struct Cell {
  float x1, y1, x2, y2;
};
// Cells are counted along the rows from the top left, and the margin is a fraction of the cell's
// size taken off each side. Cell 5 of a 4 x 2 grid is column 1, row 1; with margin 0.1 it spans x
// from -0.45 to -0.05 and y from -0.9 to -0.1.
Cell GridCell(int i, int columns, int rows, float margin = 0.1f) {
  int cx = i % columns, cy = i / columns;
  float w = 2.0f / columns, h = 2.0f / rows;
  float x1 = -1 + cx * w, y2 = 1 - cy * h;
  return {x1 + margin * w, y2 - h + margin * h, x1 + w - margin * w, y2 - margin * h};
}

// Puts the same mode into the three 3-bit fields at bits 10, 13 and 16 of word 0, and the border
// choice into the low two bits of word 5. The values are not masked, so mode must be below 8 and
// border below 4, or they would spill into neighbouring fields.
void SetAddress(Device& d, uint32_t unit, uint8_t mode, uint8_t border) {
  auto& w = d.fetch_constants[unit];
  w[0] = (w[0] & ~(0x1FFu << 10)) | uint32_t{mode} << 10 | uint32_t{mode} << 13 | uint32_t{mode} << 16;
  w[5] = (w[5] & ~3u) | border;
  // The words were changed behind the device's setters, so the unit is marked dirty here; unit 0
  // is bit 31.
  d.sampler_dirty_mask |= uint64_t{1} << (31 - unit);
}

void SetMip(Device& d, uint32_t unit, uint8_t mip) {
  auto& w = d.fetch_constants[unit];
  // The field is two bits wide, at bits 23 and 24, so mip must be 0 to 3.
  w[3] = (w[3] & ~(3u << 23)) | uint32_t{mip} << 23;
}

// Shared by the two scenes that are compared with the golden picture "tiled", so it must issue the
// same work in both. The quads cross the cuts between the bands: the first covers roughly pixel
// rows 5 to 91 of 96. Ending the frame is left to the caller because the two scenes do it
// differently.
void DrawTiledContent(SceneKit& k) {
  k.Clear(1, 0xFF202020);
  k.Shaders(0);
  k.Quad(-0.9f, -0.9f, 0.2f, 0.9f, Rgba(200, 40, 40));
  k.Quad(-0.3f, -0.6f, 0.9f, 0.4f, Rgba(40, 200, 40));
  const Vertex tri[3] = {{-1, -1, 0.5f, Rgba(0, 0, 255), 0, 0}, {1, 1, 0.5f, Rgba(255, 255, 255), 0, 0},
                         {1, -1, 0.5f, Rgba(0, 255, 255), 0, 0}};
  k.Draw(kTriangleList, tri);
}

// The depth surface resolved into the title's two depth texture formats and drawn back:
// depth 0.25 on the left, 0.75 on the right, 1 (cleared) at the top.
void ResolveDepthScene(SceneKit& k) {
  k.UseDepth();
  k.Clear(1 | kClearDepth | kClearStencil, 0xFF000000, 1.0f);
  k.device.SetDepthTestEnable(1);
  k.device.SetDepthCompareFunction(7);
  k.device.SetDepthWriteEnable(1);
  // The quads stop at y = 0.5, which leaves the top 8 of the 32 rows at the cleared depth of 1.
  k.Quad(-1, -1, 0, 0.5f, Rgba(0, 0, 0), 0.25f);
  k.Quad(0, -1, 1, 0.5f, Rgba(0, 0, 0), 0.75f);
  k.device.SetDepthTestEnable(0);
  k.device.SetDepthWriteEnable(0);
  Texture* d24 = k.device.CreateTextureObject(64, 32, 1, 1, 0, 0x2DA00196, 0, kTextureType2D);
  Texture* d16 = k.device.CreateTextureObject(64, 32, 1, 1, 0, 0x1A220158, 0, kTextureType2D);
  // Both copies are taken while the depth surface is still bound, and before its picture is drawn
  // back.
  k.device.ResolveRenderTarget(kResolveDepth, nullptr, d24, nullptr, 0, 0, nullptr, 0, 0);
  k.device.ResolveRenderTarget(kResolveDepth, nullptr, d16, nullptr, 0, 0, nullptr, 0, 0);
  k.Clear(1, 0xFF000000);
  k.Shaders(1);
  k.device.BindSamplerTexture(0, d24);  // fetches (depth, 1, 1, 1)
  // The upper half of the screen shows v from 0 to 0.5 of the first texture and the lower half
  // shows v from 0.5 to 1 of the second. Together they make up one picture of the depth surface,
  // half from each format.
  k.Quad(-1, 0, 1, 1, Rgba(255, 255, 255), 0.5f, 0, 0, 1, 0.5f);
  k.device.BindSamplerTexture(0, d16);  // fetches (depth, 0, 0, 0)
  k.Quad(-1, -1, 1, 0, Rgba(255, 255, 255), 0.5f, 0, 0.5f, 1, 1);
  k.device.BindSamplerTexture(0, nullptr);
  // These textures were made on the device directly and are not in the kit's list, so the script
  // unbinds and releases them itself.
  k.device.ReleaseResource(d24);
  k.device.ReleaseResource(d16);
  k.Present();
}

// The draws value must match the number of draw calls the script makes, because the recording test
// compares them; clears and resolves do not count. An empty golden name means the scene's own name
// is used.
void Add(std::vector<Scene>& s, std::string name, uint32_t w, uint32_t h, uint32_t draws,
         std::function<void(SceneKit&)> run, uint32_t multisample = 0, std::string golden = {}) {
  s.push_back(Scene{std::move(name), w, h, draws, std::move(run), multisample, std::move(golden)});
}

// Names should stay unique, since FindScene returns the first match.
std::vector<Scene> MakeScenes() {
  std::vector<Scene> s;
  Add(s, "clear", 64, 64, 0, [](SceneKit& k) {
                 k.Clear(1, 0xFF336699);
                 k.Present();
               });
  Add(s, "textured_quads", 64, 64, 2, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 Texture* t = k.MakeTexture(4, 4, kRgbaTexture, {Checker(4, Rgba(255, 255, 255), Rgba(255, 0, 128))});
                 k.device.BindSamplerTexture(0, t);
                 k.Shaders(1);
                 // Both quads go out in one draw. The second has coordinates up to 2, so the
                 // checker repeats twice each way under the default repeat mode. The snapshot test
                 // reads vertices 4 and 6 by index, so their order matters.
                 const Vertex quads[8] = {
                     {-0.9f, 0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}, {-0.1f, 0.9f, 0.5f, Rgba(255, 255, 255), 1, 0},
                     {-0.1f, 0.1f, 0.5f, Rgba(255, 255, 255), 1, 1}, {-0.9f, 0.1f, 0.5f, Rgba(255, 255, 255), 0, 1},
                     {0.1f, 0.9f, 0.5f, Rgba(0, 255, 0), 0, 0},      {0.9f, 0.9f, 0.5f, Rgba(0, 255, 0), 2, 0},
                     {0.9f, 0.1f, 0.5f, Rgba(0, 255, 0), 2, 2},      {0.1f, 0.1f, 0.5f, Rgba(0, 255, 0), 0, 2}};
                 k.Draw(kQuadList, quads);
                 k.Shaders(0);
                 // A strip takes its corners in zigzag order, top left, top right, bottom left,
                 // bottom right, unlike the quad list, which goes around the edge.
                 const Vertex strip[4] = {{-0.9f, -0.1f, 0.5f, Rgba(255, 0, 0), 0, 0}, {0.9f, -0.1f, 0.5f, Rgba(0, 255, 0), 0, 0},
                                          {-0.9f, -0.9f, 0.5f, Rgba(0, 0, 255), 0, 0}, {0.9f, -0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}};
                 k.Draw(kTriangleStrip, strip);
                 k.Present();
               });
  Add(s, "blend", 128, 64, 16, [](SceneKit& k) {
                 k.Clear(1, 0xFF808080);
                 const uint32_t words[8] = {0x07060706, 0x01010101, 0x00080008, 0x07010701,
                                            0x01210121, 0x01810181, 0x01410141, 0x01610161};
                 for (int i = 0; i < 8; ++i) {
                   Cell c = GridCell(i, 4, 2);
                   // The previous pass of the loop left its blend word set, so blending is turned
                   // off again to lay down an opaque backdrop.
                   k.device.SetBlendControl(0, kBlendWordOff);
                   k.Quad(c.x1, c.y1, c.x2, c.y2, Rgba(200, 60, 20));
                   k.device.SetBlendControl(0, words[i]);
                   float mx = (c.x1 + c.x2) / 2, my = (c.y1 + c.y2) / 2;
                   // The overlay reaches past the backdrop to the edge of its grid cell, so each
                   // blend word is seen against both the backdrop and the grey clear. Its alpha of
                   // 128 lets words that use source alpha show a partial mix.
                   k.Quad(mx - 0.15f, my - 0.5f, c.x2 + 0.05f, my + 0.5f, Rgba(40, 90, 220, 128));
                 }
                 k.device.SetBlendControl(0, kBlendWordOff);
                 k.Present();
               });
  Add(s, "depth", 64, 64, 4, [](SceneKit& k) {
                 k.UseDepth();
                 k.Clear(1 | kClearDepth | kClearStencil, 0xFF000000, 1.0f);
                 k.device.SetDepthTestEnable(1);
                 k.device.SetDepthCompareFunction(1);
                 k.device.SetDepthWriteEnable(1);
                 k.Quad(-0.8f, -0.8f, 0.4f, 0.4f, Rgba(255, 0, 0), 0.5f);
                 k.Quad(-0.4f, -0.4f, 0.8f, 0.8f, Rgba(0, 255, 0), 0.7f);  // behind red
                 k.device.SetDepthWriteEnable(0);
                 k.Quad(-0.9f, 0.5f, 0.0f, 0.9f, Rgba(0, 0, 255), 0.3f);   // in front, writes nothing
                 k.device.SetDepthWriteEnable(1);
                 // Where this overlaps the blue quad it must win, although blue is nearer at 0.3:
                 // blue left no depth behind, so yellow's 0.4 is compared with the green quad's
                 // 0.7 or the cleared 1.
                 k.Quad(-0.6f, 0.3f, 0.6f, 0.7f, Rgba(255, 255, 0), 0.4f);
                 k.device.SetDepthTestEnable(0);
                 k.Present();
               });
  Add(s, "cull", 96, 64, 12, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 const uint32_t codes[6] = {0, 1, 2, 4, 5, 6};
                 for (int i = 0; i < 6; ++i) {
                   Cell c = GridCell(i, 3, 2);
                   // Each code gets the same pair of triangles, so a cell shows which winding that
                   // code removes. A culled triangle still counts as a draw, which is why the
                   // scene lists 12.
                   k.device.SetCullMode(codes[i]);
                   float mx = (c.x1 + c.x2) / 2;
                   // Left: clockwise on screen (red); right: counter-clockwise (green).
                   const Vertex cw[3] = {{c.x1, c.y2, 0.5f, Rgba(255, 0, 0), 0, 0}, {mx, c.y2, 0.5f, Rgba(255, 0, 0), 0, 0},
                                         {c.x1, c.y1, 0.5f, Rgba(255, 0, 0), 0, 0}};
                   const Vertex ccw[3] = {{mx, c.y2, 0.5f, Rgba(0, 255, 0), 0, 0}, {mx, c.y1, 0.5f, Rgba(0, 255, 0), 0, 0},
                                          {c.x2, c.y2, 0.5f, Rgba(0, 255, 0), 0, 0}};
                   k.Draw(kTriangleList, cw);
                   k.Draw(kTriangleList, ccw);
                 }
                 k.device.SetCullMode(0);
                 k.Present();
               });
  Add(s, "scissor", 64, 64, 1, [](SceneKit& k) {
                 k.Clear(1, 0xFF000040);
                 k.device.SetScissorRegion({16, 8, 48, 40});
                 k.device.SetScissorTestEnable(1);
                 // The quad covers the whole target, so the scissor alone decides its visible
                 // extent. The clear ran before the scissor was enabled.
                 k.Quad(-1, -1, 1, 1, Rgba(255, 200, 0));
                 k.device.SetScissorTestEnable(0);
                 k.Present();
               });
  Add(s, "colour_mask", 64, 64, 2, [](SceneKit& k) {
                 k.Clear(1, 0xFF404040);
                 k.device.SetColorWriteMask(0x5);  // red and blue only
                 // Over the clear value of 64 per channel this leaves (255, 64, 255), since green
                 // is masked; the second quad leaves (64, 255, 64).
                 k.Quad(-0.8f, -0.8f, 0.0f, 0.8f, Rgba(255, 255, 255));
                 k.device.SetColorWriteMask(0x2);  // green only
                 k.Quad(0.0f, -0.8f, 0.8f, 0.8f, Rgba(255, 255, 255));
                 k.device.SetColorWriteMask(0xF);
                 k.Present();
               });
  Add(s, "alpha_test", 64, 64, 1, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 k.device.SetAlphaTestEnable(1);
                 k.device.SetAlphaCompareFunction(4);  // greater
                 k.device.SetAlphaReference(128);
                 // Alpha runs from 0 at the left edge to 255 at the right, so with a reference of
                 // 128 about the right half of the quad survives.
                 const Vertex q[4] = {{-1, 1, 0.5f, Rgba(255, 255, 255, 0), 0, 0}, {1, 1, 0.5f, Rgba(255, 255, 255, 255), 0, 0},
                                      {1, -1, 0.5f, Rgba(255, 255, 255, 255), 0, 0}, {-1, -1, 0.5f, Rgba(255, 255, 255, 0), 0, 0}};
                 k.Draw(kQuadList, q);
                 k.device.SetAlphaTestEnable(0);
                 k.Present();
               });
  Add(s, "points", 64, 64, 1, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 k.device.SetPointSize(8.0f);
                 // On a 64-pixel target x = -0.5 falls at pixel 16, so a point of size 8 spans
                 // about pixels 12 to 20.
                 const Vertex p[5] = {{-0.5f, 0.5f, 0.5f, Rgba(255, 0, 0), 0, 0}, {0.5f, 0.5f, 0.5f, Rgba(0, 255, 0), 0, 0},
                                      {0, 0, 0.5f, Rgba(255, 255, 255), 0, 0},     {-0.5f, -0.5f, 0.5f, Rgba(0, 0, 255), 0, 0},
                                      {0.5f, -0.5f, 0.5f, Rgba(255, 255, 0), 0, 0}};
                 k.Draw(kPointList, p);
                 k.device.SetPointSize(1.0f);
                 k.Present();
               });
  Add(s, "address_modes", 128, 64, 8, [](SceneKit& k) {
                 k.Clear(1, 0xFF404040);
                 Texture* t = k.MakeTexture(4, 4, kRgbaTexture, {Quadrants()});
                 k.device.BindSamplerTexture(0, t);
                 k.Shaders(1);
                 // Each pair is an address mode and a border choice. The two border modes appear
                 // twice, once with each border choice.
                 const uint8_t modes[8][2] = {{kAddressRepeat, 0}, {kAddressMirror, 0}, {kAddressClamp, 0},
                                              {kAddressMirrorOnceClamp, 0}, {kAddressBorder, 0}, {kAddressBorder, 1},
                                              {kAddressMirrorOnceBorder, 0}, {kAddressMirrorOnceBorder, 1}};
                 for (int i = 0; i < 8; ++i) {
                   SetAddress(k.device, 0, modes[i][0], modes[i][1]);
                   Cell c = GridCell(i, 4, 2, 0.05f);
                   // Coordinates from -1 to 2 put the texture itself in the middle third of the
                   // cell; everything around it is produced by the address mode.
                   k.Quad(c.x1, c.y1, c.x2, c.y2, Rgba(255, 255, 255), 0.5f, -1, -1, 2, 2);
                 }
                 SetAddress(k.device, 0, kAddressRepeat, 0);
                 k.Present();
               });
  Add(s, "filters", 96, 32, 3, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 Texture* t = k.MakeTexture(4, 4, kRgbaTexture, {Quadrants()});
                 // The levels differ in colour rather than in detail, so the colour drawn tells
                 // which level was sampled.
                 Texture* mips = k.MakeTexture(16, 16, kRgbaTexture, {Solid(16, Rgba(255, 0, 0)), Solid(8, Rgba(0, 255, 0))});
                 k.Shaders(1);
                 k.device.BindSamplerTexture(0, t);
                 k.device.SetSamplerMagFilter(0, 0);
                 k.device.SetSamplerMinFilter(0, 0);
                 k.Quad(-1, -1, -0.34f, 1, Rgba(255, 255, 255));  // point
                 k.device.SetSamplerMagFilter(0, 1);
                 k.device.SetSamplerMinFilter(0, 1);
                 k.Quad(-0.33f, -1, 0.33f, 1, Rgba(255, 255, 255));  // linear
                 // 16 x 16 drawn into 8 x 8 pixels with point mips picks level 1 (green).
                 k.device.BindSamplerTexture(0, mips);
                 SetMip(k.device, 0, 0);
                 k.device.SetSamplerMaxMipLevel(0, 1);
                 // The viewport is shrunk instead of the quad, so a full clip-space quad maps 16
                 // texels onto 8 pixels. It is set back to the full target before presenting.
                 k.Viewport(72, 12, 8, 8);
                 k.Quad(-1, -1, 1, 1, Rgba(255, 255, 255));
                 SetMip(k.device, 0, 2);
                 k.Viewport(0, 0, 96, 32);
                 k.Present();
               });
  Add(s, "bc1", 64, 64, 1, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 // 8 x 8: four blocks (red/blue, green/white, solid yellow, transparent mix).
                 auto block = [](uint16_t c0, uint16_t c1, uint32_t idx) {
                   std::vector<uint8_t> b(8);
                   // A BC1 block is two 5:6:5 endpoint colours followed by sixteen 2-bit indices,
                   // all little-endian, with the leftmost texel of a row in the lowest bits.
                   rex::StoreLe16(b.data(), c0);
                   rex::StoreLe16(b.data() + 2, c1);
                   rex::StoreLe32(b.data() + 4, idx);
                   return b;
                 };
                 std::vector<uint8_t> data;
                 // In 0x50 the low two indices are 0 and the high two are 1, so the first block is
                 // red on its left half and blue on its right. Where the first endpoint is not
                 // greater than the second, index 2 is the midpoint and index 3 is transparent:
                 // the second block is white beside a green and white mix, and the last has two
                 // blue rows above two transparent ones.
                 for (auto& b : {block(0xF800, 0x001F, 0x50505050), block(0x07E0, 0xFFFF, 0xA5A5A5A5),
                                 block(0xFFE0, 0xFFE0, 0), block(0x001F, 0xF800, 0xFFFF0000)})
                   data.insert(data.end(), b.begin(), b.end());
                 Texture* t = k.MakeTexture(8, 8, 0x1A200012, {data});
                 k.device.BindSamplerTexture(0, t);
                 k.Shaders(1);
                 k.Quad(-0.9f, -0.9f, 0.9f, 0.9f, Rgba(255, 255, 255));
                 k.Present();
               });
  Add(s, "texture_formats", 160, 64, 10, [](SceneKit& k) {
                 // Each GPU format the title uses, 2 x 2 texels, through its selectors.
                 k.Clear(1, 0xFF000000);
                 k.Shaders(1);
                 auto le16 = [](std::initializer_list<uint16_t> v) {
                   std::vector<uint8_t> b;
                   for (uint16_t x : v) { b.push_back(static_cast<uint8_t>(x)); b.push_back(static_cast<uint8_t>(x >> 8)); }
                   return b;
                 };
                 auto lef = [](std::initializer_list<float> v) {
                   std::vector<uint8_t> b(v.size() * 4);
                   size_t i = 0;
                   for (float x : v) rex::StoreLeF32(b.data() + 4 * i++, x);
                   return b;
                 };
                 struct F { uint32_t word; std::vector<uint8_t> texels; };
                 // MakeTexture derives the row size from the byte count, so each entry must hold
                 // exactly two rows: 4 bytes for a one-byte format, 64 for four floats. In the
                 // half-float entries 0x3C00 is 1.0 and 0x3800 is 0.5.
                 const F formats[10] = {
                     {0x688u << 18 | 2, {0x40, 0x80, 0xC0, 0xFF}},
                     {0x60Au << 18 | 0x43, le16({0x8000 | 31u << 10, 0x8000 | 31u << 5, 0x8000 | 31u, 0xFFFF})},
                     {0x200u << 18 | 0x0A, {0x40, 0xFF, 0x80, 0xFF, 0xC0, 0xFF, 0xFF, 0xFF}},
                     {0x60Au << 18 | 0x4F, le16({0xFF00, 0xF0F0, 0xF00F, 0xF888})},
                     {0x688u << 18 | 0x2AA9C, le16({0x3C00, 0, 0, 0x3C00, 0x3800, 0x3800, 0x3C00, 0x3C00})},
                     {0x1A22AB5D, le16({0x3C00, 0, 0, 0x3C00, 0, 0x3C00, 0, 0x3C00, 0, 0, 0x3C00, 0x3C00, 0x3800, 0x3800, 0x3800, 0x3C00})},
                     {0xA00u << 18 | 0x2ABA4, lef({0.25f, 0.5f, 0.75f, 1.0f})},
                     {0x688u << 18 | 0x2ABA6, lef({1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1})},
                     {0xA00u << 18 | 0x18, le16({0x4000, 0x8000, 0xC000, 0xFFFF})},
                     {0x2DA00196, {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xFF}},
                 };
                 for (int i = 0; i < 10; ++i) {
                   // The kit owns these textures, so they stay alive until it is destroyed and
                   // need no release here.
                   Texture* t = k.MakeTexture(2, 2, formats[i].word, {formats[i].texels});
                   k.device.BindSamplerTexture(0, t);
                   Cell c = GridCell(i, 5, 2, 0.08f);
                   k.Quad(c.x1, c.y1, c.x2, c.y2, Rgba(255, 255, 255));
                 }
                 k.device.BindSamplerTexture(0, nullptr);
                 k.Present();
               });
  Add(s, "resolve_drawback", 64, 64, 2, [](SceneKit& k) {
                 Surface* off = k.device.CreateSurfaceObject(32, 32, 0x18280186, 0, nullptr);
                 Texture* tex = k.device.CreateTextureObject(32, 32, 1, 1, 0, 0x18280106, 0, kTextureType2D);
                 k.device.BindRenderTargetSurface(0, off);
                 k.Viewport(0, 0, 32, 32);
                 // In the clear's byte order this is blue, not red, so the red quad stands out at
                 // the top left. If the resolve or the fetch flipped the picture, the red would
                 // move.
                 k.Clear(1, 0xFF0000FF);
                 k.Shaders(0);
                 k.Quad(-1, 0, 0, 1, Rgba(255, 0, 0));  // top left red
                 // This reads the bound target, so it has to come before the back surface is bound
                 // again.
                 k.device.ResolveRenderTarget(0, nullptr, tex, nullptr, 0, 0, nullptr, 0, 0);
                 k.device.BindRenderTargetSurface(0, k.back);
                 k.Viewport(0, 0, 64, 64);
                 k.Clear(1, 0xFF000000);
                 k.device.BindSamplerTexture(0, tex);
                 k.Shaders(1);
                 k.Quad(-0.8f, -0.8f, 0.8f, 0.8f, Rgba(255, 255, 255));
                 k.device.BindSamplerTexture(0, nullptr);
                 k.device.ReleaseResource(off);
                 k.device.ReleaseResource(tex);
                 k.Present();
               });
  Add(s, "resolve_formats", 128, 64, 11, [](SceneKit& k) {
                 // One rendered picture resolved into textures of the other formats the device
                 // samples, each drawn back: a fetch through the destination's format word
                 // returns the rendered channels it selects.
                 Surface* off = k.device.CreateSurfaceObject(16, 16, 0x18280186, 0, nullptr);
                 k.device.BindRenderTargetSurface(0, off);
                 k.Viewport(0, 0, 16, 16);
                 k.Clear(1, 0x80FFFF00);                        // bottom right: yellow, alpha 128
                 k.Shaders(0);
                 k.Quad(-1, 0, 0, 1, Rgba(255, 0, 0));          // top left red
                 k.Quad(0, 0, 1, 1, Rgba(0, 255, 0));           // top right green
                 k.Quad(-1, -1, 0, 0, Rgba(0, 0, 255, 0));      // bottom left blue, alpha 0
                 const uint32_t words[8] = {
                     0x1A22AB5D,                // four half floats, X Y Z W
                     0x688u << 18 | 0x2ABA6,    // four floats, X Y Z W
                     0x688u << 18 | 0x2AA9C,    // two half floats: red, green
                     0xA00u << 18 | 0x2ABA4,    // one float, X X X 1: red as grey
                     0x60Au << 18 | 0x4F,       // 4:4:4:4, Z Y X W
                     0x200u << 18 | 0x0A,       // two bytes, X X X Y: red as grey, alpha
                     0x688u << 18 | 2,          // one byte: red
                     0x1A220158,                // 16 bits: red
                 };
                 Texture* tex[8];
                 // One surface is resolved eight times and must stay bound throughout; only the
                 // destination's format changes.
                 for (int i = 0; i < 8; ++i) {
                   tex[i] = k.device.CreateTextureObject(16, 16, 1, 1, 0, words[i], 0, kTextureType2D);
                   k.device.ResolveRenderTarget(0, nullptr, tex[i], nullptr, 0, 0, nullptr, 0, 0);
                 }
                 k.device.BindRenderTargetSurface(0, k.back);
                 k.Viewport(0, 0, 128, 64);
                 k.Clear(1, 0xFF404040);
                 k.Shaders(1);
                 // The four quarters make the selected channels readable. For instance, the
                 // one-float cell repeats red into all colours, so its red and yellow quarters
                 // come out white and the green and blue ones black.
                 for (int i = 0; i < 8; ++i) {
                   k.device.BindSamplerTexture(0, tex[i]);
                   Cell c = GridCell(i, 4, 2, 0.06f);
                   k.Quad(c.x1, c.y1, c.x2, c.y2, Rgba(255, 255, 255));
                 }
                 k.device.BindSamplerTexture(0, nullptr);
                 for (Texture* t : tex) k.device.ReleaseResource(t);
                 k.device.ReleaseResource(off);
                 k.Present();
               });
  // The scene size has to match the 64 x 32 textures that the script creates for its resolves.
  Add(s, "resolve_depth", 64, 32, 4, ResolveDepthScene);
  // The same from a 4x multisampled depth surface: sample 0 of each pixel, the same picture.
  Add(s, "resolve_depth_msaa", 64, 32, 4, ResolveDepthScene, 2, "resolve_depth");
  // The final 2 is the same multisample value that the 4x depth scene uses. The triangle's slanted
  // edges leave pixels that are only partly covered, which is where multisampling shows.
  Add(s, "msaa_resolve", 64, 64, 1, [](SceneKit& k) {
                 k.Clear(1, 0xFF000000);
                 const Vertex tri[3] = {{-0.9f, 0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}, {0.9f, 0.5f, 0.5f, Rgba(255, 255, 255), 0, 0},
                                        {-0.5f, -0.9f, 0.5f, Rgba(255, 255, 255), 0, 0}};
                 k.Draw(kTriangleList, tri);
                 k.Present();
               }, 2);
  Add(s, "tiled_untiled", 64, 96, 3, [](SceneKit& k) {
                 DrawTiledContent(k);
                 k.Present();
               }, 0, "tiled");
  Add(s, "tiled_three_bands", 64, 96, 3, [](SceneKit& k) {
                 // Three bands cut along y; the surface holds band 0 only, as the title makes it.
                 Surface* band = k.device.CreateSurfaceObject(64, 32, 0x18280186, 0, nullptr);
                 k.device.BindRenderTargetSurface(0, band);
                 const Rect bands[3] = {{0, 0, 64, 32}, {0, 32, 64, 64}, {0, 64, 64, 96}};
                 k.device.BeginTiledRendering(1, 3, bands, nullptr, 0.0f, 0);
                 for (uint32_t i = 0; i < 3; ++i) {
                   // Each band has two bits of the mask: 3, 12 and 48 for bands 0, 1 and 2. The
                   // constants written under a mask carry that band's origin, (0, 0), (0, 32) or
                   // (0, 64).
                   k.device.SetPredicationMask(3u << (2 * i));
                   float* c = k.device.WriteShaderConstants(1, 40, 4);
                   c[0] = static_cast<float>(bands[i].x1);
                   c[1] = static_cast<float>(bands[i].y1);
                 }
                 // With the mask cleared the content is issued once for the whole pass, so the
                 // recording device sees three draws and one clear, not three sets of them.
                 k.device.SetPredicationMask(0);
                 DrawTiledContent(k);
                 for (uint32_t i = 0; i < 3; ++i) {
                   k.device.SetPredicationMask(3u << (2 * i));
                   // The destination point is the band's own corner, so band 2 lands at row 64 of
                   // the front buffer.
                   Point at{bands[i].x1, bands[i].y1};
                   k.device.ResolveRenderTarget(0, &bands[i], k.front, &at, 0, 0, nullptr, 0, 0);
                 }
                 k.device.SetPredicationMask(0);
                 k.device.EndTiledRendering(0, nullptr, nullptr, nullptr, nullptr, 0, 0);
                 // The band surface must be unbound before it is released.
                 k.device.BindRenderTargetSurface(0, k.back);
                 k.device.ReleaseResource(band);
                 // The swap is made directly, because Present would first resolve the back surface
                 // over the bands already assembled in the front buffer.
                 k.device.SwapBuffers(k.front);
               }, 0, "tiled");
  return s;
}

}  // namespace

// The static table is built once, on the first call, and does not change afterwards, so the span
// and pointers into it stay valid while the program runs.
std::span<const Scene> Scenes() {
  static const std::vector<Scene> scenes = MakeScenes();
  return scenes;
}

// The name must match exactly; an unknown name gives null.
const Scene* FindScene(const std::string& name) {
  for (const Scene& s : Scenes())
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace test::d3d

// Scene scripts that draw through the device interface only, so that the same script runs on
// the recording device (draw snapshots) and on the Vulkan device (pictures).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/d3d/device.h"

namespace test::d3d {

using platform::d3d::Device;

// One vertex as the title's client arrays give it: position, colour word (alpha in bits
// 24-31, red in bits 0-7, stored in host order), texture coordinates.
struct Vertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
inline constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return a << 24 | b << 16 | g << 8 | r;
}

// The resources a scene draws with: a back-buffer surface, a front-buffer texture (the title's
// front-buffer format), the built-in shader pairs and a scratch vertex buffer.
class SceneKit {
 public:
  SceneKit(Device& device, uint32_t width, uint32_t height, uint32_t multisample = 0);
  ~SceneKit();
  SceneKit(const SceneKit&) = delete;
  SceneKit& operator=(const SceneKit&) = delete;

  Device& device;
  uint32_t width, height;
  platform::d3d::Surface* back = nullptr;
  platform::d3d::Surface* depth = nullptr;
  platform::d3d::Texture* front = nullptr;

  void UseDepth();
  // Binds built-in pair k (0, 1 or 2 textures) and the identity matrix in registers 72..75.
  void Shaders(int k);
  void Viewport(int32_t x, int32_t y, int32_t w, int32_t h);
  void Clear(uint32_t flags, uint32_t colour, float depth_value = 1.0f);
  void Draw(uint32_t primitive, std::span<const Vertex> vertices);
  // An axis-aligned quad (quad list) from (x1, y1) to (x2, y2) in clip space.
  void Quad(float x1, float y1, float x2, float y2, uint32_t colour, float z = 0.5f, float u1 = 0,
            float v1 = 0, float u2 = 1, float v2 = 1);
  // A texture of rows of texels (tight) per level, written through a lock at the level pitch.
  platform::d3d::Texture* MakeTexture(uint32_t w, uint32_t h, uint32_t format_word,
                                      const std::vector<std::vector<uint8_t>>& levels);
  // Resolves the back buffer into the front buffer and swaps.
  void Present();

 private:
  platform::d3d::VertexShader* vs_[3] = {};
  platform::d3d::PixelShader* ps_[3] = {};
  platform::d3d::VertexBuffer* scratch_ = nullptr;
  uint8_t* scratch_base_ = nullptr;
  platform::d3d::VertexDeclaration* decl_ = nullptr;
  uint32_t cursor_ = 0;
  std::vector<platform::d3d::Resource*> owned_;
};

struct Scene {
  std::string name;
  uint32_t width, height;
  uint32_t draws;  // draws that reach the device
  std::function<void(SceneKit&)> run;
  uint32_t multisample = 0;
  std::string golden;  // golden picture name (the scene's name when empty)
};

std::span<const Scene> Scenes();
const Scene* FindScene(const std::string& name);

}  // namespace test::d3d

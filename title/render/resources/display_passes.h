// The display singleton: eight slots of render passes held through shared references, drawn
// in slot order once per frame, each timed. The public calls (create, destroy, draw) are in
// title/render/render.h.
#pragma once

#include <cstdint>

#include "title/render/render.h"
#include "title/render/resources/render_targets.h"

namespace title::render {

inline constexpr uint32_t kDisplayPassSlots = 8;

class RenderPass : public SharedObject {
 public:
  virtual void Draw() = 0;
  int64_t drawMicros = 0;  // how long the last Draw took
};

class ClearPass final : public RenderPass {
 public:
  void Draw() override;
};
class TargetSetBeginPass final : public RenderPass {
 public:
  void Draw() override;
};
class BoardPicturePass final : public RenderPass {
 public:
  void Draw() override;
};
class TargetSetEndPass final : public RenderPass {
 public:
  void Draw() override;
};
class OverlayPass final : public RenderPass {
 public:
  void Draw() override;
};
class OverlayOnlyPass final : public RenderPass {
 public:
  void Draw() override;
};

struct DisplaySingleton {
  SharedRef slots[kDisplayPassSlots];
};

// The singleton (null before CreateDisplaySingleton and after DestroyDisplaySingleton) and the
// set its passes draw into.
DisplaySingleton* DisplaySingletonInstance();
RenderTargetSet* DisplayTargetSet();

DisplaySingleton* ConstructDisplaySingleton(void* memory);
void ReleaseDisplayPasses(DisplaySingleton* singleton);
void DrawDisplayPassesTimed(DisplaySingleton* singleton);
// A new reference to a new pass of the kind, or an empty reference (kinds 4, 7 and above).
void RenderPassFactory(SharedRef* out, uint32_t kind);

}  // namespace title::render

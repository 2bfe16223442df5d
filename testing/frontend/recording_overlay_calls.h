// The overlay's render calls for tests and benchmarks: each call is written as a line
// ("EnableCapability 172", "DrawArrayPrimitives 7 0 4") and then made on the render layer as
// the program makes it. With repeatStates set, the state cache makes every call, even one whose
// value the render layer already holds. A draw queue built on it (BuildDrawQueue(calls)) uses it.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "title/frontend/overlay/overlay.h"

namespace test::frontend {

// Writes a text trace of the draw queue's render calls while still carrying them out. Each render
// call passes its name and arguments to Line, which appends to one list shared by every kind of
// call, and then forwards the same arguments to Base. The trace therefore keeps the order across
// kinds, and a line is already there while the base call runs. Asking RepeatsStates leaves no
// line.
class RecordingOverlayCalls final : public title::frontend::OverlayRenderCalls {
 public:
  using Base = title::frontend::OverlayRenderCalls;

  void EnableCapability(uint32_t id) override {
    Line("EnableCapability {}", id);
    Base::EnableCapability(id);
  }
  void DisableCapability(uint32_t id) override {
    Line("DisableCapability {}", id);
    Base::DisableCapability(id);
  }
  void EnableClientArray(uint32_t kind) override {
    Line("EnableClientArray {}", kind);
    Base::EnableClientArray(kind);
  }
  void DisableClientArray(uint32_t kind) override {
    Line("DisableClientArray {}", kind);
    Base::DisableClientArray(kind);
  }
  void SetBlendFactorsSeparate(uint32_t src_color, uint32_t dst_color, uint32_t src_alpha, uint32_t dst_alpha) override {
    Line("SetBlendFactorsSeparate {} {} {} {}", src_color, dst_color, src_alpha, dst_alpha);
    Base::SetBlendFactorsSeparate(src_color, dst_color, src_alpha, dst_alpha);
  }
  void SetActiveTextureUnit(uint32_t unit_id) override {
    Line("SetActiveTextureUnit {}", unit_id);
    Base::SetActiveTextureUnit(unit_id);
  }
  void SelectClientTextureUnit(uint32_t unit_id) override {
    Line("SelectClientTextureUnit {}", unit_id);
    Base::SelectClientTextureUnit(unit_id);
  }
  void BindTextureObject(uint32_t target, uint32_t id) override {
    Line("BindTextureObject {} {}", target, id);
    Base::BindTextureObject(target, id);
  }
  void SetTextureEnvironment(uint32_t target, uint32_t name, int32_t value) override {
    Line("SetTextureEnvironment {} {} {}", target, name, value);
    Base::SetTextureEnvironment(target, name, value);
  }
  void SetTextureParameter(uint32_t target, uint32_t name, uint32_t value) override {
    Line("SetTextureParameter {} {} {}", target, name, value);
    Base::SetTextureParameter(target, name, value);
  }
  // The line leaves out the pointer, here and in the two array calls below: an address can differ
  // from run to run, so an expected trace could not name it.
  void SetPositionArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) override {
    Line("SetPositionArray {} {} {}", size, type, stride);
    Base::SetPositionArray(size, type, stride, pointer);
  }
  void SetColorArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) override {
    Line("SetColorArray {} {} {}", size, type, stride);
    Base::SetColorArray(size, type, stride, pointer);
  }
  void SetTexCoordArray(int32_t size, uint32_t type, int32_t stride, const void* pointer) override {
    Line("SetTexCoordArray {} {} {}", size, type, stride);
    Base::SetTexCoordArray(size, type, stride, pointer);
  }
  // Only target and name are written, because the values come behind an untyped pointer with no
  // length to say how many to print.
  void SetTextureParameterVector(uint32_t target, uint32_t name, const void* values) override {
    Line("SetTextureParameterVector {} {}", target, name);
    Base::SetTextureParameterVector(target, name, values);
  }
  void SelectMatrixStack(uint32_t mode) override {
    Line("SelectMatrixStack {}", mode);
    Base::SelectMatrixStack(mode);
  }
  void LoadIdentityMatrix() override {
    Line("LoadIdentityMatrix");
    Base::LoadIdentityMatrix();
  }
  void DrawArrayPrimitives(uint32_t mode, int32_t first, int32_t count) override {
    Line("DrawArrayPrimitives {} {} {}", mode, first, count);
    Base::DrawArrayPrimitives(mode, first, count);
  }
  // Answers with the field's present value, so a test can switch it on an object already in use.
  bool RepeatsStates() const override { return repeatStates; }

  // Nothing in this class empties the list. The owner clears or swaps it, as OverlayTest does
  // after building the queue, to keep setup calls out of a test's trace.
  std::vector<std::string> lines;
  bool repeatStates = false;

 private:
  // The format string is checked against the argument types when compiling, so a placeholder
  // without an argument does not build. With no arguments the line is the bare name, as for
  // LoadIdentityMatrix.
  template <class... Args>
  void Line(fmt::format_string<Args...> format, Args&&... args) {
    // Numbers come out in decimal with their sign: SetTextureEnvironment(1, 2, -3) gives
    // "SetTextureEnvironment 1 2 -3".
    lines.push_back(fmt::format(format, std::forward<Args>(args)...));
  }
};

}  // namespace test::frontend

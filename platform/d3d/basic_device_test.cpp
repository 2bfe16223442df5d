// The short paths of the calls a draw makes (a stream moved in its buffer, the bound layout
// bound again, a flush, the draw): what they skip must still happen whenever it is wanted.
#include "platform/d3d/basic_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/d3d/recording_device.h"

namespace platform::d3d {
namespace {

PresentParameters Params() {
  PresentParameters p;
  p.back_buffer_width = 64;
  p.back_buffer_height = 64;
  return p;
}

struct Bound {
  RecordingDevice device{Params()};
  VertexBuffer* vb = nullptr;
  VertexDeclaration* decl = nullptr;
  uint8_t* base = nullptr;
  Bound() {
    const VertexElement elements[] = {{0, 0, 0x2A23B9, 0, 0, 0}, {kEndElementStream, 0, kEndElementType, 0, 0, 0}};
    decl = device.CreateVertexLayout(elements);
    vb = device.CreateVertexBufferResource(4096, 0, 0);
    base = device.LockVertexBuffer(vb, 0, 0, kLockNoOverwrite);
    device.UnlockVertexBuffer(vb);
    device.SetVertexFetchConstant(0, vb, 0, 12, 1);
    device.BindVertexLayout(decl);
  }
  ~Bound() {
    device.SetVertexFetchConstant(0, nullptr, 0, 0, 0);
    device.BindVertexLayout(nullptr);
    device.ReleaseResource(vb);
    device.ReleaseResource(decl);
  }
};

struct Call {
  const char* name;
  std::function<void(Bound&)> call;
  const char* journal_line;
  std::function<bool(Bound&)> took_effect;
};

const Call kCalls[] = {
    {"SetVertexFetchConstant", [](Bound& b) { b.device.SetVertexFetchConstant(0, b.vb, 48, 12, 1); },
     "SetVertexFetchConstant(0, vb2, 48, 12, 0x1)", [](Bound& b) { return b.device.streams()[0].offset == 48; }},
    {"BindVertexLayout", [](Bound& b) { b.device.BindVertexLayout(b.decl); }, "BindVertexLayout(decl1)",
     [](Bound& b) { return b.device.declaration() == b.decl; }},
    {"FlushRangeForGpu",
     [](Bound& b) {
       std::memset(b.base + 100, 0xAB, 4);
       b.device.FlushRangeForGpu(b.base + 100, 4, 0);
     },
     "FlushRangeForGpu(4, 0)", [](Bound& b) { return b.vb->gpu() && b.vb->gpu()[103] == 0xAB; }},
    {"DrawPrimitiveBatch", [](Bound& b) { b.device.DrawPrimitiveBatch(kTriangleList, 0, 3); },
     "DrawPrimitiveBatch(4, 0, 3)", [](Bound& b) { return b.device.draw_calls() == 1; }},
};

TEST(BasicDeviceShortPaths, JournalLinesAndForeignCallsAreKeptOnTheBoundState) {
  for (const Call& c : kCalls) {
    SCOPED_TRACE(c.name);
    {
      // The journal on: the call is journalled and does what it does.
      Bound b;
      b.device.ClearJournal();
      c.call(b);
      ASSERT_EQ(b.device.journal().size(), 1u);
      EXPECT_EQ(b.device.journal()[0], c.journal_line);
      EXPECT_TRUE(c.took_effect(b));
      EXPECT_TRUE(b.device.violations().empty());
    }
    {
      // The journal off, from a thread that does not own the device: the call is reported
      // and still takes effect, as every foreign call does.
      Bound b;
      b.device.SetRecording(false);
      b.device.ClearJournal();
      std::thread([&] { c.call(b); }).join();
      auto v = b.device.violations();
      ASSERT_EQ(v.size(), 1u);
      EXPECT_NE(v[0].find(c.name), std::string::npos);
      EXPECT_TRUE(c.took_effect(b));
      EXPECT_TRUE(b.device.journal().empty());
      b.device.ClearViolations();
    }
    {
      // The journal switched off and on again: journalled again.
      Bound b;
      b.device.SetRecording(false);
      b.device.SetRecording(true);
      b.device.ClearJournal();
      c.call(b);
      ASSERT_EQ(b.device.journal().size(), 1u);
      EXPECT_EQ(b.device.journal()[0], c.journal_line);
      EXPECT_TRUE(c.took_effect(b));
    }
    {
      // The journal off, the device let go and then taken by another thread: a call after the
      // device was let go is reported, the new owner's is quiet, the old owner's is reported,
      // and the old owner's is quiet again once it takes the device back.
      Bound b;
      b.device.SetRecording(false);
      b.device.ClearJournal();
      b.device.UnlockDevice();
      c.call(b);
      ASSERT_EQ(b.device.violations().size(), 1u);
      EXPECT_TRUE(c.took_effect(b));
      b.device.ClearViolations();
      std::thread([&] {
        b.device.LockDevice();
        c.call(b);
      }).join();
      EXPECT_TRUE(b.device.violations().empty());
      c.call(b);
      auto v = b.device.violations();
      ASSERT_EQ(v.size(), 1u);
      EXPECT_NE(v[0].find(c.name), std::string::npos);
      b.device.ClearViolations();
      b.device.LockDevice();  // reported: the other thread never let the device go
      b.device.ClearViolations();
      c.call(b);
      EXPECT_TRUE(b.device.violations().empty());
      EXPECT_TRUE(b.device.journal().empty());
    }
  }
}

// A stream bound again takes whatever differs: another buffer, another stride, none.
TEST(BasicDeviceShortPaths, AStreamBoundAgainTakesItsNewBufferAndStride) {
  Bound b;
  b.device.SetRecording(false);
  VertexBuffer* other = b.device.CreateVertexBufferResource(256, 0, 0);
  const struct {
    VertexBuffer* buffer;
    uint32_t offset, stride;
    StreamBinding want;
  } steps[] = {
      {b.vb, 24, 12, {b.vb, 24, 12}},  {b.vb, 24, 24, {b.vb, 24, 24}},   {other, 8, 24, {other, 8, 24}},
      {other, 16, 24, {other, 16, 24}}, {nullptr, 4, 24, {nullptr, 0, 0}}, {b.vb, 0, 12, {b.vb, 0, 12}},
  };
  for (const auto& step : steps) {
    b.device.SetVertexFetchConstant(0, step.buffer, step.offset, step.stride, 1);
    const StreamBinding& s = b.device.streams()[0];
    EXPECT_EQ(s.buffer, step.want.buffer);
    EXPECT_EQ(s.offset, step.want.offset);
    EXPECT_EQ(s.stride, step.want.stride);
  }
  b.device.ReleaseResource(other);
  EXPECT_TRUE(b.device.violations().empty());
}

// A draw's short path keeps the draw rules: predicated away, empty or of a type we do not
// draw, nothing reaches the device's drawing.
TEST(BasicDeviceShortPaths, DrawsThatDrawNothingStayUndrawn) {
  Bound b;
  b.device.SetRecording(false);
  b.device.DrawPrimitiveBatch(kTriangleList, 0, 0);
  b.device.DrawPrimitiveBatch(7, 0, 3);
  b.device.SetPredicationMask(4);
  b.device.DrawPrimitiveBatch(kTriangleList, 0, 3);
  EXPECT_EQ(b.device.draw_calls(), 0u);
  b.device.SetPredicationMask(3);
  b.device.DrawPrimitiveBatch(kTriangleList, 0, 3);
  EXPECT_EQ(b.device.draw_calls(), 1u);
  EXPECT_TRUE(b.device.violations().empty());
}

// A flush through the device's hint that runs past the hinted buffer's end hands over only the
// bytes inside the buffer: the page its GPU view lies in stays zero past the buffer's size.
TEST(BasicDeviceShortPaths, AFlushPastTheHintedBufferStopsAtItsEnd) {
  RecordingDevice device{Params()};
  device.SetRecording(false);
  VertexBuffer* vb = device.CreateVertexBufferResource(100, 0, 0);  // in one page of each view
  ASSERT_NE(vb, nullptr);
  uint8_t* base = vb->cpu();
  std::memset(base, 0x55, 160);
  device.FlushRangeForGpu(base, 10, 0);  // the hint now names the buffer
  device.FlushRangeForGpu(base + 50, 100, 0);
  ASSERT_NE(vb->gpu(), nullptr);
  EXPECT_EQ(vb->gpu()[99], 0x55);
  for (size_t i = 100; i < 150; ++i) ASSERT_EQ(vb->gpu()[i], 0) << i;
  device.ReleaseResource(vb);
}

// A run of flushes into a linear texture's memory goes through the device's hint as a run into
// a buffer does, but each one still hands over only the texels of the rows (the padding after
// them stays as it was), the second as the first.
TEST(BasicDeviceShortPaths, FlushesIntoATextureThroughTheHintHandOverOnlyItsTexels) {
  RecordingDevice device{Params()};
  device.SetRecording(false);
  Texture* t = device.CreateTextureObject(4, 4, 1, 1, 0, 0x688u << 18 | 6, 0, kTextureType2D);
  ASSERT_NE(t, nullptr);
  const LevelLayout l = t->Level(0, 0);
  ASSERT_GT(l.pitch, 16u);  // rows of 4 texels of 4 bytes, padded
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::memset(t->cpu(), 0xA0 + pass, t->size());
    device.FlushRangeForGpu(t->cpu() + l.offset, static_cast<uint32_t>(l.size), 0);
    ASSERT_NE(t->gpu(), nullptr);
    for (uint32_t row = 0; row < l.rows; ++row) {
      const uint8_t* r = t->gpu() + l.offset + size_t{row} * l.pitch;
      EXPECT_EQ(r[0], 0xA0 + pass);
      EXPECT_EQ(r[15], 0xA0 + pass);
      EXPECT_EQ(r[16], 0);
      EXPECT_EQ(r[l.pitch - 1], 0);
    }
  }
  device.ReleaseResource(t);
  EXPECT_TRUE(device.violations().empty());
}

}  // namespace
}  // namespace platform::d3d

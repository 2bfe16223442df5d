// The display-list work buffer and the board's per-frame hand-over.
#include <cstring>
#include <memory>
#include <new>

#include "title/board/board.h"
#include "title/memory/memory.h"
#include "title/display/display.h"
#include "title/display/display_constants.h"
#include "title/display/display_list/display_list.h"
#include "title/render/render.h"
#include "title/display/display_values.h"

namespace title::display {

namespace {

// The work buffer belongs to this subsystem and lives until the program ends. It is a host
// object: its arrays grow with the standard containers, and the board display reads the
// converted vertices through the pointer it is handed.
constinit std::unique_ptr<DisplayListWorkBuffer> g_work;
constinit uint32_t g_work_generation = 0;  // of the heaps the ramp texture came from
// Non-zero makes ProcessDisplayListFrame return before it touches the buffer. The frame loads it
// with acquire, so a release store of 0 also makes the writes before that store visible to the
// frame.
constinit std::atomic<uint8_t> g_job_running{0};

// A longer block passes, a shorter one does not. The null test is needed because address 0 would
// satisfy the alignment test.
bool AlignedBlock(rex::ByteView view, size_t size, uintptr_t alignment) {
  return view.data() != nullptr && reinterpret_cast<uintptr_t>(view.data()) % alignment == 0 && view.size() >= size;
}

// Gives back one use of the shared block and empties the ref, so a second call on the same ref
// releases nothing.
void ReleaseRef(BoardDisplayRef& ref) {
  if (ref.block != nullptr) memory::ReleaseSharedRef(ref.block);
  ref = BoardDisplayRef{};
}

}  // namespace

// The ramp texture's record lives in the title's heaps: once they are torn down (as tests do
// between cases) the work buffer goes with them and counts as never made.
DisplayListWorkBuffer* DisplayListWork() {
  // The buffer is deleted during the lookup itself, so a pointer kept from before a heap teardown
  // dangles afterwards. Fetch it through this function each time.
  if (g_work != nullptr && g_work_generation != memory::MemoryManagerGeneration()) g_work.reset();
  return g_work.get();
}

std::atomic<uint8_t>& DisplayListJobRunning() { return g_job_running; }

// The vectors are emptied before ResetWorkBuffer because its resize calls fill only the elements
// they add; starting from length 0, every element comes out blank. The light direction and frame
// parameters are cleared here and not by the reset.
DisplayListWorkBuffer& InitWorkBuffer(DisplayListWorkBuffer& work) {
  work.state.lightDirection = {0.0f, 0.0f, 0.0f};
  work.state.frameParameters.fill(0.0f);
  work.textureCache = TexturePageCache{};
  work.transformedPositions.clear();
  work.transformedNormals.clear();
  work.convertedVertices.clear();
  ResetWorkBuffer(work);
  return work;
}

// Keeps state.lightDirection and state.frameParameters, but clears parametersSent, so the next
// EnsureFrameDefaultsSent overwrites the frame parameters and sends them again.
void ResetWorkBuffer(DisplayListWorkBuffer& work) {
  work.state.objectMatrix = CurrentDisplayTitleValues().defaultObjectMatrix;
  work.state.lastPolygonDepth = 0.0f;
  work.shadingRampTexture = nullptr;
  ClearTextureCache(work.textureCache);
  work.textureCache.table.reserve(kTexturePageCacheReserve);
  // On a buffer already in use, resize brings a grown array back to its starting length but leaves
  // the old values inside it; setting the count to 0 is what retires the old vertices.
  work.convertedVertices.resize(kConvertedVertexCapacity, ConvertedVertex{});
  work.convertedVertexCount = 0;
  work.transformedPositions.resize(kTransformedPositionsReset, Vec3{});
  work.transformedNormals.resize(kTransformedNormalsReset, Vec3{});
  work.lightingTable.fill(LightingEntry{});
  work.state.lightingControl = 0;
  work.listWordTable.fill(0);
  work.listHalfwordTable.fill(0);
  work.state.parameterCommandCount = 0;
  work.state.parametersSent = 0;
  work.state.polygonsEnabled = 0;
  work.shadingTexels.fill(0);
  work.decodedTexels.fill(0);
  work.colourBlock.fill(0);
  work.parameterBlock.fill(0);
  work.textureMemory = {};
}

void InitDisplayListSystem() {
  if (DisplayListWork() != nullptr) return;  // made once; the title never makes a second
  std::unique_ptr<DisplayListWorkBuffer> work(new (std::nothrow) DisplayListWorkBuffer());
  if (work == nullptr) {
    rex::log::Error(kDisplayListLog, "no memory for the display-list work buffer ({} bytes); the board's polygons stay hidden",
                    sizeof(DisplayListWorkBuffer));
    return;
  }
  InitWorkBuffer(*work);
  g_work = std::move(work);
  // Recorded along with the buffer: with an outdated number the next DisplayListWork would take
  // the new buffer for a stale one and delete it.
  g_work_generation = memory::MemoryManagerGeneration();
  render::SetTextureUploadFlag(1);
  // Must follow InitWorkBuffer, whose reset zeroes the texels and nulls the texture pointer, and
  // precede CreateTexture, which is handed these texels.
  g_work->shadingTexels.fill(0xFF);
  g_work->shadingRampTexture = render::CreateTexture(kShadingRampTextureKey, kShadingRampFormat, kShadingRampWidth,
                                                     kShadingRampHeight, g_work->shadingTexels.data(), kShadingTexelBytes);
  render::SetTextureUploadFlag(0);
}

// The job is joined before the buffer is freed, so it cannot be left working on deleted memory. A
// flag left set would make later frames return early even after a new InitDisplayListSystem.
void DestroyDisplayListSystem() {
  JoinDisplayListJob();
  g_job_running.store(0, std::memory_order_release);
  g_work.reset();
}

// A null or misaligned view is ignored and the previous one stays. ResetWorkBuffer empties the
// view, so it has to be set again after a reset.
void SetDisplayListAuxPointer(rex::ByteView texture_ram) {
  DisplayListWorkBuffer* work = DisplayListWork();
  if (work == nullptr || texture_ram.data() == nullptr) return;
  if (reinterpret_cast<uintptr_t>(texture_ram.data()) % kTextureMemoryAlignment != 0) return;
  work->textureMemory = texture_ram;
}

void ProcessDisplayListFrame(rex::MutableByteView descriptor, rex::ByteView colour_block,
                             rex::ByteView parameter_block, uint8_t colours_changed,
                             uint8_t /*parameters_changed: the parameter block is copied every frame*/) {
  // While the boot table job builds the prepared entries no frame may use the work buffer.
  if (g_job_running.load(std::memory_order_acquire) != 0) return;
  DisplayListWorkBuffer* work = DisplayListWork();
  if (work == nullptr) return;
  // All three blocks are checked before the first reference or copy, so a rejected hand-over
  // changes nothing.
  if (!AlignedBlock(descriptor, kDescriptorBytes, kHandOverAlignment) ||
      !AlignedBlock(colour_block, kColourBlockBytes, kHandOverAlignment) ||
      !AlignedBlock(parameter_block, kParameterBlockBytes, kHandOverAlignment)) {
    return;
  }
  BoardDisplayRef frame_ref;
  GetSharedDisplayRef(&frame_ref);
  // Both copies are made even when no list runs. The colours have to be in place before the ramp
  // rebuild, which is given only the work buffer.
  std::memcpy(work->parameterBlock.data(), parameter_block.data(), kParameterBlockBytes);
  std::memcpy(work->colourBlock.data(), colour_block.data(), kColourBlockBytes);
  if (colours_changed != 0) RebuildShadingRampTexture(*work);

  const uint32_t offset = descriptor.Be32(kDescriptorStartOffset) & kListStartOffsetMask;
  const uint32_t list_address = descriptor.Be32(kDescriptorListAddress);
  if (offset < kNoListStartOffset && list_address != 0) {
    // Set only when a list runs, so a frame without one keeps the flag of the last list.
    work->state.polygonsEnabled = descriptor.U8(kDescriptorPolygonFlag);
    BoardDisplayRef list_ref = frame_ref;
    // The list's copy of the ref counts as a second use, taken by hand here; the ReleaseRef at the
    // end returns only the frame's own.
    render::TakeSharedRefUse(list_ref.block);
    ParseDisplayList(*work, list_ref, board::ResolveDisplayListAddress(list_address), offset / 4, kMaxListWords);
  }
  ReleaseRef(frame_ref);
}

// Does nothing once parametersSent is set. Otherwise it fills twelve floats, the near corner at 0,
// the far corner, then the same centre point four times, and stores them through the context's
// display, which must be present by then.
void EnsureFrameDefaultsSent(DisplayListWorkBuffer& work, const InterpreterContext& context) {
  DisplayListState& state = work.state;
  if (state.parametersSent != 0) return;
  state.parametersSent = 1;
  state.frameParameters = {0.0f,
                           0.0f,
                           CurrentDisplayTitleValues().frameRight,
                           CurrentDisplayTitleValues().frameBottom,
                           CurrentDisplayTitleValues().frameCentreX,
                           CurrentDisplayTitleValues().frameCentreY,
                           CurrentDisplayTitleValues().frameCentreX,
                           CurrentDisplayTitleValues().frameCentreY,
                           CurrentDisplayTitleValues().frameCentreX,
                           CurrentDisplayTitleValues().frameCentreY,
                           CurrentDisplayTitleValues().frameCentreX,
                           CurrentDisplayTitleValues().frameCentreY};
  context.display.display->StoreParameterBlock(state.frameParameters);
}

}  // namespace title::display

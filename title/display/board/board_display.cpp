// The board display object: creation and publication through one shared reference, the guest
// image of its viewport, the vertex buffer ring, and the operations through which a frame's
// polygons are handed over (state records, polygon entries, draw items and batches).
#include "title/display/board/board_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rex/base/log.h"
#include "title/display/board/board_log.h"
#include "title/render/render.h"
#include "title/display/display_values.h"
#include "title/live/live.h"

namespace title::display {
namespace {

// The published reference: both words empty before creation and after release.
constinit BoardDisplayRef g_published{};

// The board displays alive, found by their guest image (the viewport's guest function gets
// the image's address). There is one in the game; tests hold a second while the first goes.
constexpr uint32_t kMaxLiveDisplays = 4;
// A null slot is free. Slots are filled and emptied in place, so empty ones can lie between used
// ones.
constinit std::array<BoardDisplayObject*, kMaxLiveDisplays> g_live{};

// The ring's buffers, made once per render layer and taken over by each later ring.
constinit std::array<uint32_t, kVertexRingCount> g_ring_ids{};
// How many leading entries of g_ring_ids hold made buffers; 0 makes the next ring create its own.
constinit uint32_t g_ring_id_count = 0;

// The render area's display passes draw the board's picture through this table.
constinit const render::BoardPictureServices kBoardPicture{.drawBoardFrame = DrawBoardFrame,
                                                            .drawBoardForeground = DrawBoardForeground,
                                                            .copyCameraMatrix = CopyCameraMatrix};

// Takes the first free slot. With all four taken the display still works, but
// FindBoardDisplayByImage does not return it.
void Register(BoardDisplayObject* display) {
  for (auto& slot : g_live)
    if (slot == nullptr) {
      slot = display;
      return;
    }
  rex::log::Warning(kBoardDisplayLog, "more than {} board displays alive; the viewport override cannot find the last",
                    kMaxLiveDisplays);
}

void Unregister(BoardDisplayObject* display) {
  for (auto& slot : g_live)
    if (slot == display) slot = nullptr;
}

}  // namespace

// --- the vertex buffer ring ------------------------------------------------------------------------

void CreateVertexBufferRing(VertexBufferRing& ring, uint32_t capacity, uint32_t format_word, uint32_t stride,
                            uint32_t count) {
  ring.formatWord = format_word;
  ring.stride = stride;
  ring.capacity = capacity;
  ring.mappedVertexCount = capacity;
  // The size fields are already set here, but a refused count leaves the ring's count and ids as
  // they were, which is zero for a fresh ring.
  if (count < 1 || count > kVertexRingCount) return;
  ring.count = count;
  ring.current = 0;
  const uint64_t bytes64 = uint64_t{stride} * capacity;
  // The product is formed in 64 bits and capped, so a size past 32 bits asks for the largest block
  // instead of wrapping to a small one.
  const uint32_t bytes = bytes64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes64);
  // The buffers are reused while each is still the ring's: in use with storage of the ring's
  // size. The render layer's table is rebuilt with the layer (tests build one per case), which
  // frees every id.
  bool reuse = g_ring_id_count >= count;
  // Stops at the first buffer that fails. One failure makes the whole set anew, so a ring never
  // mixes old and new ids.
  for (uint32_t i = 0; reuse && i < count; ++i) reuse = render::HasVertexBufferStorage(g_ring_ids[i], bytes);
  if (!reuse) {
    g_ring_ids = {};
    render::GenerateBufferObjects(static_cast<int32_t>(count), g_ring_ids.data());
    // Without a first id the count stays 0, so the next ring tries again instead of reusing empty
    // ids.
    g_ring_id_count = g_ring_ids[0] != 0 ? count : 0;
    for (uint32_t i = 0; i < count; ++i) {
      render::BindBufferObject(render::kTargetArrayBuffer, g_ring_ids[i]);
      render::SetBufferObjectData(render::kTargetArrayBuffer, bytes, nullptr, 695);
      render::BindBufferObject(render::kTargetArrayBuffer, 0);
    }
  }
  // Cleared first so that slots past count read 0.
  ring.ids = {};
  for (uint32_t i = 0; i < count; ++i) ring.ids[i] = g_ring_ids[i];
}

// --- the object ----------------------------------------------------------------------------------

BoardDisplayObject::BoardDisplayObject() {
  image_ = memory::HeapAllocate(6, kBoardDisplayImageSize, memory::DefaultHeapTag(), 0);
  if (image_ == 0) throw std::bad_alloc();
  // Fields not set below, such as the offsets and output size, start at 0.
  Image().Fill(0, 0, kBoardDisplayImageSize);
  InitBatchContainers(batches);
  const rex::MutableByteView v = Image();
  // BuildStateRecord divides by the source size, so 1 keeps it finite until a viewport has been
  // computed.
  v.SetBeF32(kViewportSourceWidth, 1.0f);
  v.SetBeF32(kViewportSourceHeight, 1.0f);
  v.SetBeF32(kViewportScaleX, 1.0f);
  v.SetBeF32(kViewportScaleY, 1.0f);
  v.SetBeF32(kViewportAspectFactor, 1.0f);
  v.SetBe32(kViewportScalingMode, 0);
  const render::VideoModeRecord mode = render::GetDisplayModeRecord();
  v.SetBeF32(kViewportTargetWidth, static_cast<float>(static_cast<int32_t>(mode.width)));
  v.SetBeF32(kViewportTargetHeight, static_cast<float>(static_cast<int32_t>(mode.height)));
  v.SetU8(kViewportFitFlag, mode.flag);
  CreateVertexBufferRing(vertexRing, kVertexRingCapacity, kVertexRingFormatWord, kVertexRingStride, kVertexRingCount);
  // Registration comes last: a lookup cannot find a half-built display, and an exception thrown
  // earlier leaves no pointer to it in g_live.
  Register(this);
}

BoardDisplayObject::~BoardDisplayObject() {
  SetScreenViewport(nullptr);
  DestroyBatchContainers(batches);
  // Done before the image is freed, since the heap may give the same address to a later block.
  Unregister(this);
  memory::HeapFree(6, image_);
}

// The host address is worked out anew on each call from the current arena. Without an arena or a
// translation the view is empty.
rex::MutableByteView BoardDisplayObject::Image() const {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  uint8_t* host = arena ? arena->Translate(image_, kBoardDisplayImageSize) : nullptr;
  return host ? rex::MutableByteView{host, kBoardDisplayImageSize} : rex::MutableByteView{};
}

void BoardDisplayObject::StoreParameterBlock(const FrameParameterBlock& block) {
  parameterBlock = block;
  OpenBatchRecord(batches, parameterBlock);
  // The next polygon submitted must get a projection built from this block's rectangle and
  // centres.
  batches.stateDirty = 1;
}

void BoardDisplayObject::SetProjectionScale(float x, float y) {
  projectionScaleX = x;
  projectionScaleY = y;
  batches.stateDirty = 1;
}

// Setting the mode already in force changes nothing, so it does not split a run of polygons.
// SetProjectionScale, by contrast, marks the state dirty even for equal values.
void BoardDisplayObject::SetProjectionMode(uint8_t perspective) {
  if (perspective == batches.perspective) return;
  batches.perspective = perspective;
  batches.stateDirty = 1;
}

// Marks nothing dirty: a new range enters the next state record that another setter causes to be
// built.
void BoardDisplayObject::SetDepthRange(float near_depth, float far_depth) {
  nearDepth = near_depth;
  farDepth = far_depth;
}

void BoardDisplayObject::AppendAuxMatrix(const float* matrix16) {
  if (matrix16 == nullptr) return;
  AuxMatrixRecord record;
  std::copy_n(matrix16, 16, record.begin());
  batches.auxMatrices.Append(record);
}

void BoardDisplayObject::AppendAuxTriple(const float* triple) {
  if (triple == nullptr) return;
  batches.auxTriples.Append(AuxTriple{triple[0], triple[1], triple[2]});
}

// Builds the projection from the current block, scales, depth range and viewport image. The last
// row makes w equal to z in both modes, so the division by w gives x = sx * x / z - ox, and ox and
// oy become constant shifts on screen.
StateRecord BoardDisplayObject::BuildStateRecord(uint32_t selector) const {
  const rex::MutableByteView v = Image();
  const float l = parameterBlock[0], t = parameterBlock[1], r = parameterBlock[2], b = parameterBlock[3];
  // The caller passes the vertex word's whole top byte; only its low two bits choose a centre.
  // Selector 2 reads elements 8 and 9 of the block.
  const uint32_t s = selector & 3u;
  const float cx = parameterBlock[4 + 2 * s];
  const float cy = parameterBlock[5 + 2 * s];
  const float W = v.BeF32(kViewportSourceWidth);
  const float H = v.BeF32(kViewportSourceHeight);
  const float n = nearDepth;
  const float f = farDepth;
  const float width = r - l;
  const float height = b - t;
  float sx, sy;
  // With perspective 0 the stored projection scales play no part; only the rectangle's size
  // counts.
  if (batches.perspective == 0) {
    sx = CurrentDisplayTitleValues().fixedScale / width;
    sy = CurrentDisplayTitleValues().fixedScale / height;
  } else {
    const float px = projectionScaleX / width;
    const float py = projectionScaleY / height;
    sx = px * CurrentDisplayTitleValues().fixedScale;
    sy = py * CurrentDisplayTitleValues().fixedScale;
  }
  const float mid_x = (l + r) * CurrentDisplayTitleValues().centringFactor;
  const float mid_y = (t + b) * CurrentDisplayTitleValues().centringFactor;
  const float rel_x = (cx - mid_x) / W;
  const float rel_y = (cy - mid_y) / H;
  float ox = rel_x * CurrentDisplayTitleValues().horizontalOffsetFactor;
  const float oy = rel_y * CurrentDisplayTitleValues().fixedScale;
  // Only a rectangle covering the whole source picture, to within one pixel at each edge, is
  // adjusted. For a 496 x 384 source, {0, 0, 497, 384} passes and {2, 0, 496, 384} does not. Scale
  // and shift take the same factor, so the picture's x is scaled as a whole.
  if (LiveDisplayOptions().FillTarget() != 0 && std::fabs(l) <= 1.0f && std::fabs(t) <= 1.0f &&
      std::fabs(r - W) <= 1.0f && std::fabs(b - H) <= 1.0f) {
    const float aspect = v.BeF32(kViewportAspectFactor);
    sx = sx * aspect;
    ox = ox * aspect;
  }
  // Maps near to 0 and far to 1 after the division by w. For near 2 and far 10, A = 10 / 8 = 1.25
  // and B = 20 / 8 = 2.5: z = 2 gives 0 / 2 = 0, and z = 10 gives 10 / 10 = 1.
  const float range = f - n;
  const float product = f * n;
  const float A = f / range;
  const float B = product / range;
  return StateRecord{sx,   0.0f, -ox, 0.0f,  //
                     0.0f, sy,   -oy, 0.0f,  //
                     0.0f, 0.0f, A,   -B,    //
                     0.0f, 0.0f, 1.0f, 0.0f};
}

// Files one polygon as an entry plus a draw item that names it. State records are made here and
// not in the setters, so several changes between two polygons cost one record.
void BoardDisplayObject::SubmitPolygonData(const PolygonDrawRecord& record, float sort_key) {
  if (batches.polygonEntries.size() >= kMaxPolygonEntries) {
    // A 16-bit draw-item index would wrap onto another polygon.
    if (batches.overflowLogged == 0)
      rex::log::Warning(kBoardDisplayLog, "more than {} polygons in one frame; the rest of the frame's are dropped",
                        kMaxPolygonEntries);
    batches.overflowLogged = 1;
    return;
  }
  const uint32_t attribute = record.AttributeWord();
  const uint32_t vertex = record.VertexWord();
  if (batches.stateDirty != 0) {
    batches.stateDirty = 0;
    // This polygon's selector picks the centre for the record, which the polygons after it share
    // until the state is dirty again.
    batches.stateRecords.Append(BuildStateRecord(vertex >> 24));
  } else if (batches.stateRecords.empty()) {
    return;  // no projection yet: dropped
  }
  // The entry refers to the latest matrix and triple appended. For an empty list, size() - 1 wraps
  // to all-ones, the mark for none.
  batches.polygonEntries.Append(PolygonEntry{batches.stateRecords.size() - 1, batches.auxMatrices.size() - 1,
                                             batches.auxTriples.size() - 1, attribute, vertex, record.texture});
  // Flags 0x0400 go to list 2, 0x4000 to list 1, 0x1000 to list 4 and 0 to list 0.
  const uint32_t list = ChooseDrawList(attribute);
  // The entry must be appended first, since its index is taken from the list's new size. At most
  // 65,535 entries keep that index within 16 bits.
  batches.drawLists[list].Append(DrawItem{sort_key, static_cast<uint16_t>(batches.polygonEntries.size() - 1)});
}

// Call after the frame's last polygon, because closing the batch fixes its draw-list counts. Only
// the pointer is kept, so the vertices must stay in place until DrawPolygonBatches has copied
// them.
void BoardDisplayObject::FinishFrameBatches(const ConvertedVertex* vertices, uint32_t vertex_count) {
  batches.vertexData = vertices;
  batches.vertexCount = vertex_count;
  CloseBatchRecord(batches);
}

void BoardDisplayObject::BindBoardTexture(uint32_t texture_unit, render::TextureRecord* texture, uint32_t filter) {
  const uint32_t id = texture != nullptr ? texture->textureId : 0;
  render::SetActiveTextureUnit(texture_unit);
  // A record whose id is 0 counts as no texture. Its target is not consulted then, so both targets
  // are switched off and unbound.
  if (id == 0) {
    render::DisableCapability(286);
    render::BindTextureObject(286, 0);
    render::DisableCapability(922);
    render::BindTextureObject(922, 0);
  } else {
    const uint32_t target = texture->target;
    render::EnableCapability(target);
    render::BindTextureObject(target, id);
    render::SetTextureParameter(target, 435, 530);
    render::SetTextureParameter(target, 436, 530);
    render::SetTextureParameter(target, 433, filter);
    render::SetTextureParameter(target, 434, filter);
    render::SetTextureParameter(target, 533, 0);
    render::SetTextureParameter(target, 534, 0);
  }
  // The texture calls act on the active unit, so the base unit is selected again for whatever
  // follows.
  render::SetActiveTextureUnit(render::kTextureUnitBase);
}

void BoardDisplayObject::SetTextureEnvironmentValue(float value) { textureEnvValue = value; }

void BoardDisplayObject::SetScalingMode(uint32_t mode) { Image().SetBe32(kViewportScalingMode, mode); }

// Stores the reciprocal: level 2 gives 0.5. Zero, a negative level or NaN fails the comparison and
// gives 1.
void BoardDisplayObject::SetPictureLevel(float level) { pictureLevel = level > 0.0f ? 1.0f / level : 1.0f; }

// SetPictureLevel only stores the value; it reaches pixel constant 0 when this is called.
void BoardDisplayObject::ApplyPictureLevel() {
  const float values[4] = {pictureLevel, 0.0f, 0.0f, 0.0f};
  render::SetShaderConstantVector(render::kPixelProgramKind, 0, values);
}

// --- publication ---------------------------------------------------------------------------------

BoardDisplayObject* PublishedBoardDisplayObject() { return dynamic_cast<BoardDisplayObject*>(g_published.display); }

BoardDisplayObject* FindBoardDisplayByImage(uint32_t image_address) {
  if (image_address == 0) return nullptr;
  for (BoardDisplayObject* d : g_live)
    if (d != nullptr && d->ImageAddress() == image_address) return d;
  return nullptr;
}

void PublishSharedDisplayRef(const BoardDisplayRef& source) {
  // The display pointer is a plain copy and the block holds the uses, so the two have to change
  // together.
  g_published.display = source.display;
  render::AssignSharedRef(&g_published.block, &source.block);
}

// The new object is built and registered before the published reference is replaced, so an older
// display can still be in g_live beside it.
void CreateBoardDisplay() {
  BoardDisplayObject* object = memory::TitleNew<BoardDisplayObject>();
  BoardDisplayRef local{object, nullptr};
  render::MakeSharedRef(&local.block, object);
  PublishSharedDisplayRef(local);  // the block's uses: 2
  // Gives up the local use, leaving the published reference as the one holder.
  memory::ReleaseSharedRef(local.block);
  g_published.display->SetScalingMode(0);
  g_published.display->SetPictureLevel(1.0f);
}

// The caller must release the use it receives. What the destination held before is overwritten
// without a release, so pass an empty reference.
void GetSharedDisplayRef(BoardDisplayRef* destination) {
  if (destination == nullptr) return;
  *destination = g_published;
  render::TakeSharedRefUse(destination->block);
}

namespace {
// The stored options the Live layer applies to the published board display (none: nothing).
void SetPublishedScalingMode(uint32_t mode) {
  // Holding a use of its own keeps the display alive through the call, even if the published
  // reference is released meanwhile.
  BoardDisplayRef ref;
  GetSharedDisplayRef(&ref);
  if (ref.display != nullptr) ref.display->SetScalingMode(mode);
  if (ref.block != nullptr) memory::ReleaseSharedRef(ref.block);
}

void SetPublishedPictureLevel(float level) {
  BoardDisplayRef ref;
  GetSharedDisplayRef(&ref);
  if (ref.display != nullptr) ref.display->SetPictureLevel(level);
  if (ref.block != nullptr) memory::ReleaseSharedRef(ref.block);
}

}  // namespace

void InstallDisplayUpperCalls() {
  // The table is handed over by address, which is why it has static storage.
  render::SetBoardPictureServices(&kBoardPicture);
  InstallBoardDisplayServices();
  live::InstallLiveUpperServices({
      .setDisplayScalingMode = SetPublishedScalingMode,
      .setDisplayPictureLevel = SetPublishedPictureLevel,
  });
}

void ReleaseBoardDisplay() {
  memory::SharedRefBlock* block = g_published.block;
  // Emptied before the release, so code that runs while the display is destroyed finds none
  // published.
  g_published = BoardDisplayRef{};
  if (block != nullptr) memory::ReleaseSharedRef(block);
}

void ClearBoardDisplayBatches() {
  // Does nothing when no display is published or the published one is of another kind.
  if (BoardDisplayObject* display = PublishedBoardDisplayObject()) ClearDisplayBatchContainers(display->batches);
}

}  // namespace title::display

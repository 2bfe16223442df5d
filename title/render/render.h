// Public header of the render device layer and the display resources: what the rest of the title
// calls, defined by the library title_render (device/, textures/ and resources/).
#pragma once

#include "title/memory/memory.h"
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rex/ppc/image.h"
#include "title/files/files.h"

namespace title::core {
}  // namespace title::core

namespace title::render {

using RenderAllocateFn = uint32_t (*)(uint32_t size);
using RenderFreeFn = void (*)(uint32_t address);

// Stores each function into the render layer's allocator slots when it is not null.
void SetRenderAllocator(RenderAllocateFn allocate, RenderFreeFn free);
RenderAllocateFn CurrentRenderAllocate();
RenderFreeFn CurrentRenderFree();
void ResetRenderAllocator();

// --- globals and start-up ---

// The constructor of the render globals (row 8 of the title's initialiser table); it also
// places the video-mode table and the built-in display mode in guest memory.
void ConstructRenderGlobals();
// Row 15: the second video-mode record takes the display record's mode.
void InitSecondModeRecord();
// The functions of the render layer that stand at title addresses (the host shell wraps
// them), in ascending address order.
std::span<const rex::ppc::FuncMapping> RenderGuestFunctions();

// Creates the device in the chosen video mode and every render resource, and shows a black
// first frame. 1 on success; 0 when a device or a resource could not be made (logged).
uint32_t CreateRenderDevice();
void BuildFixedFunctionShaders();
// Drops every resource the layer holds and forgets the devices (the platform's shut-down, and
// tests; the devices themselves belong to the platform).
void ReleaseRenderDevice();
// Clears the current targets: mask bits 0x4000 colour, 0x100 depth, 0x400 stencil.
void ClearRenderBuffers(uint32_t mask);
// Resolves, shows the frame, and starts the next one.
void PresentRenderFrame();
// While the device is shared every public render call takes the device lock.
void EnterSharedDeviceMode();
void LeaveSharedDeviceMode();

// --- render state ---
// Ids are the render interface's own enumerant numbers. Each setter stores into the current
// state record and gives the device what it has a setting for; in shared-device mode the
// setters that reach the device take the device lock.

// Faces and the front-face winding of the cull and fill settings.
inline constexpr uint32_t kFaceFront = 42;
inline constexpr uint32_t kFaceBack = 43;
inline constexpr uint32_t kFaceFrontAndBack = 46;
inline constexpr uint32_t kWindingDefault = 73;  // any other id is the opposite winding
// Texture unit n is kTextureUnitBase + n.
inline constexpr uint32_t kTextureUnitBase = 541;

void EnableCapability(uint32_t id);
void DisableCapability(uint32_t id);
void SetBlendFactors(uint32_t source, uint32_t destination);
void SetBlendFactorsSeparate(uint32_t src_color, uint32_t dst_color, uint32_t src_alpha, uint32_t dst_alpha);
void SetDepthCompare(uint32_t id);
void SetDepthWriteEnabled(uint32_t flag);
// The depth clear value (no lock: no device call).
void SetDepthGroupFloat(float value);
void SetFrontFaceWinding(uint32_t winding);
void SetPolygonOffset(float factor, float units);
void SetCullFace(uint32_t face);
// The clear colour, each component clamped to [0, 1] (NaN: 0); no lock.
void SetClearColor(float red, float green, float blue, float alpha);
// Stored always; reaches the device only with a positive width and height.
void SetViewportRect(int32_t x, int32_t y, int32_t width, int32_t height);
// The scissor rectangle (x, y, width, height); the device applies it while the scissor test
// is on.
void SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
// Read-backs of the current state (no lock). Nothing is written for an unknown id or a null
// output.
void IsCapabilityEnabled(uint32_t id, uint8_t* out);
void GetRenderStateValue(uint32_t id, uint32_t* out);
void GetRenderStateFloats(uint32_t id, float* out);

// --- matrix stacks ---
// A matrix mode selects the stack every matrix operation works on. The stacks store
// row-major matrices in the row-vector convention (translation in elements 12-14); LoadMatrix
// takes the interface's layout (translation in elements 3, 7, 11) and stores its transpose.
inline constexpr uint32_t kMatrixModeModelView = 378;
inline constexpr uint32_t kMatrixModeProjection = 379;
inline constexpr uint32_t kMatrixModeTexture = 380;  // the active texture unit's stack
// Modes 1131..1138 select eight further stacks. Other modes change nothing.
void SelectMatrixStack(uint32_t mode);
void LoadIdentityMatrix();
// The interface's layout (element 4r + c); the stored top is its transpose. Null: nothing.
void LoadMatrix(const float* m);
// top = m x top, m in the stored layout (translation in elements 12-14). Null: nothing.
void MultiplyCurrentMatrix(const float* m);
// Perspective (near and far above 0) and orthographic projections onto depth 0..1, multiplied
// into the top; degenerate boxes change nothing.
void ApplyMatrixTransformA(double left, double right, double bottom, double top, double near_value,
                           double far_value);
void ApplyMatrixTransformB(double left, double right, double bottom, double top, double near_value,
                           double far_value);
void TranslateCurrentMatrix(float x, float y, float z);

// --- buffer objects ---
// Targets: 681 vertex data, 682 index data, 795 and 796 pixel data in the title's heap.
inline constexpr uint32_t kTargetArrayBuffer = 681;
inline constexpr uint32_t kTargetIndexBuffer = 682;
inline constexpr uint32_t kTargetPixelBufferA = 795;
inline constexpr uint32_t kTargetPixelBufferB = 796;
// Writes count new ids (1..5000), or zeros when the table cannot supply count.
void GenerateBufferObjects(int32_t count, uint32_t* ids);
// Id 0 unbinds; ids above 5000 and other targets change nothing.
void BindBufferObject(uint32_t target, uint32_t id);
// Storage of at least size bytes for the bound buffer (grows, never shrinks), and the data
// when given.
void SetBufferObjectData(uint32_t target, uint32_t size, const void* data, uint32_t usage);
// The bound buffer's data (host address) until the unmap; null when nothing is bound, it is
// mapped already, or it has no storage of the target's kind.
void* MapBufferObject(uint32_t target, uint32_t access);
// 1 when a mapping ended (the data then reaches the device), else 0.
uint8_t UnmapBufferObject(uint32_t target);
// Whether buffer `id` is in use and holds vertex-data storage of at least `bytes`; false for
// id 0 and ids above 5000.
bool HasVertexBufferStorage(uint32_t id, uint32_t bytes);

// --- client arrays and drawing ---
// Array kinds: 299 positions (slot 0), 300 normals (2), 301 colours (3), 303 texture
// coordinates of the client unit (8 + unit), 2573 the primitive reset. Component types: 347,
// 348 (bytes), 349, 350, 1180 (16 bits), 353 (float), 2917 (32 bits). In client memory the
// pointer is the data's address; with a buffer bound to 681 it is the byte offset in it.
void SetPositionArray(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void SetColorArray(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void SetTexCoordArray(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void SetAttributeArray(uint32_t slot, int32_t size, uint32_t type, uint8_t normalized, int32_t stride,
                       const void* pointer);
// Client units 541..548.
void SelectClientTextureUnit(uint32_t unit_id);
void EnableClientArray(uint32_t kind);
void DisableClientArray(uint32_t kind);
void EnableAttributeArray(uint32_t slot);
void DisableAttributeArray(uint32_t slot);
// Draws count vertices from first with a primitive mode (2 points, 3 lines, 5 line strip,
// 7 triangle strip, 8 fan, 9 quads, 11 polygon; others triangles). Client-memory arrays are
// copied into the frame's scratch memory; without room the draw is dropped (counted, logged).
void DrawArrayPrimitives(uint32_t mode, int32_t first, int32_t count);

// --- shader programs and the draw preparation ---
// Kinds (and the capabilities that draw with the bound program instead of the built-in one):
// 1095 vertex, 1163 pixel. Ids are dense from 0; the built-in programs take 0..5.
inline constexpr uint32_t kVertexProgramKind = 1095;
inline constexpr uint32_t kPixelProgramKind = 1163;
void GenerateShaderPrograms(uint32_t count, uint32_t* ids);
void BindShaderProgram(uint32_t kind, uint32_t id);
// Makes the device shaders of the program bound for the kind from compiled shader code.
void CompileShaderObject(uint32_t kind, uint32_t size, const uint8_t* code);
// Non-zero: vertex programs draw through their own packed layout; 0: through the client arrays'.
void EnableShaderPrograms(uint8_t flag);
// Vertex registers 0..35 (kind 1095) and pixel registers 0..11 (kind 1163), sent at the next
// draw preparation.
void SetShaderConstantVector(uint32_t kind, uint32_t reg, const float* values);
// Before each draw: sends the changed matrices and constants, and gives the device the shaders
// (the bound programs where their capability is on, else the built-in pair for the number of
// texture units on).
void PrepareDrawState();

// --- attribute stack ---
// Saves the groups of a mask (change bits; 0xFFFFFFFF all); the pop re-applies the saved
// groups that changed since.
void PushAttributes(uint32_t mask);
void PopAttributes();
// 402 flat, 403 smooth; kept only (no lock).
void SetShadingMode(uint32_t mode);

// --- textures ---
// Texture ids 1..4000 (0: none), bound to a target on the active unit: 285 line, 286 2D, 514,
// 582 cube (584-589 its faces for image definition), 922 2D with one level. Units 541..556.
void GenerateTextureObjects(int32_t count, uint32_t* ids);
void DeleteTextureObjects(int32_t count, const uint32_t* ids);
void BindTextureObject(uint32_t target, uint32_t id);
void SetActiveTextureUnit(uint32_t unit_id);
// Set around batches of uploads that are repeated (their textures are made linear).
void SetTextureUploadFlag(uint8_t flag);
// Defines one level of the texture bound to the target: internal format and pixel layout
// codes of the render interface; with a pixel buffer bound last, data is an offset into it.
void DefineTextureImage(uint32_t target, uint32_t level, uint32_t internal_format, uint32_t width, uint32_t height,
                        uint32_t border, uint32_t layout, uint32_t type, const void* data);
void DefineCompressedTextureImage(uint32_t target, uint32_t level, uint32_t internal_format, uint32_t width,
                                  uint32_t height, uint32_t border, uint32_t image_size, const void* data);
// Parameters 433/434 filters, 435/436/517 wrap, 533/534 level range, 646 bias, 1946
// anisotropy, 322 border colour (four floats), applied to the active unit at once.
void SetTextureParameter(uint32_t target, uint32_t name, uint32_t value);
void SetTextureParameterFloat(uint32_t target, uint32_t name, float value);
void SetTextureParameterVector(uint32_t target, uint32_t name, const void* values);

// --- framebuffers ---
// Framebuffer ids 1..64 (0: the screen) on target 2613; colour attachments 2595-2610 (all one
// attachment), depth 2611 and 2612. The texture target of an attachment picks the cube face
// (584-589; others face 0). None of these takes the device lock but the bind.
inline constexpr uint32_t kFramebufferTarget = 2613;
void GenerateFramebufferObjects(int32_t count, uint32_t* ids);
// Freeing the bound framebuffer first returns drawing to the screen.
void DeleteFramebufferObjects(int32_t count, const uint32_t* ids);
// 2586 (complete), whatever the target and the state.
uint32_t CheckFramebufferComplete(uint32_t target);
// A level of a texture object (id 0: detach) on the bound framebuffer.
void AttachFramebufferImage(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture_id,
                            uint32_t level);
// The storage of a framebuffer: set-up flags 0x1/0x2 format variant, 0x4/0x8/0x10 one, two,
// four samples, 0x20/0x80 resolve or skip the colour, 0x40/0x100 the depth, 0x200/0x400 bands
// along y or x, bits 16-19 the band count (0: keep). A size of 0 or less takes the colour
// level's. Reached through its title address, so the host shell's override runs in front.
void SetupFramebufferStorage(uint32_t id, int32_t width, int32_t height, uint32_t flags);
// Draws into the framebuffer (id 0: the screen again, after resolving the one bound).
void BindFramebufferObject(uint32_t target, uint32_t id);

// --- video modes ---

struct VideoModeRecord {
  int32_t index = 0;  // the table index, or 16 (the current display mode)
  uint32_t width = 0;
  uint32_t height = 0;
  double aspect = 0.0;  // width / height
  uint8_t flag = 0;
};

// Fills the display record from the first index, then the second record from the second
// (16: a copy of the display record just set). Reached through its title address, so the host
// shell's mode choice runs in front of it.
void SetVideoModes(int32_t first_index, int32_t second_index);
// Fills a record for a table index, or from the display record for 16. An index above 16
// leaves the record as it was (logged).
void DescribeVideoMode(VideoModeRecord* record, uint32_t index);
VideoModeRecord GetDisplayModeRecord();
VideoModeRecord GetSecondModeRecord();
// The scale from mode b to mode a (both elements: the width ratio); 1.0 for an index outside
// 0..15 or a zero width. A null result does nothing.
void ComputeVideoModeMapping(float* result, int32_t a, int32_t b);
// The point (x, y) of mode b converted into mode a; unchanged for an index outside 0..15 or a
// zero width. A null result does nothing.
void MapPointBetweenVideoModes(float* result, int32_t a, const float* point, int32_t b);

// --- render resources: managed textures ----------------------------------------------------------
// Textures registered in the texture manager under a 32-bit key of the creator's choosing;
// creations with a known key share one record, which counts its holders. Creating or uploading
// leaves no texture bound to the target on the active unit.

struct TextureManager;

struct TextureRecord {
  uint32_t textureId;  // texture object id (0 = none)
  int32_t refCount;    // holders
  uint32_t key;
  int32_t width;   // level 0
  int32_t height;  // level 0
  int32_t maxLevel;
  uint32_t format;
  uint32_t target;    // 286 or 922
  uint32_t byteSize;  // bytes of all levels
  TextureManager* manager;  // the manager that holds the record (ours)
};

// The game start creates the manager after the shader set; the game stop destroys it (with the
// texture objects of the records still held) after the board display.
void CreateTextureManager();
void DestroyTextureManager();
// A single-level texture: target 286 when both sides are powers of two, else 922. data_size is
// not used (the byte count follows from the format). Null when the record pool is full.
TextureRecord* CreateTexture(uint32_t key, uint32_t format, int32_t width, int32_t height, const void* data,
                             uint32_t data_size);
// Levels 0..max_level on target 286, from data laid out as a mip chain (null: no contents).
TextureRecord* CreateMipmappedTexture(uint32_t key, uint32_t format, int32_t width, int32_t height,
                                      int32_t max_level, const void* data);
// Redefines every level from one mip chain (null: without contents): 0, or -1 for no record or
// a record without levels.
int32_t UploadTextureData(TextureRecord* record, const void* data);
// Drops one holder; the last deletes the texture and frees the record.
void ReleaseTexture(TextureRecord* record);

// The textures of the resource groups: for each stored entry i of the archive, the DDS image
// as the managed texture of keys[i]; its handle goes to textures[i] (0 for a compressed entry or
// an image that was refused). Nothing happens unless `textures` is empty and there are as many
// keys as entries.
void LoadArchiveTextures(const std::vector<uint32_t>& keys, const files::ArchiveDirectory& archive,
                         std::vector<uint32_t>& textures);
// Drops one holder of each texture of the list (0 is skipped); the list is not changed.
void ReleaseResourceTexture(const std::vector<uint32_t>& textures);
// A resource-group handle names a record of the manager (0 = none).
TextureRecord* FindTextureRecordByHandle(uint32_t handle);
uint32_t TextureRecordHandle(const TextureRecord* record);

// --- render resources: texture environment, projections, background colour -----------------------

// Target 672 with name 646: the float value is the active unit's sampler bias (until the next
// bind of a texture object); 792 with 793: the low byte is the active unit's point-sprite
// coordinate-replace flag. Everything else (target 420 included) has no effect.
void SetTextureEnvironment(uint32_t target, uint32_t name, int32_t value);
void SetTextureEnvironmentFloat(uint32_t target, uint32_t name, float value);
// Multiplies the current matrix by the orthographic projection of the box (depth range ours);
// nothing for equal sides.
void Ortho2D(double left, double right, double bottom, double top);
// Multiplies the current matrix by the viewing transform from eye to centre with up, then
// translates by the negated eye (single precision, the title's fused steps).
void LookAt(double eye_x, double eye_y, double eye_z, double centre_x, double centre_y, double centre_z,
            double up_x, double up_y, double up_z);
// The screen background colour of the clear pass: red in bits 24-31, green 16-23, blue 8-15;
// bits 0-7 are not read.
void SetBackgroundColorWord(uint32_t colour);
void GetBackgroundColorWord(uint32_t* out);
// Row 9 of the title's initialiser table: the default colour (ours).
void InitBackgroundColorWord();

// --- render resources: the shader set ------------------------------------------------------------

void InitShaderSetState();
// Builds the four entries and makes their programs from the shader archive, once.
void LoadShaderSet();
// Binds entry index's programs for the current selectors (0 = bound, -1 = no such variant), or
// unbinds for index 0, an index that names no entry, or a set not loaded.
int32_t SelectShaderProgram(int32_t index);
// Switches the set's programs off.
void UnbindShaderPrograms();
// The 11 selector words to 0.
void ResetShaderSelectors();
// Sets selector word `word` (0..10), which the drawing code writes before it selects an entry.
void SetVariantWord(uint32_t word, int32_t value);

// --- render resources: shared references ---------------------------------------------------------
// A shared object is made with the title's new (memory::TitleNew) and deleted by the last
// release of its block, through its virtual destructor.

class SharedObject {
 public:
  virtual ~SharedObject() = default;
};

struct SharedRef {
  void* object = nullptr;  // the SharedObject*
  memory::SharedRefBlock* block = nullptr;
};

// A block of one use for the object into *block_word (none first); when the block cannot be
// had the object is deleted and std::bad_alloc goes on to the caller. Returns block_word.
memory::SharedRefBlock** MakeSharedRef(memory::SharedRefBlock** block_word, SharedObject* object);
// One more use (none: nothing).
void TakeSharedRefUse(memory::SharedRefBlock* block);
// The target takes a use of the source's block and gives up its old one (the same block:
// nothing). Returns target.
memory::SharedRefBlock** AssignSharedRef(memory::SharedRefBlock** target, memory::SharedRefBlock* const* source);
// Copies the object word, then assigns the blocks.
void AssignSharedRef(SharedRef& target, const SharedRef& source);
// The destroy function of the blocks: deletes the object (none: nothing).
void DeleteSharedObject(memory::SharedRefBlock* block, void* object);

// --- render resources: the audio kit's memory callbacks ------------------------------------------

// Heap kind 6, the module's tag; the heap's answer unchanged (0 when it fails).
uint32_t AudioKitAlloc(uint32_t word, uint32_t size);
void AudioKitFree(uint32_t word, uint32_t block);

// --- render resources: render-target records -----------------------------------------------------
// A colour and an optional depth surface texture with one framebuffer per level. Status results
// are 0 for success and -1 for failure.

class RenderTargetRecord {
 public:
  RenderTargetRecord() = default;
  virtual ~RenderTargetRecord();  // releases what the record holds
  RenderTargetRecord(const RenderTargetRecord&) = delete;
  RenderTargetRecord& operator=(const RenderTargetRecord&) = delete;

  TextureRecord* colorSurface = nullptr;
  TextureRecord* depthSurface = nullptr;
  int32_t lastLevel = 0;
  int32_t lastFramebufferIndex = 0;
  uint32_t* framebufferIds = nullptr;  // lastLevel + 1 ids, in a heap-kind-6 block
  uint32_t framebufferIdBlock = 0;     // that block's title address (ours)
};

RenderTargetRecord* ConstructRenderTargetRecord(void* memory);
void DestroyRenderTargetRecord(RenderTargetRecord* record);
// Destroys the record; with bit 0 of flags also frees it (the title's delete). Returns it.
// The record's deleting destructor, for an owner that frees a record through it; none in the
// title does.
RenderTargetRecord* DeleteRenderTargetRecord(RenderTargetRecord* record, uint32_t flags);
// Surfaces (format 0: none) and framebuffers of levels 0..last_level; releases what the record
// held first. Only last level 0 is accepted (the surfaces have one level).
int32_t CreateRenderSurface(RenderTargetRecord* record, int32_t width, int32_t height, int32_t last_level,
                            uint32_t color_format, uint32_t depth_format);
// The EDRAM storage of the level's framebuffer (through the host shell's override).
void SetupRenderTargetStorage(RenderTargetRecord* record, int32_t width, int32_t height, int32_t level,
                              uint32_t flags);
int32_t BindRenderTargetRecord(RenderTargetRecord* record, int32_t level);
// Binds the default target (the record is not consulted).
void UnbindRenderTarget(RenderTargetRecord* record);
void ReleaseRenderTargets(RenderTargetRecord* record);

// --- render resources: the display singleton -----------------------------------------------------

// The game start creates it last (with the display's render-target set); every frame's end
// draws its passes; the game stop destroys it.
void CreateDisplaySingleton();
void DestroyDisplaySingleton();
void DrawDisplayPasses();
// The display target set-up as it stands at its title address (r3 the render-target set's word,
// r4-r7 the display and render sizes); one of RenderGuestFunctions().
void InitDisplayTargetsGuest(rex::ppc::PPCContext& ctx, uint8_t* base);

// What the display passes draw of the areas above this one. Each area installs its table at
// start; until one is installed, or after a null, its passes draw nothing and the camera matrix
// is the zero matrix.

// The display area's board picture: the board frame (the board picture pass), its front layer
// (the overlay pass, under the overlays) and the camera matrix the overlay layers are projected
// with (16 floats, which 0 the screen projection, else the aspect one). Installed when the
// display area makes the board display.
struct BoardPictureServices {
  void (*drawBoardFrame)() = nullptr;
  void (*drawBoardForeground)() = nullptr;
  float* (*copyCameraMatrix)(float* destination, uint32_t which) = nullptr;
};
// The caller keeps the table alive.
void SetBoardPictureServices(const BoardPictureServices* services);

// The front end's overlay layers: layer 0 over the board's front layer, layer 1 in the overlay
// only pass. Installed when the front end builds its draw queue.
struct OverlayPassServices {
  void (*drawOverlayPass)(uint32_t layer) = nullptr;
};
// The caller keeps the table alive.
void SetOverlayPassServices(const OverlayPassServices* services);

// The slots of the tables above that no area filled, as "<table>.<slot>" (every slot of a table
// not installed), for the application's check at start (title/base/upper_table.h).
void AddUnfilledUpperSlots(std::vector<std::string>& unfilled);
// Fills the render area's slots of the tables below it: the memory manager's allocator sink (it
// hands this area the render heap's allocator when it installs its hooks) and the resource
// tables' textures. The title's start calls it once, before the global objects are built.
void InstallRenderUpperCalls();
// Fills only the resource tables' textures (files::ResourceTextureServices), for programs that
// build the texture manager without the title's start.
void InstallResourceTextureServices();

}  // namespace title::render

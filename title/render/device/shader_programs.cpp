// Shader programs: ids and records, binding, making the device shaders from compiled code, the
// vertex-layout switch, the constant shadows and their upload before each draw, the built-in
// pairs and the draw-time choice between the bound programs and the built-in pair for the
// number of texture units on.
#include <algorithm>
#include <cstring>
#include <string>

#include "rex/memory/guest_arena.h"
#include "title/render/device/render_device.h"
#include "title/render/render_log.h"
#include "title/render/render_values.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

ShaderProgramState& State() { return Globals().shaderPrograms; }

// Turns a guest address into a host pointer. Address 0 and an absent arena both give null, so a
// caller tests one result and needs no check of its own before the translation.
uint8_t* Host(uint32_t address, uint32_t size) {
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  return arena && address ? arena->Translate(address, size) : nullptr;
}

void Release(d3d::Resource* r) {
  if (r) r->Release();
}

// Drops what a record made from its code (objects, code copy, constant table, declaration).
void ReleaseRecordCode(ShaderProgramRecord& r) {
  Release(r.shaderObjects[0]);
  Release(r.shaderObjects[1]);
  Release(r.constantTable);
  Release(r.vertexDeclaration);
  CallRenderFree(r.shaderCode);
  // The id must outlive the reset, because ProgramRecord accepts a record only while its programId
  // equals its index. The reset also clears programKind and the two constant handles, which
  // pointed into the constant table released above.
  const uint32_t id = r.programId;
  r = ShaderProgramRecord{};
  r.programId = id;
}

// Reads the code back from a shader object into a block of the render allocator.
void ReadCodeBack(ShaderProgramRecord& r, d3d::Device& device) {
  auto* shader = r.shaderObjects[0];
  if (shader == nullptr) return;
  uint32_t size = 0;
  // The first call passes no buffer and just asks for the size; the second, below, fills the
  // block. A failure or a size of 0 leaves the record without code copy and constant table.
  if (device.GetShaderCode(shader, nullptr, &size) != d3d::kOk || size == 0) return;
  r.shaderCode = CallRenderAlloc(size);
  uint8_t* copy = Host(r.shaderCode, size);
  if (copy == nullptr) {
    r.shaderCode = 0;
    return;
  }
  device.GetShaderCode(shader, copy, &size);
  r.shaderCodeSize = size;
  // The table is built from the copy in the render allocator, so it needs the second GetShaderCode
  // call to have filled that block first.
  r.constantTable = d3d::CreateConstantTableObject(copy);
}

const uint8_t* CodeOf(const ShaderProgramRecord& r) { return Host(r.shaderCode, r.shaderCodeSize); }

// Writes count registers of four floats to a constant bank of the device.
void WriteRegisters(uint32_t bank, uint32_t first, const float (*values)[4], uint32_t count) {
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return;
  // The device hands out the place to write to, and the values are copied there directly. Four
  // registers make 4 * 16 = 64 bytes; a null place skips the write.
  float* place = device->WriteShaderConstants(bank, first, count);
  if (place) std::memcpy(place, values, sizeof(float) * 4 * count);
}

void WriteMatrix(uint32_t first, const Matrix& m) {
  // The matrix goes out row by row: row 0 lands in register first and row 3 in first + 3.
  float rows[4][4];
  std::memcpy(rows, m.m, sizeof rows);
  WriteRegisters(0, first, rows, 4);
}

// Compiles one built-in source of the title's values; a failure ends the program (exit code 1)
// after its error text is logged. Null when the program ends (only a test hook returns here).
d3d::CodeBuffer* CompileBuiltin(const std::string& source_text, bool vertex) {
  const char* source = source_text.c_str();
  const auto length = static_cast<uint32_t>(source_text.size());
  d3d::CodeBuffer* code = nullptr;
  d3d::CodeBuffer* errors = nullptr;
  const std::string_view profile = vertex ? d3d::kVertexShaderProfile : d3d::kPixelShaderProfile;
  // A string_view does not promise a closing zero, and the compiler is given a plain C string, so
  // the profile is copied into a std::string first.
  const std::string profile_text(profile);
  const int32_t result = d3d::CompileShaderSource(source, length, nullptr, nullptr,
                                                  CurrentRenderTitleValues().shaderEntryPoint.c_str(),
                                                  profile_text.c_str(), 0, &code, &errors, nullptr);
  if (result < 0 || code == nullptr) {
    // The message is copied out of the error buffer here, since that buffer is released before
    // ExitProgram runs.
    std::string text = errors ? std::string(reinterpret_cast<const char*>(errors->GetBufferPointer())) : "no error text";
    rex::log::Error(kRenderLog, "built-in shader '{}' does not compile: {}", source_text.empty() ? "(none)" : source_text,
                    text);
    Release(errors);
    Release(code);
    ExitProgram(1);
    return nullptr;
  }
  Release(errors);
  return code;
}

}  // namespace

// --- records ---------------------------------------------------------------------------------------

uint32_t ReallocateRenderBlock(uint32_t block, uint32_t old_size, uint32_t size) {
  if (size == 0) {
    CallRenderFree(block);
    return 0;
  }
  // When the new block cannot be had, the old one is neither copied nor freed, so the caller's
  // block is still usable after a result of 0.
  const uint32_t fresh = CallRenderAlloc(size);
  if (fresh == 0) return 0;
  if (block != 0) {
    // Copies the smaller of the two sizes: growing from 140 to 141 records copies 140, and the
    // bytes past them are left for the caller to fill.
    const uint32_t keep = std::min(old_size, size);
    uint8_t* to = Host(fresh, keep);
    const uint8_t* from = Host(block, keep);
    if (to && from && keep) std::memcpy(to, from, keep);
    CallRenderFree(block);
  }
  return fresh;
}

// Hands out consecutive ids starting at programCount and sets up a blank record for each. Growing
// moves the array to a new block, so a ShaderProgramRecord pointer or reference must not be kept
// across this call. The Locked functions take no lock themselves.
void GenerateShaderProgramsLocked(ShaderProgramState& state, uint32_t count, uint32_t* ids) {
  // The sum is taken in 64 bits: with 141 programs and a count of 0xFFFFFFFF a 32-bit sum would
  // wrap to 140 and pass the limit check.
  const uint64_t needed = uint64_t{state.programCount} + count;
  auto refuse = [&](const char* why) {
    rex::log::Error(kRenderLog, "{} shader program ids not made: {}", count, why);
    if (ids)
      for (uint32_t k = 0; k < count; ++k) ids[k] = 0;
  };
  if (needed > kMaxProgramCount) return refuse("the ids would pass 0xFFFE");
  // The first array gets at least kInitialProgramRoom records, and later growth goes exactly to
  // the number needed. With an initial room of 140, asking for 3 ids gives room 140; 138 more make
  // 141 ids and room 141.
  uint32_t room = state.programRoom;
  if (state.programRecords == nullptr) room = std::max<uint32_t>(static_cast<uint32_t>(needed), kInitialProgramRoom);
  else if (needed > room) room = static_cast<uint32_t>(needed);
  // The null test matters for a count of 0 on an empty state: the array is still made, and other
  // code takes a non-null programRecords as the sign that the state is set up.
  if (room != state.programRoom || state.programRecords == nullptr) {
    const uint32_t record = sizeof(ShaderProgramRecord);
    const uint32_t block = ReallocateRenderBlock(state.programBlock, state.programRoom * record, room * record);
    uint8_t* host = Host(block, room * record);
    if (host == nullptr) return refuse("no memory for the records");
    state.programBlock = block;
    state.programRecords = reinterpret_cast<ShaderProgramRecord*>(host);
    state.programRoom = room;
  }
  // The running i is both id and record index, while k walks the caller's array. The records are
  // cleared here because the reallocation does not clear the part it adds.
  for (uint32_t i = state.programCount, k = 0; i < needed; ++i, ++k) {
    if (ids) ids[k] = i;
    ShaderProgramRecord& r = state.programRecords[i];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.programId = i;
  }
  state.programCount = static_cast<uint32_t>(needed);
}

// Looks up an id and gives null when there is no array, when the id is not below programCount, or
// when the record does not carry that id. Callers rely on this to treat kNoProgram and stale ids
// as no program.
ShaderProgramRecord* ProgramRecord(ShaderProgramState& state, uint32_t id) {
  if (state.programRecords == nullptr || id >= state.programCount) return nullptr;
  ShaderProgramRecord& r = state.programRecords[id];
  return r.programId == id ? &r : nullptr;
}

// Empties the state in an order that matters: each record gives up its device objects and code
// first, then the array they sit in is freed. The bound and last-used ids are left alone, but
// ProgramRecord finds nothing for them while there is no array.
void ReleaseShaderPrograms(ShaderProgramState& state) {
  if (state.programRecords != nullptr)
    for (uint32_t i = 0; i < state.programCount; ++i) ReleaseRecordCode(state.programRecords[i]);
  CallRenderFree(state.programBlock);
  state.programBlock = 0;
  state.programRecords = nullptr;
  state.programCount = 0;
  state.programRoom = 0;
}

// --- code, declarations, constants --------------------------------------------------------------------

uint32_t ConvertDeclType(uint32_t usage, uint32_t usage_index, uint32_t flag) {
  // Just the low byte of the flag counts, so 0x100 selects the same types as 0.
  const bool alt = (flag & 0xFF) != 0;
  switch (usage) {
    case 0: return 0x2A23B9;
    case 1: return alt ? 0x1A215A : 0x1A23A6;
    case 2: return alt ? 0x1A2286 : 0x1A23A6;
    case 3: return alt ? 0x2A2190 : 0x2A23B9;
    case 4:
    case 8:
    case 11:
    case 12: return 0x2C83A4;
    case 5:
    case 13: return 0x2C23A5;
    case 6:
    case 7: return alt ? 0x1A2360 : 0x1A23A6;
    // This usage has types for index 0 and 1 alone. Index 2 falls to 0xFFFFFFFF, the same value an
    // unlisted usage gives.
    case 10: return usage_index == 0 ? 0x1A2086 : usage_index == 1 ? 0x2C2259 : 0xFFFFFFFF;
    default: return 0xFFFFFFFF;
  }
}

// Packs the inputs without gaps into stream 0, in the order given, and returns the resulting
// stride. For usages 0, 10 and 5, each with index 0, the offsets are 0, 12 and 16 and the stride
// is 24. The declaration goes to out, and the caller then has to release it.
uint32_t CreateShaderDeclaration(ShaderProgramState&, d3d::VertexDeclaration** out, const d3d::ShaderSemantic* semantics,
                                 uint32_t count, uint32_t flag) {
  // One slot more than the limit, so the end element still fits when all kMaxVertexElements inputs
  // are used.
  d3d::VertexElement elements[d3d::kMaxVertexElements + 1];
  uint32_t offset = 0;
  const uint32_t n = std::min<uint32_t>(count, d3d::kMaxVertexElements);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t type = ConvertDeclType(semantics[i].usage, semantics[i].usage_index, flag);
    elements[i] = d3d::VertexElement{0, static_cast<uint16_t>(offset), type, 0, static_cast<uint8_t>(semantics[i].usage),
                                     static_cast<uint8_t>(semantics[i].usage_index)};
    offset += d3d::GetDeclTypeSize(type);
  }
  elements[n] = d3d::VertexElement{d3d::kEndElementStream, 0, d3d::kEndElementType, 0, 0, 0};
  d3d::Device* device = OwnedDevice();
  // Without a device the declaration is null, yet the stride is still worked out and returned.
  d3d::VertexDeclaration* declaration = device ? device->CreateVertexLayout(elements) : nullptr;
  if (out) *out = declaration;
  return offset;
}

// Finds the first constant whose start register lies in the window of count registers from first.
// The result points into the table's own list, so it is good only as long as the table is.
const d3d::ShaderConstantRange* ResolveShaderConstantLayout(const d3d::ConstantTable* table, uint32_t first,
                                                            uint32_t count) {
  if (table == nullptr) return nullptr;
  // The lower bound is tested first so that the unsigned subtraction cannot wrap. For window 68, 4
  // a constant at 70 gives 2 < 4 and matches; for window 0, 4 one at 4 gives 4 < 4 and does not.
  for (const d3d::ShaderConstantRange& c : table->constants)
    if (c.first >= first && c.first - first < count) return &c;  // every constant of ours is float vectors
  return nullptr;
}

// Fills the record of the program now bound for this kind, so BindShaderProgram must come first.
// The unnamed size parameter is not used. Nothing happens without records, code, a device, a known
// kind or a live bound program.
void CompileAndCreateShader(ShaderProgramState& state, uint32_t kind, uint32_t, const uint8_t* code) {
  d3d::Device* device = OwnedDevice();
  if (state.programRecords == nullptr || code == nullptr || device == nullptr) return;
  const bool vertex = kind == kVertexProgramKind;
  if (!vertex && kind != kPixelProgramKind) return;
  ShaderProgramRecord* r = ProgramRecord(state, vertex ? state.boundVertexProgram : state.boundPixelProgram);
  if (r == nullptr) return;
  // A nonzero programKind marks a record that has been filled before. The release sets it back to
  // 0, which is why the kind is written after it.
  if (r->programKind != 0) ReleaseRecordCode(*r);  // new code replaces the old objects
  r->programKind = kind;
  if (!vertex) {
    // A pixel program has one object; the second slot stays null because the layout switch
    // concerns vertex shaders alone.
    r->shaderObjects[0] = device->CreatePixelShader(code);
    ReadCodeBack(*r, *device);
    r->constantHandles[0] = ResolveShaderConstantLayout(r->constantTable, 0, 4);
    r->constantHandles[1] = ResolveShaderConstantLayout(r->constantTable, 16, 4);
    return;
  }
  // Two objects come from the same code because prebinding changes the object. The first is tied
  // to the declaration made below and serves vertexVariant 0; the second stays untied and serves
  // vertexVariant 1.
  r->shaderObjects[0] = device->CreateVertexShader(code);
  r->shaderObjects[1] = device->CreateVertexShader(code);
  ReadCodeBack(*r, *device);
  const uint8_t* copy = CodeOf(*r);
  d3d::ShaderSemantic semantics[d3d::kMaxVertexElements];
  uint32_t count = 0;
  // Asks for the number of inputs first, so it can be cut to the size of the array before the
  // semantics are read. If the code could not be read back, count stays 0 and the declaration
  // holds just its end element.
  if (copy) d3d::GetShaderInputSemantics(copy, nullptr, &count);
  if (count > d3d::kMaxVertexElements) {
    rex::log::Warning(kRenderLog, "shader program {}: {} inputs, the declaration takes {}", r->programId, count,
                      d3d::kMaxVertexElements);
    count = d3d::kMaxVertexElements;
  }
  if (copy && count) d3d::GetShaderInputSemantics(copy, semantics, &count);
  const uint32_t stride = CreateShaderDeclaration(state, &r->vertexDeclaration, semantics, count, 0);
  // All inputs sit in stream 0, so the other fifteen strides are zero.
  uint32_t strides[16] = {stride};
  device->PrebindVertexShader(static_cast<d3d::VertexShader*>(r->shaderObjects[0]), r->vertexDeclaration, strides,
                              nullptr);
  // The two windows match what FlushShaderConstants writes to bank 0: registers 0 to 35 from the
  // vertex shadow and 68 to 71 from the pixel shadow.
  r->constantHandles[0] = ResolveShaderConstantLayout(r->constantTable, 0, 36);
  r->constantHandles[1] = ResolveShaderConstantLayout(r->constantTable, 68, 4);
}

void EnableShaderProgramsLocked(ShaderProgramState& state, uint32_t flag) {
  if (state.programRecords == nullptr) return;
  d3d::Device* device = OwnedDevice();
  const bool on = (flag & 0xFF) != 0;
  // This runs on each call that switches on, ahead of the early return below, so the device's
  // layout is dropped even when the variant is already 0.
  if (on && device) device->BindVertexLayout(nullptr);
  const uint32_t wanted = on ? 0 : 1;
  if (wanted == state.vertexVariant) return;
  state.vertexVariant = wanted;
  // The shader object is swapped right here because SelectFixedFunctionShaders sets a shader only
  // when the program id changes, and a new variant of the same program has the same id.
  if (const ShaderProgramRecord* r = ProgramRecord(state, state.lastVertexProgram))
    if (r->shaderObjects[wanted] && device) device->SetDeviceVertexShader(static_cast<d3d::VertexShader*>(r->shaderObjects[wanted]));
}

// Stores the four floats in the shadow and marks their group; the device sees them at a later
// PrepareDrawState. Null values and unknown kinds are ignored.
void SetShaderConstantVectorLocked(ShaderProgramState& state, uint32_t kind, uint32_t reg, const float* values) {
  if (values == nullptr) return;
  const bool vertex = kind == kVertexProgramKind;
  if (!vertex && kind != kPixelProgramKind) return;
  if (reg >= (vertex ? kVertexConstantRegisters : kPixelConstantRegisters)) {
    // One flag serves both kinds, so after a first bad vertex register a bad pixel register is
    // dropped without a message.
    if (!state.registerWarning)
      rex::log::Warning(kRenderLog, "shader constant register {} of kind {} does not exist; ignored", reg, kind);
    state.registerWarning = 1;
    return;
  }
  if (vertex) {
    std::memcpy(state.vertexConstants[reg], values, sizeof(float) * 4);
    // One flag covers four registers: register 5 marks group 1, and the upload then sends
    // registers 4 to 7 together.
    state.vertexConstantDirty[reg / 4] = 1;
  } else {
    std::memcpy(state.pixelConstants[reg], values, sizeof(float) * 4);
    state.pixelConstantDirty[reg / 4] = 1;
  }
}

// --- the draw preparation --------------------------------------------------------------------------------

uint8_t QueryProgramFlag() {
  const DeferredReleaseTable& t = Globals().deferredReleases;
  // Slots are counted from 1 and 0 means none, hence the - 1 below. The upper check keeps the
  // index inside the slot array.
  if (t.currentSlot == 0 || t.currentSlot > kDeferredSlotCount) return 0;
  return (t.slots[t.currentSlot - 1].slotWord & 0x40000000u) != 0 ? 1 : 0;
}

// Registers 72 to 75 take model-view times projection, and 76 to 79 the model-view alone. With
// row-wise matrices a projection translation ends up in row 3, register 75.
void UploadTransformConstants(ShaderProgramState&) {
  RenderGlobals& g = Globals();
  MatrixStack& model_view = g.matrixStacks[0];
  MatrixStack& projection = g.matrixStacks[1];
  if (model_view.top == nullptr || projection.top == nullptr) return;
  const bool mv = model_view.changed != 0, pr = projection.changed != 0;
  if (!mv && !pr) return;
  // Cleared even when just the model-view changed, as the product below takes in the current
  // projection either way. The model-view flag is cleared in its own branch, since it also decides
  // the second write.
  projection.changed = 0;
  Matrix combined;
  base::MultiplyMatrix4Simd(combined, *model_view.top, *projection.top);
  WriteMatrix(72, combined);
  if (mv) {
    model_view.changed = 0;
    WriteMatrix(76, *model_view.top);
  }
}

void FlushShaderConstants(ShaderProgramState& state) {
  // Most draws change no vertex group: the nine flags are looked at together first.
  static_assert(sizeof state.vertexConstantDirty == 9);
  uint64_t first_eight = 0;
  // Reads eight one-byte flags as a single integer; memcpy does this without any alignment demand.
  // The ninth flag does not fit and is tested separately.
  std::memcpy(&first_eight, state.vertexConstantDirty, sizeof first_eight);
  const bool any_vertex = first_eight != 0 || state.vertexConstantDirty[8] != 0;
  for (uint32_t g = 0; any_vertex && g < 9; ++g) {
    if (!state.vertexConstantDirty[g]) continue;
    state.vertexConstantDirty[g] = 0;
    WriteRegisters(0, 4 * g, &state.vertexConstants[4 * g], 4);
  }
  // Pixel registers 4 to 7 go to bank 0 at 68 to 71, not to the pixel shadow's own numbers: pixel
  // register 6 arrives as register 70.
  if (state.pixelConstantDirty[1]) {
    state.pixelConstantDirty[1] = 0;
    WriteRegisters(0, 68, &state.pixelConstants[4], 4);
  }
}

// Sends pixel registers 0 to 3 to bank 1 under the same numbers. Together with
// FlushShaderConstants this covers pixel groups 0 and 1; group 2 is stored but not uploaded.
void UploadFurtherConstants(ShaderProgramState& state) {
  if (!state.pixelConstantDirty[0]) return;
  state.pixelConstantDirty[0] = 0;
  WriteRegisters(1, 0, &state.pixelConstants[0], 4);
}

void SelectFixedFunctionShaders(ShaderProgramState& state) {
  if (state.programRecords == nullptr) return;
  d3d::Device* device = OwnedDevice();
  const RenderStateBlock& block = Globals().stateBlock;
  const bool v = block.vertexProgramEnabled != 0;
  const bool p = block.pixelProgramEnabled != 0;
  // Counts the enabled units from unit 0 and stops at the first one that is off, so units {0, 1}
  // give pair 0 and {1, 1} give pair 2. The count is not needed when both programs come from the
  // bound ids.
  uint32_t k = 0;
  if (!(v && p))
    while (k < 2 && block.current.textureEnabled[k] != 0) ++k;  // three pairs: 0, 1 or 2 units
  const uint32_t vertex_id = v ? state.boundVertexProgram : state.fixedVertexPrograms[k];
  const uint32_t pixel_id = p ? state.boundPixelProgram : state.fixedPixelPrograms[k];
  // A capability on without a live bound program leaves the device's shader as it was.
  if (vertex_id != state.lastVertexProgram)
    if (const ShaderProgramRecord* r = ProgramRecord(state, vertex_id)) {
      state.lastVertexProgram = vertex_id;
      // The variant picks the prebound or the untied object, so a program selected after a layout
      // switch gets the right one of the two.
      if (auto* s = r->shaderObjects[state.vertexVariant & 1]; s && device)
        device->SetDeviceVertexShader(static_cast<d3d::VertexShader*>(s));
    }
  if (pixel_id != state.lastPixelProgram)
    if (const ShaderProgramRecord* r = ProgramRecord(state, pixel_id)) {
      state.lastPixelProgram = pixel_id;
      if (auto* s = r->shaderObjects[0]; s && device) device->SetDevicePixelShader(static_cast<d3d::PixelShader*>(s));
    }
}

// --- built-in shaders --------------------------------------------------------------------------------------

void InitShaderProgramState(ShaderProgramState& state) {
  // Dropping the old programs first makes the ids start at 0 again, and the shadows and ids below
  // are reset to match.
  ReleaseShaderPrograms(state);
  state.boundVertexProgram = state.boundPixelProgram = kNoProgram;
  state.lastVertexProgram = state.lastPixelProgram = kNoProgram;
  std::memset(state.vertexConstants, 0, sizeof state.vertexConstants);
  std::memset(state.pixelConstants, 0, sizeof state.pixelConstants);
  std::memset(state.vertexConstantDirty, 0, sizeof state.vertexConstantDirty);
  std::memset(state.pixelConstantDirty, 0, sizeof state.pixelConstantDirty);
  for (uint32_t k = 0; k < 3; ++k) {
    // Vertex and pixel ids alternate: the three pairs become 0 and 1, 2 and 3, 4 and 5.
    GenerateShaderProgramsLocked(state, 1, &state.fixedVertexPrograms[k]);
    GenerateShaderProgramsLocked(state, 1, &state.fixedPixelPrograms[k]);
  }
  for (uint32_t i = 0; i < 6; ++i) {
    const bool vertex = i % 2 == 0;
    const uint32_t id = vertex ? state.fixedVertexPrograms[i / 2] : state.fixedPixelPrograms[i / 2];
    // CompileAndCreateShader writes into the bound program, so each id is bound before its code is
    // made. As a side effect the last pair, 4 and 5, stays bound afterwards.
    BindShaderProgram(vertex ? kVertexProgramKind : kPixelProgramKind, id);
    const std::string& source = CurrentRenderTitleValues().fixedProgramSources[i];
    ScopedRenderLock lock;
    // An empty source leaves its id in place with no shader objects, so the later ids do not
    // shift.
    if (source.empty()) continue;
    d3d::CodeBuffer* code = CompileBuiltin(source, vertex);
    if (code == nullptr) return;  // the program ends
    CompileAndCreateShader(state, vertex ? kVertexProgramKind : kPixelProgramKind, code->GetBufferSize(),
                           code->GetBufferPointer());
    code->Release();
  }
  // The plain vertex layout, without touching the device's declaration.
  if (state.vertexVariant != 1) {
    state.vertexVariant = 1;
    if (const ShaderProgramRecord* r = ProgramRecord(state, state.lastVertexProgram))
      if (d3d::Device* device = OwnedDevice(); device && r->shaderObjects[1])
        device->SetDeviceVertexShader(static_cast<d3d::VertexShader*>(r->shaderObjects[1]));
  }
}

void CreateBuiltinShaders(BuiltinShaderPair& pair) {
  d3d::Device* device = OwnedDevice();
  if (device == nullptr) return;
  d3d::CodeBuffer* code = CompileBuiltin(CurrentRenderTitleValues().builtinShaderSources[0], true);
  if (code == nullptr) return;
  pair.vertexShader = device->CreateVertexShader(code->GetBufferPointer());
  // The buffer is needed only while the device makes the shader, so it is released before the
  // variable is used again.
  code->Release();
  code = CompileBuiltin(CurrentRenderTitleValues().builtinShaderSources[1], false);
  if (code == nullptr) return;
  pair.pixelShader = device->CreatePixelShader(code->GetBufferPointer());
  code->Release();
  // The pair's inputs: a position and one texture coordinate, packed in stream 0.
  const d3d::VertexElement elements[] = {
      {0, 0, 0x2A23B9, 0, 0, 0},
      {0, 12, 0x2C23A5, 0, 5, 0},
      {d3d::kEndElementStream, 0, d3d::kEndElementType, 0, 0, 0},
  };
  pair.declaration = device->CreateVertexLayout(elements);
}

// --- public operations -------------------------------------------------------------------------------------

void GenerateShaderPrograms(uint32_t count, uint32_t* ids) { GenerateShaderProgramsLocked(State(), count, ids); }

// Just notes the id; the device gets the shader at the next PrepareDrawState, and then only if the
// matching capability is on. An id without a record or an unknown kind leaves the binding as it
// was.
void BindShaderProgram(uint32_t kind, uint32_t id) {
  ShaderProgramState& state = State();
  if (state.programCount == 0 || ProgramRecord(state, id) == nullptr) return;
  if (kind == kVertexProgramKind) state.boundVertexProgram = id;
  else if (kind == kPixelProgramKind) state.boundPixelProgram = id;
}

void CompileShaderObject(uint32_t kind, uint32_t size, const uint8_t* code) {
  ScopedRenderLock lock;
  CompileAndCreateShader(State(), kind, size, code);
}

void EnableShaderPrograms(uint8_t flag) {
  ScopedRenderLock lock;
  EnableShaderProgramsLocked(State(), flag);
}

void SetShaderConstantVector(uint32_t kind, uint32_t reg, const float* values) {
  ScopedRenderLock lock;
  SetShaderConstantVectorLocked(State(), kind, reg, values);
}

void PrepareDrawState() {
  ScopedRenderLock lock;
  ShaderProgramState& state = State();
  // When uploads are skipped their dirty flags stay set, so the changed constants go out with the
  // next draw that does upload. The shader choice below is made in either case.
  if (QueryProgramFlag() == 0 && state.programRecords != nullptr) {
    UploadTransformConstants(state);
    FlushShaderConstants(state);
    UploadFurtherConstants(state);
  }
  SelectFixedFunctionShaders(state);
}

void BuildFixedFunctionShaders() {
  ScopedRenderLock lock;
  InitShaderProgramState(State());
}

}  // namespace title::render

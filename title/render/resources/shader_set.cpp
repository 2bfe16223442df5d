/*
 * Loads the table of shader programs from an archive into one shared state block and, for each
 * draw, binds the vertex and pixel program that the current selector words pick. LoadShaderSet
 * must run first, since until then a select only unbinds. Callers then store selector words and
 * call SelectShaderProgram, which hands over to the entry's callback or to BindShaderVariant. That
 * turns the words into two variant indices, looks up the program ids and binds those that differ
 * from the ids noted in the state block. The words are read at select time, so a word changed
 * afterwards has no effect until the next select.
 */
#include "title/render/resources/shader_set.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/d3d/shader_container.h"
#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/render/device/render_device.h"
#include "title/render/render_log.h"
#include "title/render/resources/resources_constants.h"

namespace title::render {
namespace {

constinit ShaderSetState g_set{};

// The last two variant pairs worked out (a textured and an untextured draw take turns), each
// with what it was worked out from: the program with its limits, the entry's dimensions and every
// selector word. The same inputs give the same pair.
struct WorkedOutVariant {
  // Null marks an unused slot: Matches compares with the address of a real program, so such a slot
  // cannot hit.
  const ShaderSetProgram* program = nullptr;
  // Compared by address, not by content: limits or dimensions edited in place would still match
  // the old result.
  const int32_t *vertexLimits = nullptr, *pixelLimits = nullptr, *dimensionSelectors = nullptr;
  int32_t dimensionCount = 0;
  // All selector words are kept, also those the entry does not read; a change in an unrelated word
  // merely costs a new calculation.
  int32_t selectors[kShaderSelectorCount] = {};
  int32_t vertex = 0, pixel = 0;
  bool Matches(const ShaderSetEntry& e, const ShaderSetProgram& p) const {
    return program == &p && vertexLimits == p.vertexLimits && pixelLimits == p.pixelLimits &&
           dimensionSelectors == e.dimensionSelectors && dimensionCount == e.dimensionCount &&
           std::memcmp(selectors, g_set.ShaderSelectors, sizeof selectors) == 0;
  }
};
// Forgotten whenever the set is made again: its programs may then stand at the old addresses.
constinit WorkedOutVariant g_recent_variants[2]{};

// A block of count elements from the title's new; a byte size beyond 32 bits asks for the
// largest size, which fails.
template <class T>
T* NewArray(int64_t count) {
  // Zero or negative counts give null, so callers must test the count before they use the array.
  if (count <= 0) return nullptr;
  // The product is formed in 64 bits so that it cannot wrap: 0x40000000 elements of 4 bytes would
  // come out as 0 in 32 bits.
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(T);
  const uint32_t size = bytes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                     : static_cast<uint32_t>(bytes);
  T* array = reinterpret_cast<T*>(memory::HostPointer(memory::OperatorNew(size)));
  // The storage arrives raw; this zeroes plain members, so program ids start as 0.
  std::uninitialized_value_construct_n(array, static_cast<size_t>(count));
  return array;
}

// The shader archive, read whole through the file layer once per load. Its members are taken
// from memory: a member the archive lacks must not count as a failed read of the disc, which
// would end every later read of the run.
class ShaderArchive {
 public:
  explicit ShaderArchive(const char* name) : name_(name) {
    files::InitFileRequest(&request_);
    files::OpenFileByName(&request_, name, 7);
    files::LoadFileNow(&request_);
    const uint8_t* data = files::GetFileData(&request_);
    const uint32_t size = files::GetFileSize(&request_);
    // A failure is only logged here. The caller gets no signal and still asks for every member.
    if (data == nullptr || size == 0) {
      rex::log::Error(kRenderLog, "the shader archive {} could not be read", name);
    } else if (auto parsed = files::ParseArchiveImage(&directory_, rex::ByteView(data, size)); !parsed) {
      rex::log::Error(kRenderLog, "the shader archive {} is damaged: {}", name, parsed.error().message);
      files::ClearFileList(&directory_);
    }
  }
  ~ShaderArchive() {
    // The directory is given up before the file whose bytes it was parsed from.
    files::ClearFileList(&directory_);
    files::CloseFile(&request_, 1);
    files::DestroyFileRequest(&request_);
  }
  // The destructor closes the request, so a copy would close it a second time.
  ShaderArchive(const ShaderArchive&) = delete;
  ShaderArchive& operator=(const ShaderArchive&) = delete;

  // Makes the member the code of the program (1); a member that is missing, cannot be extracted
  // or is no shader container is logged by name and the program stays without code (0).
  uint32_t Load(const char* member, uint32_t kind, uint32_t program) {
    const int32_t index = files::FindArchiveEntry(&directory_, member);
    if (index < 0) {
      rex::log::Error(kRenderLog, "shader file {} of {} could not be read; its program stays without code", member,
                      name_);
      return 0;
    }
    // Declared outside the branch because code may point into it until the compile call below has
    // returned.
    std::vector<uint8_t> inflated;
    const uint8_t* code = nullptr;
    uint32_t size = 0;
    // An unpacked size of 0 marks a member that is stored as it is; its bytes are used in place
    // without a buffer.
    if (files::GetArchiveEntryUnpackedSize(&directory_, index) == 0) {
      code = files::GetArchiveEntryData(&directory_, index);
      size = files::GetArchiveEntrySize(&directory_, index);
    } else {
      inflated.resize(files::GetArchiveEntryDeliveredSize(&directory_, index));
      // When extraction fails, code stays null and the check below logs the member.
      if (files::ExtractArchiveEntry(&directory_, inflated.data(), index)) {
        code = inflated.data();
        size = static_cast<uint32_t>(inflated.size());
      }
    }
    if (code == nullptr || size == 0) {
      rex::log::Error(kRenderLog, "shader file {} of {} could not be read; its program stays without code", member,
                      name_);
    } else if (auto parsed = platform::d3d::ParseShaderContainer({code, size}); !parsed) {
      rex::log::Error(kRenderLog, "shader file {} of {} is not a shader ({}); its program stays without code", member,
                      name_, parsed.error().message);
    } else {
      // The bind has to come first: the compile call names only the kind, not the program.
      BindShaderProgram(kind, program);
      CompileShaderObject(kind, size, code);
      return 1;
    }
    return 0;
  }

 private:
  const char* name_;
  files::FileRequest request_;
  files::ArchiveDirectory directory_;
};

// Negative selectors become 0 and large ones the limit: 7 with limit 1 gives 1. A limit of 0
// always gives 0, which is how a program ignores a dimension.
int32_t ClampSelector(int32_t selector, int32_t limit) { return std::min(std::max(selector, 0), limit); }

}  // namespace

ShaderSetState& ShaderSet() { return g_set; }

// The word must be below kShaderSelectorCount. The value may be anything, as it is clamped per
// program when a variant is worked out.
void SetVariantWord(uint32_t word, int32_t value) { g_set.ShaderSelectors[word] = value; }

void InitShaderSetState() {
  std::fill(std::begin(g_set.ShaderSelectors), std::end(g_set.ShaderSelectors), 0);
  g_set.currentVertexProgram = 0;
  g_set.currentPixelProgram = 0;
  g_set.currentEntry = kNoShaderEntry;
  // Lets the next LoadShaderSet build the entries again; while the flag is set, that call returns
  // at once.
  g_set.loaded = 0;
  std::fill(std::begin(g_recent_variants), std::end(g_recent_variants), WorkedOutVariant{});
}

void LoadShaderSet() {
  if (g_set.loaded) return;
  std::fill(std::begin(g_recent_variants), std::end(g_recent_variants), WorkedOutVariant{});
  const ShaderSetSource& source = CurrentShaderSetSource();
  ShaderArchive archive(source.archiveName);
  uint32_t made = 0, wanted = 0;
  for (size_t e = 0; e < source.entries.size(); ++e) {
    const ShaderEntrySource& row = source.entries[e];
    // Slot 0 stands for no entry, so row 0 goes to slot 1. Selection goes by slot and not by id,
    // so the rows must be in id order, starting at 1, for the two to agree.
    ShaderSetEntry& entry = g_set.entries[e + 1];
    entry.id = row.id;
    entry.programCount = row.programCount;
    entry.dimensionCount = row.dimensionCount;
    entry.dimensionSelectors = row.dimensionSelectors;
    entry.programs = NewArray<ShaderSetProgram>(row.programCount);
    for (int32_t p = 0; p < row.programCount; ++p) {
      const ShaderProgramSource& from = row.programs[p];
      ShaderSetProgram& program = entry.programs[p];
      program.key = from.key;
      program.vertexLimits = from.vertexLimits;
      program.pixelLimits = from.pixelLimits;
      program.vertexVariantCount = from.vertexVariantCount;
      program.pixelVariantCount = from.pixelVariantCount;
      program.vertexProgramIds = NewArray<uint32_t>(from.vertexVariantCount);
      program.pixelProgramIds = NewArray<uint32_t>(from.pixelVariantCount);
      if (from.vertexVariantCount > 0) {
        // Every variant gets an id before its file is tried, so a missing file leaves the
        // positions of the other variants unchanged.
        GenerateShaderPrograms(static_cast<uint32_t>(from.vertexVariantCount), program.vertexProgramIds);
      }
      if (from.pixelVariantCount > 0) {
        GenerateShaderPrograms(static_cast<uint32_t>(from.pixelVariantCount), program.pixelProgramIds);
      }
      // The tables in resources_constants.h add up to 3 + 2 + 26 + 2 = 33. A file listed several
      // times counts, and is loaded, once per position.
      wanted += static_cast<uint32_t>(std::max(0, from.vertexVariantCount) + std::max(0, from.pixelVariantCount));
      for (int32_t j = 0; j < from.vertexVariantCount; ++j) {
        made += archive.Load(from.vertexFiles[j], kVertexProgramKind, program.vertexProgramIds[j]);
      }
      for (int32_t j = 0; j < from.pixelVariantCount; ++j) {
        made += archive.Load(from.pixelFiles[j], kPixelProgramKind, program.pixelProgramIds[j]);
      }
    }
    entry.selectCallback = nullptr;
    // The first row with the entry's id wins. The end is marked by an id, not by a null function,
    // so an entry with that id could not have a callback.
    for (const ShaderEntryCallback* c = source.callbacks; c != nullptr && c->entryId != kShaderCallbackListEnd; ++c) {
      if (c->entryId == entry.id) {
        entry.selectCallback = c->select;
        break;
      }
    }
  }
  // Set even if members failed to load, so a bad archive is not read again on every call.
  g_set.loaded = 1;
  rex::log::Info(kRenderLog, "shader set loaded from {}: {} of {} programs made", source.archiveName, made, wanted);
}

// Returns 0 after a bind or an unbind and -1 when no program or variant fits; with a callback, the
// result is whatever the callback returns.
int32_t SelectShaderProgram(int32_t index) {
  // Index 0, and any index that names no entry, unbinds.
  if (!g_set.loaded || index <= 0 || index >= static_cast<int32_t>(kShaderEntryCount)) {
    UnbindShaderPrograms();
    return 0;
  }
  // Recorded before the outcome is known, so it names this entry even when the call returns -1.
  g_set.currentEntry = index;
  ShaderSetEntry& entry = g_set.entries[index];
  if (entry.selectCallback != nullptr) return entry.selectCallback(&entry);
  if (entry.programCount <= 0) return -1;
  // Without a callback only the first program is reachable, through its key.
  return BindShaderVariant(&entry, entry.programs[0].key);
}

// Each index is a number whose digits are the clamped selectors, the first dimension lowest, each
// place being the product of the earlier (limit + 1). For entry 3 with words 4 to 8 holding 1, 0,
// 1, 2, 1, the pixel places are 1, 2, 4, 8, 24 and the index is 1 + 0 + 4 + 16 + 0 = 21, the
// front1 fixed_lines file. The vertex limits are 0 except the last, so its index is 1.
void ComputeShaderVariant(const ShaderSetEntry& entry, const ShaderSetProgram& program, int32_t* vertex_index,
                          int32_t* pixel_index) {
  // Wrapping unsigned arithmetic: the result of the title's signed steps wherever they fit.
  uint32_t vertex = 0, pixel = 0, vertex_place = 1, pixel_place = 1;
  // With no dimensions the loop is skipped, so null limits are never read and both indices are 0.
  for (int32_t d = 0; d < entry.dimensionCount; ++d) {
    const int32_t word = entry.dimensionSelectors[d];
    // A dimension that names no selector word counts as 0.
    const int32_t s = word >= 0 && word < static_cast<int32_t>(kShaderSelectorCount) ? g_set.ShaderSelectors[word] : 0;
    const int32_t vl = program.vertexLimits[d], pl = program.pixelLimits[d];
    vertex += static_cast<uint32_t>(ClampSelector(s, vl)) * vertex_place;
    vertex_place *= static_cast<uint32_t>(vl) + 1;
    pixel += static_cast<uint32_t>(ClampSelector(s, pl)) * pixel_place;
    pixel_place *= static_cast<uint32_t>(pl) + 1;
  }
  *vertex_index = static_cast<int32_t>(vertex);
  *pixel_index = static_cast<int32_t>(pixel);
}

// Returns -1 for an unknown key or an index outside the variant lists, both before anything is
// bound, so the previous pair stays in place.
int32_t BindShaderVariant(ShaderSetEntry* entry, uint32_t key) {
  ShaderSetProgram* program = nullptr;
  for (int32_t p = 0; p < entry->programCount; ++p) {
    if (entry->programs[p].key == key) {
      program = &entry->programs[p];
      break;
    }
  }
  if (program == nullptr) return -1;
  int32_t v_index = 0, p_index = 0;
  WorkedOutVariant* recent = g_recent_variants;
  if (const WorkedOutVariant* hit = recent[0].Matches(*entry, *program)   ? &recent[0]
                                    : recent[1].Matches(*entry, *program) ? &recent[1]
                                                                          : nullptr) {
    v_index = hit->vertex;
    p_index = hit->pixel;
  } else {
    ComputeShaderVariant(*entry, *program, &v_index, &p_index);
    // The newer result moves down before slot 0 is overwritten. A hit does not reorder the slots,
    // so the result worked out first is the one dropped.
    recent[1] = recent[0];
    recent[0] = {program, program->vertexLimits, program->pixelLimits, entry->dimensionSelectors,
                 entry->dimensionCount, {}, v_index, p_index};
    // The initialiser above leaves the words zero; without this copy the slot would match only
    // when all selectors are 0.
    std::copy(std::begin(g_set.ShaderSelectors), std::end(g_set.ShaderSelectors), recent[0].selectors);
  }
  // The limits and the list lengths are separate table values: pixel limits 0, 0, 1 yield indices
  // 0 and 1 and so need two pixel files.
  if (v_index < 0 || v_index >= program->vertexVariantCount || p_index < 0 || p_index >= program->pixelVariantCount) {
    return -1;
  }
  const uint32_t v = program->vertexProgramIds[v_index];
  const uint32_t p = program->pixelProgramIds[p_index];
  // Skipping the bind relies on the noted id being the program that is really bound.
  if (v != g_set.currentVertexProgram) {
    BindShaderProgram(kVertexProgramKind, v);
    g_set.currentVertexProgram = v;
  }
  if (p != g_set.currentPixelProgram) {
    BindShaderProgram(kPixelProgramKind, p);
    g_set.currentPixelProgram = p;
  }
  // Both capabilities on; one already on stays as it is (the switch only stores the flag).
  const RenderStateBlock& block = Globals().stateBlock;
  // Read from the state block because an unchanged pair of ids does not tell whether the
  // capability is still on.
  if (block.vertexProgramEnabled == 0) EnableCapability(kVertexProgramKind);
  if (block.pixelProgramEnabled == 0) EnableCapability(kPixelProgramKind);
  return 0;
}

// Switches off only the kinds that have a noted program. Zeroing the ids makes the next select
// bind again, even for the same pair.
void UnbindShaderPrograms() {
  if (g_set.currentVertexProgram != 0) DisableCapability(kVertexProgramKind);
  if (g_set.currentPixelProgram != 0) DisableCapability(kPixelProgramKind);
  g_set.currentVertexProgram = 0;
  g_set.currentPixelProgram = 0;
  g_set.currentEntry = kNoShaderEntry;
}

// Leaves the bound programs alone; the zeroed words count from the next select on.
void ResetShaderSelectors() { std::fill(std::begin(g_set.ShaderSelectors), std::end(g_set.ShaderSelectors), 0); }

}  // namespace title::render

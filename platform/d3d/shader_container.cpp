/*
 * Turns container bytes into a ShaderInfo and back, and pulls the input locations out of a SPIR-V
 * module. Parsing moves one cursor through the fields in their stored order, makes sure the bytes
 * of a group exist before reading it, and returns at the first broken rule with a text naming it.
 * Writing emits the same order and then parses its own output, so a rule added to the parser binds
 * the writer too. The size reader looks at the header alone, for callers that hold a pointer
 * without a length. No state is kept between calls.
 */
#include "platform/d3d/shader_container.h"

#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "rex/base/byte_order.h"

namespace platform::d3d {
namespace {

using rex::ErrorKind;
using rex::MakeError;

// A reader over the container that remembers the first error.
class Reader {
 public:
  explicit Reader(rex::ByteView view) : view_(view) {}
  // Leaves the position where it is. The getters below advance without a check of their own, so
  // the parser puts a Need in front of each group of reads, covering all its bytes.
  bool Need(size_t n, const char* what) {
    if (!view_.Has(pos_, n)) {
      error_ = fmt::format("shader container truncated: {} needs {} bytes at offset {} of {}",
                           what, n, pos_, view_.size());
      return false;
    }
    return true;
  }
  uint8_t U8() { return view_.U8(pos_++); }
  uint16_t U16() { uint16_t v = view_.Le16(pos_); pos_ += 2; return v; }
  uint32_t U32() { uint32_t v = view_.Le32(pos_); pos_ += 4; return v; }
  size_t pos() const { return pos_; }
  void Skip(size_t n) { pos_ += n; }
  // Points into the caller's bytes, so whatever must outlive them has to be copied, as the name
  // is.
  const uint8_t* here() const { return view_.data() + pos_; }
  const std::string& error() const { return error_; }

 private:
  rex::ByteView view_;
  size_t pos_ = 0;
  std::string error_;
};

rex::unexpected<rex::Error> Bad(std::string text) {
  return MakeError(ErrorKind::kInvalidArgument, std::move(text));
}

}  // namespace

// Reads all 12 header bytes once the pointer is not null, so the caller must have that many.
// Version and kind are not looked at: a nonzero result means only that the magic fits and the
// claimed size lies in 12..kShaderMaxSize.
uint32_t ShaderContainerSize(const uint8_t* header12) {
  if (!header12) return 0;
  if (rex::LoadLe32(header12) != kShaderMagic) return 0;
  uint32_t size = rex::LoadLe32(header12 + 8);
  if (size < 12 || size > kShaderMaxSize) return 0;
  return size;
}

rex::Result<ShaderInfo> ParseShaderContainer(std::span<const uint8_t> bytes) {
  Reader r{rex::ByteView(bytes)};
  if (!r.Need(12, "header")) return Bad(r.error());
  uint32_t magic = r.U32();
  if (magic != kShaderMagic)
    return Bad(fmt::format("not a shader container: magic 0x{:08X}", magic));
  uint16_t version = r.U16();
  if (version != kShaderVersion)
    return Bad(fmt::format("shader container version {} is not {}", version, kShaderVersion));
  uint16_t kind = r.U16();
  if (kind > 1) return Bad(fmt::format("shader container kind {} is neither vertex nor pixel", kind));
  uint32_t total = r.U32();
  // Exact equality catches both a cut container and a longer one. Later checks can then measure
  // against the span alone.
  if (total != bytes.size())
    return Bad(fmt::format("shader container claims {} bytes but holds {}", total, bytes.size()));

  ShaderInfo info;
  info.kind = static_cast<ShaderKind>(kind);
  if (!r.Need(2, "name length")) return Bad(r.error());
  uint16_t name_len = r.U16();
  if (name_len == 0 || name_len > kShaderMaxName)
    return Bad(fmt::format("shader name length {} outside 1..{}", name_len, kShaderMaxName));
  if (!r.Need(name_len, "name")) return Bad(r.error());
  info.name.assign(reinterpret_cast<const char*>(r.here()), name_len);
  r.Skip(name_len);
  // Turns away NUL, control characters and the bytes from 0x7F up, so the name can go into
  // messages and C strings as it is.
  for (char c : info.name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
      return Bad("shader name holds a character that is not printable ASCII");

  if (!r.Need(2, "input count")) return Bad(r.error());
  uint16_t inputs = r.U16();
  if (inputs > kShaderMaxInputs)
    return Bad(fmt::format("shader input count {} above {}", inputs, kShaderMaxInputs));
  // The count is bounded before it is multiplied: at the limit of 16 inputs this asks for 64
  // bytes. One check here covers all reads of the loop.
  if (!r.Need(size_t{inputs} * 4, "inputs")) return Bad(r.error());
  std::set<uint8_t> locations;
  for (uint16_t i = 0; i < inputs; ++i) {
    ShaderInput in;
    in.usage = r.U8();
    in.usage_index = r.U8();
    in.location = r.U8();
    // The reserved byte is read only to keep the cursor in step. Its value is not kept, and the
    // writer puts 0 there.
    r.U8();
    if (in.location >= kShaderMaxInputs)
      return Bad(fmt::format("shader input {} has location {} above 15", i, in.location));
    // insert reports false in second when the location is already in the set, which is how a
    // duplicate shows.
    if (!locations.insert(in.location).second)
      return Bad(fmt::format("shader input location {} given twice", in.location));
    info.inputs.push_back(in);
  }
  if (info.kind == ShaderKind::kPixel && !info.inputs.empty())
    return Bad("a pixel shader container lists vertex inputs");

  if (!r.Need(2, "constant count")) return Bad(r.error());
  uint16_t constants = r.U16();
  if (constants > kShaderMaxConstants)
    return Bad(fmt::format("shader constant count {} above {}", constants, kShaderMaxConstants));
  if (!r.Need(size_t{constants} * 6, "constants")) return Bad(r.error());
  for (uint16_t i = 0; i < constants; ++i) {
    ShaderConstantRange c;
    c.register_set = r.U8();
    r.U8();
    c.first = r.U16();
    c.count = r.U16();
    if (c.register_set > 1)
      return Bad(fmt::format("shader constant range {} names register set {}", i, c.register_set));
    // The end of the range is exclusive: first 252 with count 4 gives 256 and passes, first 254
    // with count 4 gives 258 and fails.
    if (c.count == 0 || uint32_t{c.first} + c.count > kRegistersPerBank)
      return Bad(fmt::format("shader constant range {} ({}, {}) leaves the 256 registers", i,
                             c.first, c.count));
    info.constants.push_back(c);
  }

  if (!r.Need(2, "sampler count")) return Bad(r.error());
  uint16_t samplers = r.U16();
  if (samplers > kShaderMaxSamplers)
    return Bad(fmt::format("shader sampler count {} above {}", samplers, kShaderMaxSamplers));
  if (!r.Need(size_t{samplers} * 2, "samplers")) return Bad(r.error());
  std::set<uint8_t> units;
  for (uint16_t i = 0; i < samplers; ++i) {
    ShaderSampler s;
    s.unit = r.U8();
    s.dimension = r.U8();
    if (s.unit > 15 || s.dimension > 2)
      return Bad(fmt::format("shader sampler {} (unit {}, dimension {}) out of range", i, s.unit,
                             s.dimension));
    if (!units.insert(s.unit).second)
      return Bad(fmt::format("shader sampler unit {} given twice", s.unit));
    info.samplers.push_back(s);
  }

  if (!r.Need(4, "SPIR-V size")) return Bad(r.error());
  uint32_t spirv_size = r.U32();
  // Twenty bytes are the five header words of a SPIR-V module. The minimum also guarantees that
  // spirv[0] exists for the magic check below.
  if (spirv_size < 20 || spirv_size % 4 != 0)
    return Bad(fmt::format("SPIR-V size {} is not a whole module", spirv_size));
  if (!r.Need(spirv_size, "SPIR-V")) return Bad(r.error());
  info.spirv.resize(spirv_size / 4);
  for (auto& w : info.spirv) w = r.U32();
  if (info.spirv[0] != 0x07230203)
    return Bad(fmt::format("SPIR-V magic 0x{:08X} is wrong", info.spirv[0]));
  // The claimed total matched the span, but the fields may add up to less. This keeps unread bytes
  // from hiding behind the last word.
  if (r.pos() != bytes.size())
    return Bad(fmt::format("{} bytes follow the SPIR-V", bytes.size() - r.pos()));
  return info;
}

// Checks the list lengths up front because they are narrowed to 16 bits when written: 65537 inputs
// would otherwise be stored as 1. Finer rules, such as duplicate locations or register bounds, are
// left to the parse at the end.
rex::Result<std::vector<uint8_t>> WriteShaderContainer(const ShaderInfo& info) {
  if (info.name.empty() || info.name.size() > kShaderMaxName)
    return Bad(fmt::format("shader name '{}' not 1..{} characters", info.name, kShaderMaxName));
  if (info.inputs.size() > kShaderMaxInputs || info.constants.size() > kShaderMaxConstants ||
      info.samplers.size() > kShaderMaxSamplers)
    return Bad("shader lists too many inputs, constants or samplers");
  if (info.spirv.size() < 5) return Bad("SPIR-V module too short");
  std::vector<uint8_t> out;
  auto u8 = [&](uint8_t v) { out.push_back(v); };
  // Low byte first, whatever the host's byte order: 0x0102 goes out as 02 01. u32 builds on this
  // with the low half first.
  auto u16 = [&](uint16_t v) { u8(v & 0xFF); u8(v >> 8); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  u32(kShaderMagic);
  u16(kShaderVersion);
  u16(static_cast<uint16_t>(info.kind));
  u32(0);  // total, patched below
  u16(static_cast<uint16_t>(info.name.size()));
  out.insert(out.end(), info.name.begin(), info.name.end());
  u16(static_cast<uint16_t>(info.inputs.size()));
  for (auto& in : info.inputs) { u8(in.usage); u8(in.usage_index); u8(in.location); u8(0); }
  u16(static_cast<uint16_t>(info.constants.size()));
  for (auto& c : info.constants) { u8(c.register_set); u8(0); u16(c.first); u16(c.count); }
  u16(static_cast<uint16_t>(info.samplers.size()));
  for (auto& s : info.samplers) { u8(s.unit); u8(s.dimension); }
  u32(static_cast<uint32_t>(info.spirv.size() * 4));
  for (uint32_t w : info.spirv) u32(w);
  // Done after the last append, when the size is final and the buffer no longer moves.
  rex::StoreLe32(out.data() + 8, static_cast<uint32_t>(out.size()));
  // What we write must read back: the same checks guard both directions.
  auto check = ParseShaderContainer(out);
  if (!check) return rex::unexpected<rex::Error>(check.error());
  return out;
}

// Collects decorations and input variables by id in one pass and joins them afterwards, so their
// order in the module does not matter. The result is sorted by location, and a location used by
// two variables appears twice.
rex::Result<std::vector<uint32_t>> SpirvInputLocations(std::span<const uint32_t> words) {
  constexpr uint32_t kOpDecorate = 71, kOpVariable = 59;
  constexpr uint32_t kDecorationLocation = 30, kDecorationBuiltIn = 11;
  constexpr uint32_t kStorageInput = 1;
  if (words.size() < 5 || words[0] != 0x07230203) return Bad("not a SPIR-V module");
  std::map<uint32_t, uint32_t> location;
  std::set<uint32_t> builtin, inputs;
  // Instructions start after the five header words.
  size_t i = 5;
  while (i < words.size()) {
    // The first word of an instruction holds its length in words, itself included, above its
    // opcode: 0x00040047 is four words of opcode 71, a decoration.
    uint32_t count = words[i] >> 16, op = words[i] & 0xFFFF;
    // A zero length would keep the loop on the same word for ever. The second test makes the
    // operand reads below stay inside the module, as each of them is also guarded by count.
    if (count == 0 || i + count > words.size()) return Bad("SPIR-V instruction runs past the end");
    if (op == kOpDecorate && count >= 3) {
      if (words[i + 2] == kDecorationLocation && count >= 4) location[words[i + 1]] = words[i + 3];
      if (words[i + 2] == kDecorationBuiltIn) builtin.insert(words[i + 1]);
    } else if (op == kOpVariable && count >= 4 && words[i + 3] == kStorageInput) {
      // The operands of a variable are its type, its result id and its storage class, so the id
      // that decorations refer to is the second one.
      inputs.insert(words[i + 2]);
    }
    i += count;
  }
  std::vector<uint32_t> out;
  for (uint32_t id : inputs) {
    // Must come before the lookup: built-in inputs carry no location and would be reported as an
    // error.
    if (builtin.count(id)) continue;
    auto it = location.find(id);
    if (it == location.end()) return Bad(fmt::format("SPIR-V input %{} has no location", id));
    out.push_back(it->second);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace platform::d3d

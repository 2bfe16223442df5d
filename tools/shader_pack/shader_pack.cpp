// Builds our compiled-shader containers at build time.
//
//   zqr_shader_pack pack <code.spv> <declaration> <out.zqsh>
//       Reads glslang's SPIR-V and the short declaration beside the GLSL file, checks the
//       declared vertex inputs against the SPIR-V's inputs and writes the container.
//   zqr_shader_pack embed <out.cpp> <container>...
//       Writes the table of embedded containers (BuiltinShaderContainers).
//   zqr_shader_pack archive <out.farc> <container>...
//       Writes one "FArc" archive (stored members, each named <shader name>.zqsh) that the
//       title's file layer reads: "FArc", the directory size (counted from byte 8), a header
//       word 0, then per member its name, a NUL, its offset and size; big-endian words.
//
// Declaration lines (# starts a comment):
//   name <text>                         the name CompileShaderSource finds it by
//   kind vertex|pixel
//   input <usage> <usage index> <location>
//   constants <register set> <first> <count>
//   sampler <unit> 2d|cube|line
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/d3d/shader_container.h"

namespace {

using platform::d3d::ShaderInfo;
using platform::d3d::ShaderKind;

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "zqr_shader_pack: %s\n", text.c_str());
  return 1;
}

bool ParseDeclaration(const std::string& path, ShaderInfo& info, std::string& error) {
  std::ifstream f(path);
  if (!f) { error = fmt::format("cannot read {}", path); return false; }
  std::string line;
  int number = 0;
  bool have_kind = false;
  while (std::getline(f, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string key;
    if (!(in >> key)) continue;
    auto bad = [&](const char* what) {
      error = fmt::format("{}:{}: {}", path, number, what);
      return false;
    };
    if (key == "name") {
      if (!(in >> info.name)) return bad("name needs a text");
    } else if (key == "kind") {
      std::string k;
      in >> k;
      if (k == "vertex") info.kind = ShaderKind::kVertex;
      else if (k == "pixel") info.kind = ShaderKind::kPixel;
      else return bad("kind is vertex or pixel");
      have_kind = true;
    } else if (key == "input") {
      unsigned u, i, l;
      if (!(in >> u >> i >> l) || u > 255 || i > 255 || l > 15) return bad("input <usage> <index> <location 0..15>");
      info.inputs.push_back({static_cast<uint8_t>(u), static_cast<uint8_t>(i), static_cast<uint8_t>(l)});
    } else if (key == "constants") {
      unsigned s, first, count;
      if (!(in >> s >> first >> count) || s > 1 || count == 0 || first + count > 256)
        return bad("constants <set 0|1> <first> <count> within 256 registers");
      info.constants.push_back({static_cast<uint8_t>(s), static_cast<uint16_t>(first), static_cast<uint16_t>(count)});
    } else if (key == "sampler") {
      unsigned unit;
      std::string dim;
      if (!(in >> unit >> dim) || unit > 15) return bad("sampler <unit 0..15> 2d|cube|line");
      uint8_t d = dim == "2d" ? 0 : dim == "cube" ? 1 : dim == "line" ? 2 : 255;
      if (d == 255) return bad("sampler dimension is 2d, cube or line");
      info.samplers.push_back({static_cast<uint8_t>(unit), d});
    } else {
      return bad("unknown key");
    }
  }
  if (info.name.empty() || !have_kind) {
    error = fmt::format("{}: a declaration needs a name and a kind", path);
    return false;
  }
  return true;
}

int Pack(const std::string& spv_path, const std::string& decl_path, const std::string& out_path) {
  std::vector<uint8_t> spv;
  if (!ReadFile(spv_path, spv)) return Fail(fmt::format("cannot read {}", spv_path));
  if (spv.size() % 4 != 0 || spv.size() < 20) return Fail(fmt::format("{} is not SPIR-V", spv_path));
  ShaderInfo info;
  std::string error;
  if (!ParseDeclaration(decl_path, info, error)) return Fail(error);
  info.spirv.resize(spv.size() / 4);
  for (size_t i = 0; i < info.spirv.size(); ++i)
    info.spirv[i] = uint32_t{spv[4 * i]} | uint32_t{spv[4 * i + 1]} << 8 |
                    uint32_t{spv[4 * i + 2]} << 16 | uint32_t{spv[4 * i + 3]} << 24;
  if (info.kind == ShaderKind::kVertex) {
    auto locations = platform::d3d::SpirvInputLocations(info.spirv);
    if (!locations) return Fail(fmt::format("{}: {}", spv_path, locations.error().message));
    std::set<uint32_t> declared, compiled(locations->begin(), locations->end());
    for (auto& in : info.inputs) declared.insert(in.location);
    if (declared != compiled) {
      std::string d, c;
      for (auto l : declared) d += fmt::format(" {}", l);
      for (auto l : compiled) c += fmt::format(" {}", l);
      return Fail(fmt::format("{} declares input locations{} but the code reads{}", decl_path, d, c));
    }
  } else if (!info.inputs.empty()) {
    return Fail(fmt::format("{}: a pixel shader declares no vertex inputs", decl_path));
  }
  auto bytes = platform::d3d::WriteShaderContainer(info);
  if (!bytes) return Fail(fmt::format("{}: {}", decl_path, bytes.error().message));
  std::ofstream out(out_path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  if (!out) return Fail(fmt::format("cannot write {}", out_path));
  return 0;
}

int Embed(const std::string& out_path, const std::vector<std::string>& inputs) {
  std::string text =
      "// Written by zqr_shader_pack at build time; do not edit.\n"
      "#include \"platform/d3d/builtin_shaders.h\"\n\n"
      "namespace platform::d3d {\nnamespace {\n";
  std::vector<std::string> names;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(inputs[i], bytes)) return Fail(fmt::format("cannot read {}", inputs[i]));
    auto info = platform::d3d::ParseShaderContainer(bytes);
    if (!info) return Fail(fmt::format("{}: {}", inputs[i], info.error().message));
    for (auto& n : names)
      if (n == info->name) return Fail(fmt::format("shader name {} given twice", n));
    names.push_back(info->name);
    text += fmt::format("alignas(4) const uint8_t kShader{}[] = {{", i);
    for (size_t b = 0; b < bytes.size(); ++b) text += fmt::format("{}{}", b == 0 ? "\n" : b % 24 ? "," : ",\n", bytes[b]);
    text += "};\n";
  }
  text += "const EmbeddedShader kShaders[] = {\n";
  for (size_t i = 0; i < inputs.size(); ++i)
    text += fmt::format("    {{\"{}\", std::span<const uint8_t>(kShader{}, sizeof(kShader{}))}},\n", names[i], i, i);
  if (inputs.empty()) text += "    {\"\", {}},\n";
  text += "};\n}  // namespace\n\n";
  text += fmt::format("std::span<const EmbeddedShader> BuiltinShaderContainers() {{ return std::span(kShaders, {}); }}\n\n",
                      inputs.size());
  text += "}  // namespace platform::d3d\n";
  std::ofstream out(out_path);
  out << text;
  if (!out) return Fail(fmt::format("cannot write {}", out_path));
  return 0;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

int Archive(const std::string& out_path, const std::vector<std::string>& inputs) {
  struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Member> members;
  uint64_t directory = 4;  // the header word
  for (const std::string& path : inputs) {
    Member m;
    if (!ReadFile(path, m.bytes)) return Fail(fmt::format("cannot read {}", path));
    auto info = platform::d3d::ParseShaderContainer(m.bytes);
    if (!info) return Fail(fmt::format("{}: {}", path, info.error().message));
    m.name = info->name + ".zqsh";
    if (m.name.size() > 127) return Fail(fmt::format("member name {} is too long", m.name));
    for (const Member& other : members)
      if (other.name == m.name) return Fail(fmt::format("member {} given twice", m.name));
    directory += m.name.size() + 1 + 8;
    members.push_back(std::move(m));
  }
  uint64_t offset = 8 + directory;
  uint64_t total = offset;
  for (const Member& m : members) total += m.bytes.size();
  if (total > 0xFFFFFFFFu) return Fail("the archive would exceed 4 GiB");
  std::vector<uint8_t> out = {'F', 'A', 'r', 'c'};
  PutBe32(out, static_cast<uint32_t>(directory));
  PutBe32(out, 0);
  for (const Member& m : members) {
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.push_back(0);
    PutBe32(out, static_cast<uint32_t>(offset));
    PutBe32(out, static_cast<uint32_t>(m.bytes.size()));
    offset += m.bytes.size();
  }
  for (const Member& m : members) out.insert(out.end(), m.bytes.begin(), m.bytes.end());
  std::ofstream f(out_path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!f) return Fail(fmt::format("cannot write {}", out_path));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "pack") return Pack(args[1], args[2], args[3]);
  if (args.size() >= 2 && args[0] == "embed")
    return Embed(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() >= 2 && args[0] == "archive")
    return Archive(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  return Fail(
      "usage: zqr_shader_pack pack <code.spv> <declaration> <out> | embed <out.cpp> <container>... | "
      "archive <out.farc> <container>...");
}

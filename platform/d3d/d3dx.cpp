// The shader compiler's side of the platform: our built-in shaders are found by name, their
// constant tables and input semantics read from the container.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/d3d/builtin_shaders.h"
#include "platform/d3d/device.h"
#include "rex/base/log.h"

namespace platform::d3d {
namespace {

// Serves embedded shaders by name, so nothing is compiled at run time. CompileShaderSource finds
// the container through FindBuiltinShader, parses it and hands out new objects built from it.
// CreateConstantTableObject and GetShaderInputSemantics start from container bytes the caller
// already holds and go through ParseCode. The atomic flag is the only mutable state here and plays
// no part in those paths.
std::atomic<uint32_t> g_compiler_flag{0};

// Callers pass a bare pointer, so the length comes from the container itself; size 0 is rejected
// before a span is built over the bytes.
rex::Result<ShaderInfo> ParseCode(const uint8_t* code) {
  uint32_t size = ShaderContainerSize(code);
  if (size == 0) return rex::MakeError(rex::ErrorKind::kInvalidArgument, "not our compiled shader code");
  return ParseShaderContainer(std::span<const uint8_t>(code, size));
}

// The added zero lets the text be read as a C string, so "abc" gives a buffer of 4 bytes.
CodeBuffer* TextBuffer(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return new CodeBuffer(std::move(bytes));
}

}  // namespace

const EmbeddedShader* FindBuiltinShader(std::string_view name) {
  for (const EmbeddedShader& s : BuiltinShaderContainers())
    if (s.name == name) return &s;
  return nullptr;
}

int32_t CompileShaderSource(const char* source, uint32_t source_length, const void*, const void*,
                            const char*, const char* profile, uint32_t, CodeBuffer** code,
                            CodeBuffer** errors, ConstantTable** constant_table) {
  // Cleared before any check, so a failed call leaves code and constant table null and only the
  // error buffer set.
  if (code) *code = nullptr;
  if (errors) *errors = nullptr;
  if (constant_table) *constant_table = nullptr;
  auto fail = [&](const std::string& text) {
    rex::log::Error(rex::log::kGpu, "CompileShaderSource: {}", text);
    if (errors) *errors = TextBuffer(text);
    return kFail;
  };
  if (!source) return fail("no source given");
  // Reading stops at a zero byte or at source_length, whichever comes first, so the source need
  // not be terminated.
  std::string name(source, strnlen(source, source_length));
  // Only trailing characters go: "name\r\n" finds "name", while a leading space makes the lookup
  // fail.
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ' || name.back() == '\r'))
    name.pop_back();
  // A null profile becomes empty text, which matches neither profile and fails as unknown.
  std::string_view prof = profile ? profile : "";
  ShaderKind want;
  if (prof == kVertexShaderProfile) want = ShaderKind::kVertex;
  else if (prof == kPixelShaderProfile) want = ShaderKind::kPixel;
  else return fail(fmt::format("unknown profile '{}'", prof));
  const EmbeddedShader* s = FindBuiltinShader(name);
  if (!s) return fail(fmt::format("unknown shader source '{}': our shaders are compiled at build time", name));
  auto info = ParseShaderContainer(s->container);
  if (!info) return fail(fmt::format("built-in shader '{}' is damaged: {}", name, info.error().message));
  if (info->kind != want)
    return fail(fmt::format("shader '{}' is a {} shader, the profile asks for a {} shader", name,
                            info->kind == ShaderKind::kVertex ? "vertex" : "pixel",
                            want == ShaderKind::kVertex ? "vertex" : "pixel"));
  // Outputs are filled only once every check has passed.
  if (code) *code = new CodeBuffer(std::vector<uint8_t>(s->container.begin(), s->container.end()));
  if (constant_table) {
    auto* t = new ConstantTable();
    t->constants = info->constants;
    *constant_table = t;
  }
  return kOk;
}

ConstantTable* CreateConstantTableObject(const uint8_t* code) {
  auto info = ParseCode(code);
  if (!info) {
    rex::log::Warning(rex::log::kGpu, "CreateConstantTableObject: {}", info.error().message);
    return nullptr;
  }
  auto* t = new ConstantTable();
  t->constants = info->constants;
  return t;
}

int32_t GetShaderInputSemantics(const uint8_t* code, ShaderSemantic* out, uint32_t* count) {
  if (!count) return kInvalidCall;
  auto info = ParseCode(code);
  if (!info) {
    *count = 0;
    return kFail;
  }
  uint32_t n = static_cast<uint32_t>(info->inputs.size());
  if (!out) {
    *count = n;
    return kOk;
  }
  // *count is the capacity on entry and the number written on return: with 3 inputs and *count 2,
  // two pairs are written and the result is still kOk.
  n = std::min(n, *count);
  for (uint32_t i = 0; i < n; ++i) out[i] = {info->inputs[i].usage, info->inputs[i].usage_index};
  *count = n;
  return kOk;
}

void SetCompilerGlobalFlag(uint32_t value) { g_compiler_flag.store(value); }
uint32_t CompilerGlobalFlag() { return g_compiler_flag.load(); }

}  // namespace platform::d3d

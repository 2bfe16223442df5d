/*
 * Tests the container format by a round trip, by cutting it at each length and by damaging one
 * field at a time, then checks the built-in shaders and the compile call that finds them by name.
 * The format tests share one sample container of 85 bytes. The damage offsets are worked out from
 * that sample's name length and list sizes, so a change to the sample has to be carried into them.
 */
#include "platform/d3d/shader_container.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/d3d/builtin_shaders.h"
#include "platform/d3d/device.h"
#include "rex/base/byte_order.h"

namespace platform::d3d {
namespace {

// The locations have gaps and the lists use both register banks and two sampler dimensions, so a
// swapped or dropped field shows up in the comparison. The parser looks only at the magic and the
// length of the SPIR-V, so six words are enough.
ShaderInfo SampleInfo() {
  ShaderInfo info;
  info.kind = ShaderKind::kVertex;
  info.name = "sample_vs";
  info.inputs = {{0, 0, 0}, {10, 0, 2}, {5, 1, 5}};
  info.constants = {{0, 72, 4}, {1, 0, 4}};
  info.samplers = {{0, 0}, {3, 1}};
  info.spirv = {0x07230203, 0x00010600, 0, 1, 0, 0x00020011};
  return info;
}

// Has no failure path: the sample must keep passing the writer's checks.
std::vector<uint8_t> SampleBytes() { return *WriteShaderContainer(SampleInfo()); }

// Offsets inside the sample container, for damaging one field at a time.
constexpr size_t kNameLen = 12, kInputCount = 14 + 9, kConstantCount = kInputCount + 2 + 12,
                 kSamplerCount = kConstantCount + 2 + 12, kSpirvSize = kSamplerCount + 2 + 4 + 4;

TEST(ShaderContainer, RoundTrips) {
  auto bytes = SampleBytes();
  auto info = ParseShaderContainer(bytes);
  ASSERT_TRUE(info) << info.error().message;
  ShaderInfo want = SampleInfo();
  // Compared field by field because ShaderInfo has no equality operator, while the elements of its
  // lists do.
  EXPECT_EQ(info->kind, want.kind);
  EXPECT_EQ(info->name, want.name);
  EXPECT_EQ(info->inputs, want.inputs);
  EXPECT_EQ(info->constants, want.constants);
  EXPECT_EQ(info->samplers, want.samplers);
  EXPECT_EQ(info->spirv, want.spirv);
  EXPECT_EQ(ShaderContainerSize(bytes.data()), bytes.size());
}

TEST(ShaderContainer, EveryTruncationIsRejected) {
  auto bytes = SampleBytes();
  // Below 12 bytes the header check fails. From 12 on, the claimed 85 no longer equals the length,
  // so this loop does not get as far as the name.
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    auto r = ParseShaderContainer(cut);
    ASSERT_FALSE(r) << n;
    EXPECT_FALSE(r.error().message.empty());
  }
  // The same prefixes with the claimed size patched to match still fail on a field.
  for (size_t n = 12; n < bytes.size(); ++n) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
    // Gets the cut past the size comparison. At 12 bytes the name length is then missing, and at
    // 84 the SPIR-V needs 24 bytes from offset 61 but finds 23. The loop starts at 12 because the
    // size field must exist to be patched.
    rex::StoreLe32(cut.data() + 8, static_cast<uint32_t>(n));
    auto r = ParseShaderContainer(cut);
    ASSERT_FALSE(r) << n;
  }
}

TEST(ShaderContainer, DamagedFieldsAreRejectedWithAClearError) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  };
  // The parser stops at the first broken rule, so each damage leaves the earlier fields valid and
  // the expected text tells which check fired. For example, first register 254 with the sample's
  // count of 4 ends at 258, past 256. The size 0x7FFFFFF0 is a multiple of 4, so it passes the
  // size rule and fails for lack of bytes. The SPIR-V words begin at kSpirvSize, offset 61, and
  // their size field lies four bytes before it.
  const Case cases[] = {
      {"magic", [](auto& b) { b[0] = 'Y'; }, "magic"},
      {"version", [](auto& b) { rex::StoreLe16(b.data() + 4, 2); }, "version"},
      {"kind", [](auto& b) { rex::StoreLe16(b.data() + 6, 7); }, "kind"},
      {"claimed size", [](auto& b) { rex::StoreLe32(b.data() + 8, 4000); }, "claims"},
      {"trailing bytes", [](auto& b) { b.push_back(0); rex::StoreLe32(b.data() + 8, static_cast<uint32_t>(b.size())); }, "follow"},
      {"empty name", [](auto& b) { rex::StoreLe16(b.data() + kNameLen, 0); }, "name length"},
      {"long name", [](auto& b) { rex::StoreLe16(b.data() + kNameLen, 65); }, "name length"},
      {"name past the end", [](auto& b) { rex::StoreLe16(b.data() + kNameLen, 60); }, ""},
      {"input count", [](auto& b) { rex::StoreLe16(b.data() + kInputCount, 17); }, "input count"},
      {"input count past the end", [](auto& b) { rex::StoreLe16(b.data() + kInputCount, 16); }, ""},
      {"duplicate location", [](auto& b) { b[kInputCount + 2 + 4 + 2] = 0; }, "twice"},
      {"constant count", [](auto& b) { rex::StoreLe16(b.data() + kConstantCount, 0xFFFF); }, "constant count"},
      {"constants past the registers", [](auto& b) { rex::StoreLe16(b.data() + kConstantCount + 2 + 2, 254); }, "256"},
      {"register set", [](auto& b) { b[kConstantCount + 2] = 2; }, "register set"},
      {"sampler count", [](auto& b) { rex::StoreLe16(b.data() + kSamplerCount, 40); }, "sampler count"},
      {"sampler unit", [](auto& b) { b[kSamplerCount + 2] = 16; }, "out of range"},
      {"SPIR-V size", [](auto& b) { rex::StoreLe32(b.data() + kSpirvSize - 4, 22); }, "SPIR-V size"},
      {"SPIR-V size past the end", [](auto& b) { rex::StoreLe32(b.data() + kSpirvSize - 4, 0x7FFFFFF0); }, "truncated"},
      {"SPIR-V magic", [](auto& b) { b[kSpirvSize] = 0; }, "SPIR-V magic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that damage does not add up.
    auto bytes = SampleBytes();
    c.damage(bytes);
    auto r = ParseShaderContainer(bytes);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }
}

TEST(ShaderContainer, BuiltinsCarryTheirCheckedInputs) {
  const EmbeddedShader* vs = FindBuiltinShader("zqr_ff_vs1");
  ASSERT_NE(vs, nullptr);
  auto info = ParseShaderContainer(vs->container);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->kind, ShaderKind::kVertex);
  auto locations = SpirvInputLocations(info->spirv);
  ASSERT_TRUE(locations);
  // The order can be relied on because SpirvInputLocations sorts its result.
  EXPECT_EQ(*locations, (std::vector<uint32_t>{0, 2, 4}));
  // These are only looked up by name; their containers are not parsed here.
  for (const char* name : {"zqr_ff_vs0", "zqr_ff_vs2", "zqr_ff_ps0", "zqr_ff_ps1", "zqr_ff_ps2",
                           "zqr_copy_vs", "zqr_copy_ps"})
    EXPECT_NE(FindBuiltinShader(name), nullptr) << name;
}

// The source argument carries the name of a built-in shader instead of shader text. The container
// that comes back is then fed to the calls that take a bare pointer, before the refusals are
// tried.
TEST(CompileShaderSource, FindsBuiltinsByNameAndRefusesTheRest) {
  const std::string name = "zqr_ff_vs1";
  CodeBuffer* code = nullptr;
  CodeBuffer* errors = nullptr;
  ASSERT_EQ(CompileShaderSource(name.c_str(), static_cast<uint32_t>(name.size()), nullptr, nullptr,
                                "main", "zqr_vs", 0, &code, &errors, nullptr),
            kOk);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(errors, nullptr);
  uint32_t count = 0;
  // Without an array the call gives only the count, which must be 3 to fit the array passed to the
  // second call.
  EXPECT_EQ(GetShaderInputSemantics(code->GetBufferPointer(), nullptr, &count), kOk);
  EXPECT_EQ(count, 3u);
  ShaderSemantic pairs[3];
  EXPECT_EQ(GetShaderInputSemantics(code->GetBufferPointer(), pairs, &count), kOk);
  EXPECT_EQ(pairs[1].usage, 10u);
  EXPECT_EQ(pairs[2].usage, 5u);
  ConstantTable* table = CreateConstantTableObject(code->GetBufferPointer());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->constants, (std::vector<ShaderConstantRange>{{0, 72, 4}}));
  table->Release();
  code->Release();

  struct Bad {
    const char* source;
    const char* profile;
    const char* text;
  };
  // One case for each way to fail: a source that is no known name, a vertex shader asked for under
  // the pixel profile, and a profile that does not exist.
  for (const Bad& b : {Bad{"float4 main() : COLOR { return 0; }", "zqr_ps", "unknown shader source"},
                       Bad{"zqr_ff_vs1", "zqr_ps", "vertex shader"},
                       Bad{"zqr_ff_vs1", "vs_3_0", "unknown profile"}}) {
    SCOPED_TRACE(b.source);
    // Clears the pointers released earlier, so the checks below see only what this call stored.
    code = errors = nullptr;
    EXPECT_LT(CompileShaderSource(b.source, static_cast<uint32_t>(strlen(b.source)), nullptr, nullptr,
                                  "main", b.profile, 0, &code, &errors, nullptr),
              0);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    // Built from the pointer alone, so the error text must end in a NUL inside its buffer.
    std::string text(reinterpret_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_NE(text.find(b.text), std::string::npos) << text;
    errors->Release();
  }
}

}  // namespace
}  // namespace platform::d3d

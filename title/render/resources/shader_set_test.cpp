#include "testing/render/shader_set_source.h"
#include "title/render/resources/shader_set.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/d3d/builtin_shaders.h"
#include "testing/archive/archive_builder.h"
#include "testing/render/resources_fixture.h"
#include "title/render/device/render_device.h"
#include "title/render/resources/resources_constants.h"

namespace title::render {
namespace {

std::vector<uint8_t> Container(std::string_view name) {
  const platform::d3d::EmbeddedShader* s = platform::d3d::FindBuiltinShader(name);
  EXPECT_NE(s, nullptr) << name;
  return s ? std::vector<uint8_t>(s->container.begin(), s->container.end()) : std::vector<uint8_t>{};
}

// Two dimensions driven by selectors 3 and 0: six vertex variants ((1 + 1) x (2 + 1)) and four
// pixel variants ((0 + 1) x (3 + 1)); entry 2 has no dimensions.
constexpr int32_t kSelectors[] = {3, 0};
constexpr int32_t kVertexLimits[] = {1, 2};
constexpr int32_t kPixelLimits[] = {0, 3};
constexpr const char* kVertexFiles[] = {"v0.zqsh", "v1.zqsh", "v2.zqsh", "v3.zqsh", "v4.zqsh", "v5.zqsh"};
constexpr const char* kPixelFiles[] = {"p0.zqsh", "p1.zqsh", "p2.zqsh", "p3.zqsh"};
constexpr ShaderProgramSource kMixedPrograms[] = {
    {7, kVertexLimits, kPixelLimits, 6, 4, kVertexFiles, kPixelFiles},
};
constexpr const char* kFlatVertex[] = {"v0.zqsh"};
constexpr const char* kFlatPixel[] = {"p1.zqsh"};
constexpr ShaderProgramSource kFlatPrograms[] = {{0, nullptr, nullptr, 1, 1, kFlatVertex, kFlatPixel}};
constexpr std::array<ShaderEntrySource, 4> kTestEntries = {{
    {1, 1, kMixedPrograms, 2, kSelectors},
    {2, 1, kFlatPrograms, 0, nullptr},
    {3, 0, nullptr, 0, nullptr},
    {4, 0, nullptr, 0, nullptr},
}};
constexpr ShaderEntryCallback kNoCallbacks[] = {{5, nullptr}};
constexpr ShaderSetSource kTestSource{kTestEntries, kNoCallbacks, "zqr/test_shaders.farc"};

class ShaderSetTest : public test::render::ResourcesTest {
 protected:
  void SetUp() override {
    ResourcesTest::SetUp();
    CreateDevice();
    test::render::UseShaderSetSource(&kTestSource);
    InitShaderSetState();
  }
  void TearDown() override {
    test::render::UseShaderSetSource(nullptr);
    ResourcesTest::TearDown();
  }
  // Vertex variants are the three vertex programs of the platform, pixel variants its pixel
  // programs, so each variant is a program the device can make.
  std::vector<uint8_t> TestArchive(const std::string& skip = {}, const std::string& corrupt = {}) {
    test::archive::ArchiveBuilder b(false);
    for (int i = 0; i < 6; ++i) {
      std::string name = "v" + std::to_string(i) + ".zqsh";
      if (name == skip) continue;
      std::vector<uint8_t> bytes = Container("zqr_ff_vs" + std::to_string(i % 3));
      if (name == corrupt) bytes.resize(bytes.size() / 2);
      b.AddStored(name, bytes);
    }
    for (int i = 0; i < 4; ++i) {
      std::string name = "p" + std::to_string(i) + ".zqsh";
      if (name == skip) continue;
      std::vector<uint8_t> bytes = Container("zqr_ff_ps" + std::to_string(i % 3));
      if (name == corrupt) bytes.assign(bytes.size(), 0x5A);
      b.AddStored(name, bytes);
    }
    return b.Build();
  }
  ShaderProgramState& programs() { return globals().shaderPrograms; }
  // Whether the program of the id was made from code of the kind.
  bool Made(uint32_t id, uint32_t kind) {
    ShaderProgramRecord* r = ProgramRecord(programs(), id);
    return r != nullptr && r->programKind == kind && r->shaderObjects[0] != nullptr;
  }
  ShaderSetProgram& Mixed() { return ShaderSet().entries[1].programs[0]; }
  void Select(std::initializer_list<std::pair<int, int32_t>> selectors) {
    ResetShaderSelectors();
    for (auto [word, value] : selectors) ShaderSet().ShaderSelectors[word] = value;
  }
  uint8_t VertexOn() { return globals().stateBlock.vertexProgramEnabled; }
  uint8_t PixelOn() { return globals().stateBlock.pixelProgramEnabled; }
};

TEST_F(ShaderSetTest, LoadsEveryVariantFromTheArchive) {
  AddProgramFile("test_shaders.farc", TestArchive());
  LoadShaderSet();
  ASSERT_TRUE(ShaderSet().loaded);
  const ShaderSetEntry& e = ShaderSet().entries[1];
  EXPECT_EQ(e.id, 1u);
  EXPECT_EQ(e.dimensionCount, 2);
  ASSERT_EQ(e.programCount, 1);
  for (int j = 0; j < 6; ++j) EXPECT_TRUE(Made(Mixed().vertexProgramIds[j], kVertexProgramKind)) << j;
  for (int j = 0; j < 4; ++j) EXPECT_TRUE(Made(Mixed().pixelProgramIds[j], kPixelProgramKind)) << j;
  EXPECT_EQ(ShaderSet().entries[3].programCount, 0);
  EXPECT_EQ(ShaderSet().entries[0].programCount, 0);  // entry 0 is never filled

  // A second load does nothing: no new ids.
  const uint32_t count = programs().programCount;
  LoadShaderSet();
  EXPECT_EQ(programs().programCount, count);
  // After the state is set up anew the set is built again.
  InitShaderSetState();
  LoadShaderSet();
  EXPECT_EQ(programs().programCount, count + 12);  // ten variants of entry 1, two of entry 2
}

// A member that is missing or no shader is logged by name and leaves its variant without code;
// every other variant is still made.
TEST_F(ShaderSetTest, BadMembersAreLoggedByName) {
  AddProgramFile("test_shaders.farc", TestArchive("v4.zqsh", "p2.zqsh"));
  LoadShaderSet();
  ASSERT_TRUE(ShaderSet().loaded);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(Made(Mixed().vertexProgramIds[j], kVertexProgramKind), j != 4) << j;
  for (int j = 0; j < 4; ++j) EXPECT_EQ(Made(Mixed().pixelProgramIds[j], kPixelProgramKind), j != 2) << j;
  const std::string lines = LogLines();
  EXPECT_NE(lines.find("shader file v4.zqsh of zqr/test_shaders.farc could not be read"), std::string::npos) << lines;
  EXPECT_NE(lines.find("shader file p2.zqsh of zqr/test_shaders.farc is not a shader"), std::string::npos) << lines;
}

TEST_F(ShaderSetTest, SelectorsChooseTheVariantPair) {
  AddProgramFile("test_shaders.farc", TestArchive());
  LoadShaderSet();
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int32_t>> selectors;
    int32_t vertex, pixel;
  };
  const Case cases[] = {
      {"the mixed-radix example", {{3, 1}, {0, 2}}, 5, 2},
      {"all zero", {}, 0, 0},
      {"above the limits counts as the limits", {{3, 9}, {0, 70}}, 5, 3},
      {"a limit of 0 ignores the dimension", {{3, 1}}, 1, 0},
      {"negative selectors count as 0", {{3, -1}, {0, -2000000000}}, 0, 0},
      {"selectors of no dimension change nothing", {{1, 5}, {10, 5}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Select(c.selectors);
    int32_t v = -1, p = -1;
    ComputeShaderVariant(ShaderSet().entries[1], Mixed(), &v, &p);
    EXPECT_EQ(v, c.vertex);
    EXPECT_EQ(p, c.pixel);
    EXPECT_EQ(SelectShaderProgram(1), 0);
    EXPECT_EQ(programs().boundVertexProgram, Mixed().vertexProgramIds[c.vertex]);
    EXPECT_EQ(programs().boundPixelProgram, Mixed().pixelProgramIds[c.pixel]);
    EXPECT_EQ(ShaderSet().currentEntry, 1);
  }
  // No dimensions: the first variants.
  EXPECT_EQ(SelectShaderProgram(2), 0);
  EXPECT_EQ(programs().boundVertexProgram, ShaderSet().entries[2].programs[0].vertexProgramIds[0]);
  EXPECT_EQ(programs().boundPixelProgram, ShaderSet().entries[2].programs[0].pixelProgramIds[0]);
  // An entry without programs and a key without a program bind nothing.
  const uint32_t bound = programs().boundVertexProgram;
  EXPECT_EQ(SelectShaderProgram(3), -1);
  EXPECT_EQ(BindShaderVariant(&ShaderSet().entries[1], 8), -1);
  EXPECT_EQ(programs().boundVertexProgram, bound);
  EXPECT_EQ(ShaderSet().currentEntry, 3);
}

TEST_F(ShaderSetTest, RebindsOnlyAChangedVariantButEnablesEveryTime) {
  AddProgramFile("test_shaders.farc", TestArchive());
  LoadShaderSet();
  Select({{0, 1}});
  ASSERT_EQ(SelectShaderProgram(1), 0);
  EXPECT_EQ(VertexOn(), 1);
  EXPECT_EQ(PixelOn(), 1);
  // Programs bound by other code are invisible to the set: the same pair is not bound again,
  // but the capabilities are switched on again.
  const uint32_t other = Mixed().vertexProgramIds[0];
  BindShaderProgram(kVertexProgramKind, other);
  DisableCapability(kVertexProgramKind);
  DisableCapability(kPixelProgramKind);
  ASSERT_EQ(SelectShaderProgram(1), 0);
  EXPECT_EQ(programs().boundVertexProgram, other);
  EXPECT_EQ(VertexOn(), 1);
  EXPECT_EQ(PixelOn(), 1);
  // A changed selector binds the vertex variant it chooses, and only that one.
  Select({{0, 2}});
  ASSERT_EQ(SelectShaderProgram(1), 0);
  EXPECT_EQ(programs().boundVertexProgram, Mixed().vertexProgramIds[4]);
  EXPECT_EQ(ShaderSet().currentVertexProgram, Mixed().vertexProgramIds[4]);
}

TEST_F(ShaderSetTest, IndexZeroAndUnknownIndicesUnbind) {
  AddProgramFile("test_shaders.farc", TestArchive());
  // Before the load every index unbinds.
  EXPECT_EQ(SelectShaderProgram(1), 0);
  EXPECT_EQ(ShaderSet().currentEntry, kNoShaderEntry);
  LoadShaderSet();
  for (int32_t index : {0, 5, -1, 1000}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(SelectShaderProgram(2), 0);
    EXPECT_EQ(VertexOn(), 1);
    SelectShaderProgram(index);
    EXPECT_EQ(VertexOn(), 0);
    EXPECT_EQ(PixelOn(), 0);
    EXPECT_EQ(ShaderSet().currentVertexProgram, 0u);
    EXPECT_EQ(ShaderSet().currentPixelProgram, 0u);
    EXPECT_EQ(ShaderSet().currentEntry, kNoShaderEntry);
  }
  // With nothing bound by the set no capability is touched.
  EnableCapability(kVertexProgramKind);
  SelectShaderProgram(0);
  EXPECT_EQ(VertexOn(), 1);
}

// Our own set from the archive the build installs beside the game program.
TEST_F(ShaderSetTest, TheBuiltArchiveMakesEveryVariant) {
  std::ifstream f(ZQR_SHADER_ARCHIVE, std::ios::binary);
  ASSERT_TRUE(f) << ZQR_SHADER_ARCHIVE;
  AddProgramFile("shaders.farc", std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {}));
  test::render::UseShaderSetSource(nullptr);
  LoadShaderSet();
  ASSERT_TRUE(ShaderSet().loaded);
  for (uint32_t e = 1; e <= 4; ++e) {
    const ShaderSetEntry& entry = ShaderSet().entries[e];
    EXPECT_EQ(entry.id, e);
    for (int32_t p = 0; p < entry.programCount; ++p) {
      for (int32_t j = 0; j < entry.programs[p].vertexVariantCount; ++j)
        EXPECT_TRUE(Made(entry.programs[p].vertexProgramIds[j], kVertexProgramKind)) << e << " " << j;
      for (int32_t j = 0; j < entry.programs[p].pixelVariantCount; ++j)
        EXPECT_TRUE(Made(entry.programs[p].pixelProgramIds[j], kPixelProgramKind)) << e << " " << j;
    }
  }
  EXPECT_EQ(ShaderSet().entries[4].programCount, 1);
  // The board's polygons: word 10 (a page texture bound) picks the pixel program, the draw
  // list's and the pass's words share one pair.
  const ShaderSetProgram& polygons = ShaderSet().entries[1].programs[0];
  ASSERT_EQ(polygons.pixelVariantCount, 2);
  struct Case {
    int32_t list, textured;
    uint32_t pixel;
  };
  for (const Case& c : {Case{3, 0, polygons.pixelProgramIds[0]}, Case{1, 1, polygons.pixelProgramIds[1]},
                        Case{3, 1, polygons.pixelProgramIds[1]}}) {
    ShaderSet().ShaderSelectors[2] = c.list;
    ShaderSet().ShaderSelectors[3] = 3;
    ShaderSet().ShaderSelectors[10] = c.textured;
    ASSERT_EQ(SelectShaderProgram(1), 0);
    EXPECT_EQ(ShaderSet().currentPixelProgram, c.pixel) << c.list << c.textured;
    EXPECT_EQ(ShaderSet().currentVertexProgram, polygons.vertexProgramIds[0]);
  }
  ResetShaderSelectors();
  EXPECT_EQ(capture_.sink().Count("render", rex::log::Level::kError), 0u) << LogLines();
}

}  // namespace
}  // namespace title::render

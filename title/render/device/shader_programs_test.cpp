// Shader programs on the recording device: ids and records, making the device shaders from
// code, the vertex-layout switch, the constant uploads, the built-in pairs and the draw-time
// selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "testing/render/program_exit.h"
#include "platform/d3d/builtin_shaders.h"
#include "rex/base/log.h"
#include "testing/render/render_fixture.h"
#include "testing/title_values/render_values.h"

namespace title::render {
namespace {

namespace d3d = platform::d3d;

// Gives the compiled container of an embedded shader by name, or null for an unknown name.
// CompileShaderObject ignores null code, so a misspelt name shows up as missing shader objects.
const uint8_t* Code(const char* name) {
  const d3d::EmbeddedShader* s = d3d::FindBuiltinShader(name);
  return s ? s->container.data() : nullptr;
}

// Starts each test with a fresh recording device, whose journal keeps one text line per device
// call. Tests clear the journal, act, and then count or compare lines; state() gives direct access
// to the fields that have no public getter.
class ShaderProgramTest : public test::render::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    CreateDevice();
  }
  ShaderProgramState& state() { return Globals().shaderPrograms; }
  size_t Lines(const std::string& prefix) {
    const auto& j = device().journal();
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    return static_cast<size_t>(std::count_if(j.begin(), j.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  // What a draw preparation writes to the constant banks, as "bank first count" lines.
  std::vector<std::string> Uploads() {
    // The journal is cleared first so that the list holds the writes of this one draw. The draw
    // also clears the dirty flags it serves, so a second call shows what is left over.
    device().ClearJournal();
    PrepareDrawState();
    std::vector<std::string> out;
    for (const std::string& l : device().journal())
      if (l.rfind("WriteShaderConstants", 0) == 0) out.push_back(l);
    return out;
  }
};

TEST_F(ShaderProgramTest, IdsAndRecords) {
  uint32_t ids[3] = {9, 9, 9};
  GenerateShaderPrograms(3, ids);
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[2], 2u);
  // Three ids need far less, but the first array has a minimum room of 140.
  EXPECT_EQ(state().programRoom, 140u);
  state().programRecords[2].programKind = 77;  // a mark that must survive the growth
  std::vector<uint32_t> more(138);
  // 3 + 138 = 141 is one past the initial room, which forces the move to a new block.
  GenerateShaderPrograms(138, more.data());  // 141 in all
  EXPECT_EQ(more.back(), 140u);
  EXPECT_EQ(state().programRoom, 141u);
  for (uint32_t i = 0; i < 141; ++i) EXPECT_EQ(state().programRecords[i].programId, i);
  EXPECT_EQ(state().programRecords[2].programKind, 77u);
  // Past 0xFFFE no id is made.
  rex::log::ScopedCapture capture;
  // Filled with 5 so that the zeros checked below can only come from the refused call.
  std::vector<uint32_t> none(0xFFFE, 5);
  // A null id array must be accepted on the refusal path too. 141 + 0xFFFF is over the limit, as
  // is 141 + 0xFFFE in the next call.
  GenerateShaderPrograms(0xFFFF, nullptr);
  GenerateShaderPrograms(0xFFFE, none.data());
  EXPECT_EQ(none.front(), 0u);
  EXPECT_EQ(none.back(), 0u);
  EXPECT_EQ(state().programCount, 141u);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kError), 2u);
  // Count 0 on an empty state still makes the array.
  ReleaseShaderPrograms(state());
  GenerateShaderPrograms(0, nullptr);
  EXPECT_NE(state().programRecords, nullptr);
  EXPECT_EQ(state().programCount, 0u);
  // Binding checks the id.
  BindShaderProgram(kVertexProgramKind, 0);
  // Puts the binding in a known state, so the check after the refused bind shows that the id was
  // left untouched.
  state().boundVertexProgram = kNoProgram;
  GenerateShaderPrograms(1, ids);
  // One record exists at this point, so id 5 is out of range.
  BindShaderProgram(kVertexProgramKind, 5);
  EXPECT_EQ(state().boundVertexProgram, kNoProgram);
  // An unknown kind with a valid id changes neither binding.
  BindShaderProgram(999, 0);
  BindShaderProgram(kPixelProgramKind, 0);
  EXPECT_EQ(state().boundPixelProgram, 0u);
}

TEST_F(ShaderProgramTest, CodeMakesShadersAndADeclaration) {
  uint32_t ids[2];
  GenerateShaderPrograms(2, ids);
  BindShaderProgram(kVertexProgramKind, ids[0]);
  BindShaderProgram(kPixelProgramKind, ids[1]);
  // The size is passed as 0 because the shader is made from the code pointer alone.
  CompileShaderObject(kVertexProgramKind, 0, Code("zqr_ff_vs1"));  // position, colour, one texture coordinate
  CompileShaderObject(kPixelProgramKind, 0, Code("zqr_ff_ps1"));
  ShaderProgramRecord& v = state().programRecords[ids[0]];
  ShaderProgramRecord& p = state().programRecords[ids[1]];
  EXPECT_EQ(v.programKind, kVertexProgramKind);
  ASSERT_NE(v.shaderObjects[0], nullptr);
  ASSERT_NE(v.shaderObjects[1], nullptr);
  EXPECT_NE(v.shaderObjects[0], v.shaderObjects[1]);
  ASSERT_NE(v.vertexDeclaration, nullptr);
  const auto& e = v.vertexDeclaration->elements;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].offset, 0);
  EXPECT_EQ(e[1].offset, 12);
  // The offsets follow from the packed sizes: 12 bytes for the position, then 4 for the colour.
  // The 8 bytes of the texture coordinate bring the stride to 24.
  EXPECT_EQ(e[2].offset, 16);
  EXPECT_EQ(e[0].type, 0x2A23B9u);
  EXPECT_EQ(e[1].type, 0x1A2086u);
  EXPECT_EQ(e[2].type, 0x2C23A5u);
  auto* vs = static_cast<d3d::VertexShader*>(v.shaderObjects[0]);
  EXPECT_EQ(vs->bound_declaration, v.vertexDeclaration);
  EXPECT_EQ(vs->bound_strides[0], 24u);
  // Only the first object may be tied to the declaration; the second has to work with whatever
  // layout the device has.
  EXPECT_EQ(static_cast<d3d::VertexShader*>(v.shaderObjects[1])->bound_declaration, nullptr);
  EXPECT_NE(v.shaderCode, 0u);
  EXPECT_EQ(std::memcmp(arena().ToHost(v.shaderCode), Code("zqr_ff_vs1"), v.shaderCodeSize), 0);
  EXPECT_NE(v.constantTable, nullptr);
  EXPECT_EQ(v.constantHandles[0], nullptr);  // its constants (72..75) lie outside 0..35 and 68..71
  EXPECT_EQ(v.constantHandles[1], nullptr);
  EXPECT_EQ(p.shaderObjects[1], nullptr);
  ASSERT_NE(p.shaderObjects[0], nullptr);
  EXPECT_EQ(p.shaderObjects[0]->kind(), d3d::ResourceKind::kPixelShader);
  // New code releases what the old code made.
  d3d::Shader* old = v.shaderObjects[0];
  // The extra reference keeps the old object alive past the recompile, so its count can be read. A
  // count of 1 afterwards means the record has let go of its own reference.
  old->AddRef();
  CompileShaderObject(kVertexProgramKind, 0, Code("zqr_ff_vs0"));
  EXPECT_EQ(old->ref_count(), 1u);
  EXPECT_NE(v.shaderObjects[0], old);
  old->Release();
  // A colour of index 2 takes an element of size 0.
  d3d::VertexDeclaration* decl = nullptr;
  const d3d::ShaderSemantic semantics[] = {{0, 0}, {10, 2}, {5, 0}};
  // 12 + 0 + 8 = 20: the middle element adds nothing, so the third starts at 12.
  EXPECT_EQ(CreateShaderDeclaration(state(), &decl, semantics, 3, 0), 20u);
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(decl->elements[1].type, 0xFFFFFFFFu);
  EXPECT_EQ(decl->elements[2].offset, 12);
  decl->Release();
  EXPECT_EQ(ConvertDeclType(10, 2, 0), 0xFFFFFFFFu);
  EXPECT_EQ(ConvertDeclType(3, 0, 1), 0x2A2190u);
  EXPECT_EQ(ConvertDeclType(3, 0, 0), 0x2A23B9u);
  EXPECT_EQ(ConvertDeclType(14, 0, 0), 0xFFFFFFFFu);
  // The constant-table search: found and not found.
  d3d::ConstantTable table;
  table.constants = {{0, 4, 2}, {0, 70, 1}};
  // The constant at 70 lies in 68 to 71. The window 0 to 35 finds the one at 4, while 0 to 3 and
  // 16 to 19 hold neither.
  EXPECT_EQ(ResolveShaderConstantLayout(&table, 68, 4), &table.constants[1]);
  EXPECT_EQ(ResolveShaderConstantLayout(&table, 0, 36), &table.constants[0]);
  EXPECT_EQ(ResolveShaderConstantLayout(&table, 0, 4), nullptr);
  EXPECT_EQ(ResolveShaderConstantLayout(&table, 16, 4), nullptr);
  EXPECT_EQ(ResolveShaderConstantLayout(nullptr, 0, 4), nullptr);
}

TEST_F(ShaderProgramTest, VertexLayoutSwitch) {
  BuildFixedFunctionShaders();
  // Until a draw has been prepared lastVertexProgram is kNoProgram, and the switch would have no
  // shader to exchange.
  PrepareDrawState();  // pair 0 is the last program
  const ShaderProgramRecord& r = state().programRecords[state().lastVertexProgram];
  device().ClearJournal();
  EnableShaderPrograms(1);
  // The repeated call drops the layout again but leaves the shader alone, which gives the counts 2
  // and 1 below.
  EnableShaderPrograms(1);
  EXPECT_EQ(Lines("BindVertexLayout(null)"), 2u);
  EXPECT_EQ(Lines("SetDeviceVertexShader"), 1u);
  EXPECT_EQ(device().vertex_shader(), r.shaderObjects[0]);
  EXPECT_EQ(state().vertexVariant, 0u);
  device().ClearJournal();
  EnableShaderPrograms(0);
  EXPECT_EQ(device().vertex_shader(), r.shaderObjects[1]);
  EXPECT_EQ(state().vertexVariant, 1u);
  // Switching off sets the untied shader object and makes no layout call.
  EXPECT_EQ(Lines("BindVertexLayout"), 0u);
}

TEST_F(ShaderProgramTest, UploadsSendOnlyWhatChanged) {
  BuildFixedFunctionShaders();
  SelectMatrixStack(kMatrixModeModelView);
  LoadIdentityMatrix();
  // A changed model-view writes both blocks: the product at 72 and the matrix itself at 76.
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"WriteShaderConstants(0, 72, 4)", "WriteShaderConstants(0, 76, 4)"}));
  EXPECT_TRUE(Uploads().empty());  // nothing changed
  SelectMatrixStack(kMatrixModeProjection);
  TranslateCurrentMatrix(1, 2, 3);
  // A projection change touches the product alone, so nothing is written at 76.
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"WriteShaderConstants(0, 72, 4)"}));
  EXPECT_EQ(device().constants(0)[75][0], 1.0f);  // combined = model-view x projection
  // With a scaling model-view the order shows: scale(2, 3, 4) x translation(1, 2, 3) keeps the
  // translation row (1, 2, 3, 1); translation x scale would give (2, 6, 12, 1).
  SelectMatrixStack(kMatrixModeModelView);
  const float scale[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
  LoadMatrix(scale);
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"WriteShaderConstants(0, 72, 4)", "WriteShaderConstants(0, 76, 4)"}));
  EXPECT_EQ(device().constants(0)[72], (std::array<float, 4>{2, 0, 0, 0}));
  EXPECT_EQ(device().constants(0)[75], (std::array<float, 4>{1, 2, 3, 1}));
  const float v[4] = {1, 2, 3, 4};
  // Register 5 belongs to group 1, so the write starts at 4 and covers four registers.
  SetShaderConstantVector(kVertexProgramKind, 5, v);
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"WriteShaderConstants(0, 4, 4)"}));
  EXPECT_EQ(device().constants(0)[5][2], 3.0f);
  EXPECT_TRUE(Uploads().empty());
  // Pixel register 6 is the third of group 1, which goes to 68 to 71 in bank 0, so its values show
  // at 70.
  SetShaderConstantVector(kPixelProgramKind, 6, v);
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"WriteShaderConstants(0, 68, 4)"}));
  EXPECT_EQ(device().constants(0)[70][3], 4.0f);
  SetShaderConstantVector(kPixelProgramKind, 2, v);
  EXPECT_EQ(Uploads(), (std::vector<std::string>{"WriteShaderConstants(1, 0, 4)"}));
  EXPECT_EQ(device().constants(1)[2][0], 1.0f);
  SetShaderConstantVector(kPixelProgramKind, 9, v);
  EXPECT_TRUE(Uploads().empty());  // pixel registers 8..11 never reach the device
  // Registers past the shadows are ignored and logged once.
  rex::log::ScopedCapture capture;
  SetShaderConstantVector(kVertexProgramKind, 36, v);
  // 36 and 12 are the first registers past each shadow. Both calls are refused, but the warning
  // flag is shared and the log gets one line.
  SetShaderConstantVector(kPixelProgramKind, 12, v);
  EXPECT_EQ(capture.sink().Count("render", rex::log::Level::kWarning), 1u);
  EXPECT_TRUE(Uploads().empty());
  // No program records: no uploads.
  ReleaseShaderPrograms(state());
  // This marks the matrix as changed, so the empty list shows that the absence of records alone
  // stops the uploads.
  LoadIdentityMatrix();
  EXPECT_TRUE(Uploads().empty());
}

TEST_F(ShaderProgramTest, BuiltInPairsAndTheirSelection) {
  BuildFixedFunctionShaders();
  ShaderProgramState& s = state();
  EXPECT_EQ(s.programCount, 6u);
  EXPECT_EQ(s.fixedVertexPrograms[0], 0u);
  EXPECT_EQ(s.fixedVertexPrograms[2], 4u);
  EXPECT_EQ(s.fixedPixelPrograms[0], 1u);
  EXPECT_EQ(s.fixedPixelPrograms[2], 5u);
  // Each built-in program is bound while its code is made, so the last pair is still bound at the
  // end.
  EXPECT_EQ(s.boundVertexProgram, 4u);
  EXPECT_EQ(s.boundPixelProgram, 5u);
  EXPECT_EQ(s.vertexVariant, 1u);
  // Building selects nothing; the first draw does.
  EXPECT_EQ(s.lastVertexProgram, kNoProgram);
  for (uint8_t f : s.vertexConstantDirty) EXPECT_EQ(f, 0);
  for (auto& r : s.vertexConstants) EXPECT_EQ(r[0], 0.0f);
  uint32_t next = 0;
  GenerateShaderPrograms(1, &next);
  EXPECT_EQ(next, 6u);
  // This pair is separate from the six programs and takes no program id.
  ASSERT_NE(Globals().builtinShaders.vertexShader, nullptr);
  EXPECT_EQ(Globals().builtinShaders.vertexShader->info.name, "zqr_copy_vs");
  EXPECT_EQ(Globals().builtinShaders.declaration->elements.size(), 2u);

  struct Case {
    uint8_t units[3];
    const char* vs;
    const char* ps;
  };
  RenderStateRecord& r = Globals().stateBlock.current;
  // The case {0, 1, 0} shows that units count from the first without a gap, and {1, 1, 1} that the
  // choice stops at two.
  for (Case c : {Case{{0, 0, 0}, "zqr_ff_vs0", "zqr_ff_ps0"}, Case{{1, 0, 0}, "zqr_ff_vs1", "zqr_ff_ps1"},
                 Case{{1, 1, 0}, "zqr_ff_vs2", "zqr_ff_ps2"}, Case{{0, 1, 0}, "zqr_ff_vs0", "zqr_ff_ps0"},
                 Case{{1, 1, 1}, "zqr_ff_vs2", "zqr_ff_ps2"}}) {
    std::memcpy(r.textureEnabled, c.units, 3);
    PrepareDrawState();
    EXPECT_EQ(device().vertex_shader()->info.name, c.vs) << int(c.units[0]) << int(c.units[1]) << int(c.units[2]);
    EXPECT_EQ(device().pixel_shader()->info.name, c.ps);
  }
  // An unchanged second draw gives no shader; after a present both are given again.
  device().ClearJournal();
  PrepareDrawState();
  // The prefix SetDevice matches both the vertex and the pixel shader call.
  EXPECT_EQ(Lines("SetDevice"), 0u);
  PresentRenderFrame();
  device().ClearJournal();
  PrepareDrawState();
  EXPECT_EQ(Lines("SetDeviceVertexShader"), 1u);
  EXPECT_EQ(Lines("SetDevicePixelShader"), 1u);
  // 1095 on, 1163 off: the bound vertex program, the pixel program by the texture count.
  uint32_t ids[1];
  GenerateShaderPrograms(1, ids);
  BindShaderProgram(kVertexProgramKind, ids[0]);
  CompileShaderObject(kVertexProgramKind, 0, Code("zqr_copy_vs"));
  std::memset(r.textureEnabled, 0, 3);
  // With one capability on, the two sides are chosen independently: the bound program for the
  // vertex side, pair 0 for the pixel side as all units are off.
  EnableCapability(kVertexProgramKind);
  PrepareDrawState();
  EXPECT_EQ(device().vertex_shader()->info.name, "zqr_copy_vs");
  EXPECT_EQ(device().pixel_shader()->info.name, "zqr_ff_ps0");
  // A capability on with no live bound program leaves the device's shader as it was.
  DisableCapability(kVertexProgramKind);
  PrepareDrawState();
  EXPECT_EQ(device().vertex_shader()->info.name, "zqr_ff_vs0");
  // With no pixel program bound, the lookup finds no record and the device keeps the shader of the
  // draw before.
  s.boundPixelProgram = kNoProgram;
  EnableCapability(kPixelProgramKind);
  PrepareDrawState();
  EXPECT_EQ(device().pixel_shader()->info.name, "zqr_ff_ps0");
}

// Starts at a value that no tested exit uses, so the 1 checked below must come from the hook.
int g_exit_code = -1;

TEST_F(ShaderProgramTest, AFailedBuiltInCompileEndsTheProgramWithCode1) {
  RenderTitleValues values = test::title_values::StandardRenderValues();
  // Sources alternate vertex and pixel, so index 3 is the pixel shader of the second pair. Three
  // programs compile before the failure.
  values.fixedProgramSources[3] = "no_such_shader";
  SetRenderTitleValues(&values);
  // The hook records the code and returns, so the build goes on to its null check and leaves early
  // instead of ending the test process.
  test::render::CatchProgramExit([](int code) { g_exit_code = code; });
  rex::log::ScopedCapture capture;
  BuildFixedFunctionShaders();
  // The hook and the standard values are put back before the checks, so a failed assertion cannot
  // leave them changed for later tests.
  test::render::CatchProgramExit(nullptr);
  test::title_values::InstallStandardRenderValues();
  EXPECT_EQ(g_exit_code, 1);
  const auto messages = capture.sink().Messages("render");
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("no_such_shader"), std::string::npos);
  EXPECT_NE(messages.back().find("unknown shader source"), std::string::npos);  // the compiler's own text
  // The build returns early while two scoped locks are held, and both must have been given back.
  EXPECT_EQ(Globals().lockDepth, 0);
}

}  // namespace
}  // namespace title::render

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "testing/display/board_fixture.h"
#include "testing/title_values/display_values.h"

namespace title::display {
namespace {

using base::Matrix4;
using base::Vector3;

class CameraTest : public BoardDisplayTest {
 protected:
  void TearDown() override {
    DestroyCamera();
    BoardDisplayTest::TearDown();
  }
  // The point (x, y, z) through m, divided by w.
  static std::array<float, 3> Project(const float* m, float x, float y, float z) {
    const float p[4] = {x, y, z, 1.0f};
    float out[4] = {};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) out[r] += m[4 * r + c] * p[c];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
  }
};

TEST_F(CameraTest, ScreenProjectionsMapDisplayPixelsOntoTheScreenYDown) {
  CreateCamera();
  UpdateCamera();
  struct Case {
    float x, y, ndc_x, ndc_y;
  };
  // The display is 1280 x 720: its corners and centre.
  const Case cases[] = {{0, 0, -1, 1}, {1280, 720, 1, -1}, {640, 360, 0, 0}, {320, 540, -0.5f, -0.5f}};
  for (uint32_t which : {0u, 1u}) {
    float m[16];
    CopyCameraMatrix(m, which);
    for (const Case& c : cases) {
      const auto p = Project(m, c.x, c.y, 0.0f);
      EXPECT_NEAR(p[0], c.ndc_x, 1e-4f) << which << " " << c.x;
      EXPECT_NEAR(p[1], c.ndc_y, 1e-4f) << which << " " << c.y;
      EXPECT_GT(p[2], 0.0f);  // between the near and far planes
      EXPECT_LT(p[2], 1.0f);
    }
  }
}

TEST_F(CameraTest, CopySelectsByTheLowByteAndGivesZerosWithoutACamera) {
  float m[16];
  std::fill(std::begin(m), std::end(m), 7.0f);
  EXPECT_EQ(CopyCameraMatrix(m, 1), m);
  for (float v : m) EXPECT_EQ(v, 0.0f);  // before creation
  CreateCamera();
  UpdateCamera();
  CameraState& camera = *CurrentCamera();
  // Tell the two records apart.
  camera.screen.matrix[5] = 11.0f;
  camera.aspectScreen.matrix[5] = 22.0f;
  for (auto [selector, expected] : {std::pair{0u, 11.0f}, {1u, 22.0f}, {256u, 11.0f}, {0x1FFu, 22.0f}}) {
    CopyCameraMatrix(m, selector);
    EXPECT_EQ(m[5], expected) << selector;
  }
  DestroyCamera();
  EXPECT_EQ(CurrentCamera(), nullptr);
  CopyCameraMatrix(m, 0);
  for (float v : m) EXPECT_EQ(v, 0.0f);  // after destruction
  UpdateCamera();                       // nothing to update
  DestroyCamera();                      // nor to destroy
}

TEST_F(CameraTest, CreationSetsTheDefaultsAndComputesNothing) {
  CreateCamera();
  const CameraState& camera = *CurrentCamera();
  const CameraParameters& p = camera.parameters;
  EXPECT_EQ(p.view.eye, (std::array<float, 3>{test::title_values::StandardDisplayValues().cameraEyeFactor, test::title_values::StandardDisplayValues().cameraEyeFactor, test::title_values::StandardDisplayValues().cameraEyeFactor}));
  EXPECT_EQ(p.view.target, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(p.projections[0].width, 1280.0f);
  EXPECT_EQ(p.projections[0].height, 720.0f);
  EXPECT_EQ(p.projections[0].farDistance, test::title_values::StandardDisplayValues().cameraDefaultFar);
  EXPECT_NEAR(p.projections[1].fieldOfView, std::numbers::pi_v<float> / 4, 1e-6f);
  EXPECT_EQ(p.projections[1].farDistance, test::title_values::StandardDisplayValues().cameraScreenFar);
  EXPECT_EQ(p.projections[2].fieldOfView, p.projections[1].fieldOfView);
  EXPECT_EQ(p.projections[2].width, 1280.0f);
  for (float v : camera.aspectScreen.matrix.m) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(camera.spare1.view.eye[2], test::title_values::StandardDisplayValues().cameraDefaultEyeDepth);  // the constructor defaults
}

TEST_F(CameraTest, EveryUpdateRecomputesAndLeavesTheAspectProjectionOnStack379) {
  CreateCamera();
  CameraState& camera = *CurrentCamera();
  camera.changeFlag = 1;
  UpdateCamera();
  EXPECT_EQ(camera.lastChangeFlag, 1);
  EXPECT_EQ(camera.changeFlag, 0);
  const Matrix4 first = camera.screen.matrix;
  camera.screen.matrix[0] = 0.0f;
  camera.view.view[0] = 0.0f;
  UpdateCamera();  // no change flag: rebuilt all the same
  EXPECT_EQ(camera.lastChangeFlag, 0);
  EXPECT_EQ(camera.screen.matrix[0], first[0]);
  EXPECT_NE(camera.view.view[0], 0.0f);
  EXPECT_EQ(render::Globals().currentMatrixStack, &render::Globals().matrixStacks[1]);
  float top[16];
  render::GetRenderStateFloats(603, top);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(top[i], camera.aspectScreen.matrix[i]) << i;
}

TEST_F(CameraTest, BothScreenProjectionsAgreeAtTheCreationSizeOnly) {
  CreateCamera();
  UpdateCamera();
  const CameraState& camera = *CurrentCamera();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.screen.matrix[i], camera.aspectScreen.matrix[i], 1e-6f) << i;
  render::SetVideoModes(9, 16);  // 1920 x 1080 after creation at 1280 x 720
  UpdateCamera();
  // The screen projection follows the display; the aspect one keeps the creation aspect on the
  // new height, which is the same 16:9 here, so it still maps the corners.
  float m[16];
  CopyCameraMatrix(m, 0);
  EXPECT_NEAR(Project(m, 1920, 1080, 0)[0], 1.0f, 1e-4f);
  render::SetVideoModes(3, 16);  // 720 x 576: 5:4
  UpdateCamera();
  EXPECT_NEAR(Project(camera.screen.matrix.m, 720, 0, 0)[0], 1.0f, 1e-4f);
  // 1280 / 720 x 288 = 512 pixels each side of the centre's 360.
  EXPECT_NEAR(Project(camera.aspectScreen.matrix.m, 360 + 512, 0, 0)[0], 1.0f, 1e-4f);
}

TEST_F(CameraTest, ViewPoseAndViewRecord) {
  // Eye equal to the target: both angles 0, so the view is Rz(-roll) T(-eye).
  ViewParameters v{{1, 2, 3}, {1, 2, 3}, 0.5f, 0};
  const ViewPose pose = ComputeViewPose(v);
  EXPECT_EQ(pose.angles, (Vector3{0.0f, 0.0f, 0.5f}));
  const CameraViewRecord r = BuildViewRecord(pose);
  Matrix4 expected;
  base::SetIdentityMatrix(expected);
  base::RotateMatrixZ(expected, -0.5f);
  base::TranslateMatrix(expected, -1, -2, -3);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(r.view[i], expected[i]) << i;
  // The inverse takes the camera's origin back to the eye.
  Vector3 eye;
  base::MultiplyMatrixVector(r.inverseView, {0, 0, 0}, eye);
  EXPECT_NEAR(eye.x, 1.0f, 1e-5f);
  EXPECT_NEAR(eye.z, 3.0f, 1e-5f);

  // Right-handed: the direction is eye - target, so the yaw is pi apart, the pitch negated.
  v = {{0, 0, 0}, {1, 1, 2}, 0.0f, 0};
  const ViewPose left = ComputeViewPose(v);
  v.rightHanded = 1;
  const ViewPose right = ComputeViewPose(v);
  EXPECT_NEAR(std::fabs(left.angles.y - right.angles.y), std::numbers::pi_v<float>, 1e-6f);
  EXPECT_FLOAT_EQ(right.angles.x, -left.angles.x);
  EXPECT_LT(left.angles.x, 0.0f);  // looking up: negative pitch about X
  // The left-handed view turns its direction into +z, the right-handed one into -z.
  for (const ViewPose& p : {left, right}) {
    const CameraViewRecord record = BuildViewRecord(p);
    Vector3 t;
    base::MultiplyMatrixVector(record.view, {1, 1, 2}, t);
    const float length = std::sqrt(6.0f);
    EXPECT_NEAR(t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.y, 0.0f, 1e-5f);
    EXPECT_NEAR(t.z, p.rightHanded ? -length : length, 1e-5f);
  }
}

TEST_F(CameraTest, PerspectiveMatricesOfBothHands) {
  ProjectionParameters b{400, 300, std::numbers::pi_v<float> / 2, 1, 101, 0};
  const Matrix4 left = BuildPerspectiveMatrix(b);
  EXPECT_FLOAT_EQ(left[5], 1.0f);  // 1 / tan(45 degrees)
  EXPECT_FLOAT_EQ(left[0], 0.75f);
  EXPECT_EQ(left[14], 1.0f);
  EXPECT_FLOAT_EQ(left[10], 101.0f / 100.0f);
  EXPECT_FLOAT_EQ(left[11], -101.0f / 100.0f);
  b.rightHanded = 1;
  const Matrix4 right = BuildPerspectiveMatrix(b);
  EXPECT_EQ(right[14], test::title_values::StandardDisplayValues().cameraRightHandedW);
  EXPECT_FLOAT_EQ(right[10], -101.0f / 100.0f);
  EXPECT_FLOAT_EQ(right[11], -101.0f / 100.0f);
  // The near plane maps to depth 0 and the far plane to 1, ahead of each camera.
  for (const auto& [m, sign] : {std::pair{left, 1.0f}, {right, -1.0f}}) {
    for (auto [z, depth] : {std::pair{1.0f, 0.0f}, {101.0f, 1.0f}}) {
      const auto p = Project(m.m, 0, 0, sign * z);
      EXPECT_NEAR(p[2], depth, 1e-5f) << sign << " " << z;
    }
  }
}

TEST_F(CameraTest, ProjectionRecordFloorsTheTangentAndNormalisesThePlanes) {
  ProjectionParameters b{400, 300, std::numbers::pi_v<float> / 2, 1, 101, 0};
  CameraProjectionRecord r = BuildProjectionRecord(b);
  EXPECT_DOUBLE_EQ(r.aspect, 4.0 / 3.0);
  EXPECT_FLOAT_EQ(r.focalDistance, 150.0f);
  // Left plane: (150, 0, -200) normalised.
  EXPECT_FLOAT_EQ(r.normals[0].x, 0.6f);
  EXPECT_FLOAT_EQ(r.normals[0].z, -0.8f);
  EXPECT_FLOAT_EQ(r.normals[3].y, -std::sqrt(0.5f));  // top: (0, -150, -150) normalised
  for (float fov : {0.0f, -1.0f, std::nanf("")}) {
    b.fieldOfView = fov;
    r = BuildProjectionRecord(b);
    EXPECT_FLOAT_EQ(r.focalDistance, 150.0f / test::title_values::StandardDisplayValues().cameraTangentFloor) << fov;
  }
  // A zero-sized picture leaves the planes' vectors unnormalised instead of dividing by zero.
  b = {0, 0, 1.0f, 1, 2, 0};
  r = BuildProjectionRecord(b);
  for (const Vector3& n : r.normals) EXPECT_EQ(n, (Vector3{0, 0, 0}));
}

TEST_F(CameraTest, TransformVector3InPlace) {
  Matrix4 m;
  base::SetIdentityMatrix(m);
  base::RotateMatrixZ(m, std::numbers::pi_v<float> / 2);
  m[3] = 10.0f;
  m[12] = 99.0f;  // the bottom row is not applied
  float p[3] = {1, 2, 3};
  TransformVector3(m.m, p, p);
  EXPECT_NEAR(p[0], 8.0f, 1e-5f);
  EXPECT_NEAR(p[1], 1.0f, 1e-5f);
  EXPECT_EQ(p[2], 3.0f);
}

}  // namespace
}  // namespace title::display

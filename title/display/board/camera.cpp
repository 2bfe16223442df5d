// The camera: a view and three projection blocks, from which every frame rebuilds a view record,
// a projection record and the two screen projections that the layer quads and the 2D overlay
// load. The screen projections are built on the render layer's projection stack and read back
// from it.
#include <cmath>
#include <new>

#include "title/base/matrix.h"
#include "title/memory/memory.h"
#include "title/display/board/board_display.h"
#include "title/display/display_constants.h"
#include "title/render/render.h"
#include "title/display/display_values.h"

namespace title::display {
namespace {

using base::Matrix4;
using base::Vector3;

// Null before CreateCamera, after a failed allocation and after DestroyCamera, so users must test
// it.
constinit CameraState* g_camera = nullptr;

// Elements lie row by row: row 2, column 3 is index 11.
float& At(Matrix4& m, int row, int column) { return m[4 * row + column]; }

// The tangent is taken in double and rounded once to float, which keeps the results of its callers
// identical for the same angle.
float RoundedTan(float angle) { return static_cast<float>(std::tan(static_cast<double>(angle))); }

// The vector times 1 / its length; a vector of length exactly 0 stays as it is.
Vector3 Normalised(Vector3 v) {
  const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
  const float length = static_cast<float>(std::sqrt(static_cast<double>(squared)));
  if (length != 0.0f) {
    const float r = 1.0f / length;
    v.x *= r;
    v.y *= r;
    v.z *= r;
  }
  return v;
}

void InitViewRecord(CameraViewRecord& record) {
  base::ZeroMatrix(record.view);
  base::ZeroMatrix(record.inverseView);
  record.pose = ViewPose{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0};
  record.rightHanded = 0;
}

ProjectionParameters DefaultProjectionParameters() {
  return {CurrentDisplayTitleValues().cameraDefaultWidth, CurrentDisplayTitleValues().cameraDefaultHeight, CurrentDisplayTitleValues().cameraDefaultFieldOfView, CurrentDisplayTitleValues().cameraDefaultNear, CurrentDisplayTitleValues().cameraDefaultFar,
          0};
}

// The display mode's size as floats.
void DisplaySize(float& width, float& height) {
  // The mode is asked for at each call, so the screen projections follow a changed display size at
  // the next update.
  const render::VideoModeRecord mode = render::GetDisplayModeRecord();
  width = static_cast<float>(mode.width);
  height = static_cast<float>(mode.height);
}

// Both screen projections: the frustum whose horizontal half extent at the near distance is
// `half_width_at_near` (left -a, right a; bottom and top swapped, so y runs down), then the
// look-at from in front of the display's centre, read back in the interface's layout.
CameraProjectionRecord BuildScreenRecord(const ProjectionParameters& block, bool from_aspect) {
  // Supplies the aspect, focal distance, normals and parameters; its matrix is replaced by the
  // read-back at the end.
  CameraProjectionRecord r = BuildProjectionRecord(block);
  // Must come before the identity is loaded, or another stack's matrix would be overwritten. The
  // projection stack is still selected on return.
  render::SelectMatrixStack(render::kMatrixModeProjection);
  float width = 0.0f, height = 0.0f;
  DisplaySize(width, height);
  const float hw = width * CurrentDisplayTitleValues().cameraHalfFactor;
  const float hh = height * CurrentDisplayTitleValues().cameraHalfFactor;
  // Similar triangles bring an extent at the focal distance down to the near plane: with near 10
  // and focal distance 1000, a half width of 640 becomes 6.4.
  const float k = r.parameters.nearDistance / r.focalDistance;
  render::LoadIdentityMatrix();
  // The aspect form derives the half width from the block's proportions, the other from the
  // display's width. For a 1280 x 720 block on a 1280 x 720 display both start from 640, since
  // 1280 / 720 * 360 = 640; they part when the proportions differ.
  const float a = from_aspect ? static_cast<float>(r.aspect * static_cast<double>(hh) * static_cast<double>(k)) : k * hw;
  const float half_height = k * hh;
  render::ApplyMatrixTransformA(-a, a, half_height, -half_height, r.parameters.nearDistance,
                                r.parameters.farDistance);
  // Eye and target share x and y, so the view runs straight along z through the display's centre.
  render::LookAt(hw, hh, r.focalDistance, hw, hh, CurrentDisplayTitleValues().cameraLookAtBase, CurrentDisplayTitleValues().cameraLookAtBase, CurrentDisplayTitleValues().cameraLookAtUp,
                 CurrentDisplayTitleValues().cameraLookAtBase);
  // Reads the product of the frustum and the look-at, so it must follow both calls.
  render::GetRenderStateFloats(603, r.matrix.m);
  return r;
}

}  // namespace

CameraState* CurrentCamera() { return g_camera; }

void InitCameraParameters(CameraParameters& parameters) {
  parameters.view = ViewParameters{{0.0f, 1.0f, CurrentDisplayTitleValues().cameraDefaultEyeDepth}, {0.0f, 1.0f, 0.0f}, 0.0f, 0};
  parameters.projections.fill(DefaultProjectionParameters());
}

// Leaves the handedness, aspect, tangent and focal distance alone; BuildProjectionRecord assigns
// those itself.
void InitProjectionRecord(CameraProjectionRecord& record) {
  base::ZeroMatrix(record.matrix);
  record.normals.fill(Vector3{0.0f, 0.0f, 0.0f});
  record.parameters = DefaultProjectionParameters();
}

// Does not set the handedness of the view or of block 0, so InitCameraParameters must have run on
// the camera first.
void SetDefaultCameraParameters(CameraState& camera) {
  ViewParameters& view = camera.parameters.view;
  view.eye = {CurrentDisplayTitleValues().cameraEyeFactor, CurrentDisplayTitleValues().cameraEyeFactor, CurrentDisplayTitleValues().cameraEyeFactor};
  view.target = {0.0f, 0.0f, 0.0f};
  view.roll = 0.0f;
  auto& blocks = camera.parameters.projections;
  DisplaySize(blocks[0].width, blocks[0].height);
  blocks[0].fieldOfView = CurrentDisplayTitleValues().cameraDefaultFieldOfView;
  blocks[0].nearDistance = CurrentDisplayTitleValues().cameraDefaultNear;
  blocks[0].farDistance = CurrentDisplayTitleValues().cameraDefaultFar;
  // Copied before the field of view and far distance change below, so block 1 shares the size,
  // near distance and handedness of block 0.
  blocks[1] = blocks[0];
  // The factor scales the tangent, not the angle, because the visible extent grows with the
  // tangent: a tangent of 1 and a factor of 0.5 would give atan(0.5), about 0.464 radians, not
  // half the angle.
  const float tangent = static_cast<float>(std::tan(CurrentDisplayTitleValues().cameraReferenceAngle));
  const float product = tangent * CurrentDisplayTitleValues().cameraAspectFactor;
  const float angle = static_cast<float>(std::atan(static_cast<double>(product)));
  // The same title value also places the default eye, so changing it moves the eye and widens or
  // narrows this field of view.
  blocks[1].fieldOfView = CurrentDisplayTitleValues().cameraEyeFactor * angle;
  blocks[1].farDistance = CurrentDisplayTitleValues().cameraScreenFar;
  // Equal blocks: the two screen projections differ at first only in how their half width is
  // found.
  blocks[2] = blocks[1];
  camera.lastChangeFlag = 0;
  camera.changeFlag = 0;
}

void CreateCamera() {
  // The camera lives in the title's heap and is known there by guest address; 0 means the
  // allocation failed.
  const uint32_t address = memory::OperatorNewNothrow(static_cast<uint32_t>(sizeof(CameraState)));
  if (address == 0) {
    g_camera = nullptr;
    return;
  }
  // Constructed in place in that memory, which is why DestroyCamera returns it through
  // OperatorDelete with its guest address.
  auto* camera = ::new (memory::HostPointer(address)) CameraState;
  InitViewRecord(camera->view);
  InitProjectionRecord(camera->projection);
  InitProjectionRecord(camera->screen);
  InitProjectionRecord(camera->aspectScreen);
  camera->changeFlag = 0;
  camera->lastChangeFlag = 0;
  InitCameraParameters(camera->parameters);
  camera->spareWord = 0;
  camera->spareByte = 0;
  InitCameraParameters(camera->spare1);
  InitCameraParameters(camera->spare2);
  g_camera = camera;
  // Must follow InitCameraParameters, whose handedness it keeps. The matrices stay zero until the
  // first UpdateCamera.
  SetDefaultCameraParameters(*camera);
}

void DestroyCamera() {
  if (g_camera != nullptr) memory::OperatorDelete(memory::GuestAddressOf(g_camera));
  g_camera = nullptr;
}

void UpdateCamera() {
  if (g_camera == nullptr) return;
  // Copied before it is cleared, so a change flagged between two updates can be read from
  // lastChangeFlag until the next update. The matrices are rebuilt whether or not it was set.
  g_camera->lastChangeFlag = g_camera->changeFlag;
  g_camera->changeFlag = 0;
  ComputeCameraMatrices(*g_camera, g_camera->parameters);
}

// Block 0 feeds the projection, block 1 the screen projection and block 2 the aspect one. The last
// is built last, so its matrix is what remains on the projection stack.
void ComputeCameraMatrices(CameraState& camera, const CameraParameters& parameters) {
  // Each record is built apart and then assigned, so parameters may lie inside the camera.
  const CameraViewRecord view = BuildViewRecord(ComputeViewPose(parameters.view));
  camera.view = view;
  const CameraProjectionRecord projection = BuildProjectionRecord(parameters.projections[0]);
  camera.projection = projection;
  const CameraProjectionRecord screen = BuildScreenProjection(parameters.projections[1]);
  camera.screen = screen;
  const CameraProjectionRecord aspect = BuildAspectScreenProjection(parameters.projections[2]);
  camera.aspectScreen = aspect;
}

ViewPose ComputeViewPose(const ViewParameters& v) {
  ViewPose pose{};
  pose.eye = {v.eye[0], v.eye[1], v.eye[2]};
  pose.rightHanded = v.rightHanded;
  Vector3 d;
  // Handedness turns the direction round. For an eye at (0, 0, 5) and a target at the origin, the
  // right-handed direction is (0, 0, 5) with yaw 0, the left-handed one (0, 0, -5) with yaw pi.
  if (v.rightHanded != 0) {
    d = {v.eye[0] - v.target[0], v.eye[1] - v.target[1], v.eye[2] - v.target[2]};
  } else {
    d = {v.target[0] - v.eye[0], v.target[1] - v.eye[1], v.target[2] - v.eye[2]};
  }
  const Vector3 angles = DirectionToAngles(d);
  // A direction says nothing about roll, so it is taken from the parameters in place of the 0 that
  // DirectionToAngles returns.
  pose.angles = {angles.x, angles.y, v.roll};
  return pose;
}

Vector3 DirectionToAngles(const Vector3& d) {
  const float s = d.x * d.x + d.z * d.z;
  const double yaw = std::atan2(static_cast<double>(d.x), static_cast<double>(d.z));
  // Looking up gives a negative pitch: (0, 1, 1) yields -pi / 4. Using atan2 with the horizontal
  // length keeps a vertical direction defined, with no division by 0.
  const double pitch = std::atan2(static_cast<double>(-d.y), std::sqrt(static_cast<double>(s)));
  return {static_cast<float>(pitch), static_cast<float>(yaw), 0.0f};
}

CameraViewRecord BuildViewRecord(const ViewPose& pose) {
  CameraViewRecord r;
  InitViewRecord(r);
  r.pose = pose;
  r.rightHanded = pose.rightHanded;
  base::SetIdentityMatrix(r.view);
  // The view undoes the pose, hence the negated angles and position. These steps do not commute,
  // so the order Z, X, Y and then the translation must stand.
  base::RotateMatrixZ(r.view, -pose.angles.z);
  base::RotateMatrixX(r.view, -pose.angles.x);
  base::RotateMatrixY(r.view, -pose.angles.y);
  base::TranslateMatrix(r.view, -pose.eye.x, -pose.eye.y, -pose.eye.z);
  // InvertMatrix4 works in place, so the view is copied first and survives.
  r.inverseView = r.view;
  base::InvertMatrix4(r.inverseView);
  return r;
}

CameraProjectionRecord BuildProjectionRecord(const ProjectionParameters& b) {
  CameraProjectionRecord r;
  InitProjectionRecord(r);
  r.rightHanded = b.rightHanded;
  r.parameters = b;
  r.aspect = static_cast<double>(b.width) / static_cast<double>(b.height);
  r.tangent = RoundedTan(b.fieldOfView * CurrentDisplayTitleValues().cameraHalfFactor);
  // A tangent below the floor, or NaN, is replaced by the floor.
  const float m = r.tangent - CurrentDisplayTitleValues().cameraTangentFloor >= 0.0f ? r.tangent : CurrentDisplayTitleValues().cameraTangentFloor;
  // Half the height over the tangent of half the angle: a height of 720 and 90 degrees give 720 /
  // 1 * 0.5 = 360. Only this divisor uses the floor; the stored tangent keeps its computed value.
  r.focalDistance = (b.height / m) * CurrentDisplayTitleValues().cameraHalfFactor;
  r.matrix = BuildPerspectiveMatrix(b);
  const float x = b.width * CurrentDisplayTitleValues().cameraHalfFactor;
  const float y = b.height * CurrentDisplayTitleValues().cameraHalfFactor;
  const float f = r.focalDistance;
  // Each normal is perpendicular to a side plane through the eye: (f, 0, -x) dotted with the edge
  // (x, 0, f) is 0. For a width of 960 and f = 360 it is (360, 0, -480) / 600 = (0.6, 0, -0.8).
  r.normals[0] = Normalised({f, 0.0f, -x});
  r.normals[1] = Normalised({-f, 0.0f, -x});
  r.normals[2] = Normalised({0.0f, f, -y});
  r.normals[3] = Normalised({0.0f, -f, -y});
  return r;
}

Matrix4 BuildPerspectiveMatrix(const ProjectionParameters& b) {
  Matrix4 m;
  // Elements not assigned below keep these base values, so they are part of the result.
  for (int i = 0; i < 16; ++i) m[i] = CurrentDisplayTitleValues().cameraBaseProjection[static_cast<size_t>(i)];
  const float q = 1.0f / RoundedTan(b.fieldOfView * CurrentDisplayTitleValues().cameraHalfFactor);
  At(m, 1, 1) = q;
  At(m, 0, 0) = (b.height / b.width) * q;
  const float depth = b.nearDistance - b.farDistance;
  // With near 1 and far 101, depth is -100 and both this element and the next are -1.01.
  At(m, 2, 2) = b.farDistance / depth;
  At(m, 2, 3) = (b.nearDistance * b.farDistance) / depth;
  At(m, 3, 2) = CurrentDisplayTitleValues().cameraRightHandedW;
  // Left-handed views look along +z, so the z column changes sign. With near 1 and far 101, z = 1
  // gives 1.01 - 1.01 = 0 and z = 101 gives 101 / 101 = 1 after division by w.
  if (b.rightHanded == 0) {
    At(m, 0, 2) = -At(m, 0, 2);
    At(m, 1, 2) = -At(m, 1, 2);
    At(m, 2, 2) = -At(m, 2, 2);
    At(m, 3, 2) = 1.0f;
  }
  return m;
}

CameraProjectionRecord BuildScreenProjection(const ProjectionParameters& block) {
  return BuildScreenRecord(block, false);
}

CameraProjectionRecord BuildAspectScreenProjection(const ProjectionParameters& block) {
  return BuildScreenRecord(block, true);
}

// Writes 16 floats in every case, zeros when there is no camera. A selector of 0x100 picks the
// plain screen matrix, since its low byte is 0.
float* CopyCameraMatrix(float* destination, uint32_t which) {
  if (g_camera == nullptr) {
    for (int i = 0; i < 16; ++i) destination[i] = 0.0f;
    return destination;
  }
  // Only the selector's low byte counts.
  const Matrix4& m = static_cast<uint8_t>(which) != 0 ? g_camera->aspectScreen.matrix : g_camera->screen.matrix;
  for (int i = 0; i < 16; ++i) destination[i] = m[i];
  return destination;
}

void TransformVector3(const float* m, const float* input, float* output) {
  Matrix4 matrix;
  // Matrix and point are copied before anything is written, so output may overlap either of them.
  for (int i = 0; i < 16; ++i) matrix[i] = m[i];
  const Vector3 point{input[0], input[1], input[2]};
  Vector3 result{0.0f, 0.0f, 0.0f};
  base::MultiplyMatrixVector(matrix, point, result);
  output[0] = result.x;
  output[1] = result.y;
  output[2] = result.z;
}

}  // namespace title::display

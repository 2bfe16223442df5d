/*
 * Stands in for a board display in tests by turning the calls made on it into data. Each override
 * first writes its line through Record, if recordCalls is set, and those handling parameter
 * blocks, polygons, hand-overs or textures then append the value to a list whatever that flag
 * says. Lists grow until Clear, so a test that runs several passes clears between them.
 */
#include "testing/display/recording_board_display.h"

#include <fmt/format.h>

#include <utility>

namespace test::display {

using title::display::BoardDisplayRef;

RecordingBoardDisplay::RecordingBoardDisplay() {
  block_.use_count = 1;  // the test's own use; nothing is destroyed when the others are released
  block_.weak_count = 1;
  block_.object = this;
}

void RecordingBoardDisplay::Publish() { title::display::PublishSharedDisplayRef(Ref()); }
// Puts an empty reference in place without checking that this display is the published one.
void RecordingBoardDisplay::Withdraw() { title::display::PublishSharedDisplayRef(BoardDisplayRef{}); }

// Leaves recordCalls, probe and the reference block as they are, so it can run while the display
// is published.
void RecordingBoardDisplay::Clear() {
  calls.clear();
  blocks.clear();
  polygons.clear();
  handOvers.clear();
  boundTextures.clear();
}

// The probe runs before the line is stored and before the caller appends its value: during the
// first SubmitPolygonData it still finds calls and polygons empty.
void RecordingBoardDisplay::Record(std::string line) {
  if (probe) line += probe();
  calls.push_back(std::move(line));
}

void RecordingBoardDisplay::SetBoardViewport(float source_width, float source_height) {
  if (recordCalls) Record(fmt::format("SetBoardViewport {} {}", source_width, source_height));
}
void RecordingBoardDisplay::StoreParameterBlock(const title::display::FrameParameterBlock& block) {
  if (recordCalls) Record("StoreParameterBlock");
  blocks.push_back(block);
}
void RecordingBoardDisplay::SetProjectionScale(float x, float y) {
  if (recordCalls) Record(fmt::format("SetProjectionScale {} {}", x, y));
}
void RecordingBoardDisplay::SetProjectionMode(uint8_t perspective) {
  if (recordCalls) Record(fmt::format("SetProjectionMode {}", perspective));
}
void RecordingBoardDisplay::SetDepthRange(float near_depth, float far_depth) {
  if (recordCalls) Record(fmt::format("SetDepthRange {} {}", near_depth, far_depth));
}
// The matrix contents are not kept, only the fact of the call.
void RecordingBoardDisplay::AppendAuxMatrix(const float*) {
  if (recordCalls) Record("AppendAuxMatrix");
}
void RecordingBoardDisplay::AppendAuxTriple(const float*) {
  if (recordCalls) Record("AppendAuxTriple");
}
void RecordingBoardDisplay::SubmitPolygonData(const title::display::PolygonDrawRecord& record, float sort_key) {
  if (recordCalls) Record("SubmitPolygonData");
  polygons.push_back({record, sort_key});
}
// Keeps the pointer, not the vertices, so read them only while the caller's buffer lives.
void RecordingBoardDisplay::FinishFrameBatches(const title::display::ConvertedVertex* vertices, uint32_t vertex_count) {
  if (recordCalls) Record(fmt::format("FinishFrameBatches {}", vertex_count));
  handOvers.push_back({vertices, vertex_count});
}
void RecordingBoardDisplay::BindBoardTexture(uint32_t texture_unit, title::render::TextureRecord* texture,
                                             uint32_t filter) {
  if (recordCalls) Record(fmt::format("BindBoardTexture {} {} {}", texture_unit, texture ? "texture" : "none", filter));
  // A null texture is stored too, keeping one entry per bind.
  boundTextures.push_back(texture);
}
void RecordingBoardDisplay::SetTextureEnvironmentValue(float value) {
  if (recordCalls) Record(fmt::format("SetTextureEnvironmentValue {}", value));
}
void RecordingBoardDisplay::SetScalingMode(uint32_t mode) {
  if (recordCalls) Record(fmt::format("SetScalingMode {}", mode));
}
void RecordingBoardDisplay::SetPictureLevel(float level) {
  if (recordCalls) Record(fmt::format("SetPictureLevel {}", level));
}
void RecordingBoardDisplay::ApplyPictureLevel() {
  if (recordCalls) Record("ApplyPictureLevel");
}

}  // namespace test::display

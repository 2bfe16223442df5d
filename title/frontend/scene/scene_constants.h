// Values of the 2D scene toolkit that the title image would supply. Every value here is ours
// (chosen for this program); tests read them rather than repeating them.
#pragma once

#include <cstdint>

namespace title::frontend {

// Ours: the scene task's name (the task manager copies at most 31 characters).
inline constexpr const char* kSceneTaskName = "SceneObjectTask";
// The scene task's level: the highest, after every screen of a tick.
inline constexpr int32_t kSceneTaskLevel = 4;
// Ours: the deepest nesting of kind-3 track lists a walk follows (a cyclic or runaway tree of a
// bank ends there, logged once).
inline constexpr uint32_t kSceneListNestingLimit = 16;
// Ours: the most tracks the nested lists of one walk (one draw, one tick) hold in all. Nesting
// alone bounds a walk's depth, not its work: lists whose tracks lead back to them are entered
// once per path, K^16 times for K such tracks. A walk that would pass the bound ends there,
// logged once per item.
inline constexpr uint32_t kSceneWalkTrackLimit = 4096;
// Ours: the deepest parent chain a track transform follows (logged once when cut).
inline constexpr uint32_t kSceneParentChainLimit = 32;
// Ours: the rotation threshold of the object's and the tracks' transforms: an angle whose
// magnitude is not above it is skipped. One constant for every rotation step of the chains; the
// overlay's items have their own angle threshold, which comes with the title's values.
inline constexpr float kSceneRotationEpsilon = 1.0f / 4096.0f;
// Ours: the default source rectangle of a sprite record: empty, so the whole frame or texture.
inline constexpr float kSceneDefaultSourceRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Degrees to radians for the curves' angles.
inline constexpr float kSceneDegreesToRadians = 0.017453292519943295f;

// The video mode a layout is given in unless its creator says otherwise, and the one an item of
// no known size takes.
inline constexpr int32_t kSceneDefaultVideoMode = 13;
// The draw slot of a default descriptor.
inline constexpr int32_t kSceneDefaultDrawSlot = 6;

}  // namespace title::frontend

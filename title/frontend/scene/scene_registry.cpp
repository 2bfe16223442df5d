// The scene-object registry: handles, the ordered object map, the release list, the scene task
// with its passes, the by-handle operations and the one-shot evaluation of a descriptor.
#include <bit>
#include <cmath>
#include <map>
#include <new>
#include <vector>

#include "rex/app/app.h"
#include "rex/base/static_slot.h"
#include "title/memory/memory.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/scene/scene_constants.h"
#include "title/frontend/scene/scene_object.h"

namespace title::frontend {
namespace {

using ObjectMap = std::map<SceneObjectHandle, SceneObjectBase*>;
using ReleaseList = std::vector<SceneObjectHandle>;

// The scene task: every tick it deletes the released objects and updates the rest; each frame
// it draws them; in the late call it collects the ones that ended and deletes the released.
class SceneTask final : public base::Task {
 public:
  uint8_t OnStart() override {
    base::SetTaskEveryTick(*this, 1);
    return 1;
  }
  uint8_t OnUpdate() override {
    DeleteReleasedSceneObjects();
    UpdateSceneObjects();
    return 0;
  }
  uint8_t OnEnd() override { return 1; }
  void OnDraw() override { DrawSceneObjects(); }
  void OnLateCall() override {
    CollectFinishedSceneObjects();
    DeleteReleasedSceneObjects();
  }
};

// The registry's three objects, built by their rows.
constinit rex::StaticSlot<ObjectMap> g_objects;
constinit rex::StaticSlot<ReleaseList> g_release;
constinit rex::StaticSlot<SceneTask> g_task;
constinit SceneObjectHandle g_counter = 0;
constinit uint32_t g_epoch = 0;

void DestroyObjectMap() { g_objects.Destroy(); }  // the entries, not the objects
void DestroyReleaseList() { g_release.Destroy(); }
void DestroySceneTaskObject() { g_task.Destroy(); }

// Destroys an object of the registry and frees its memory (the title's delete).
void DeleteObject(SceneObjectBase* object) {
  if (object == nullptr) return;
  const uint32_t address = memory::GuestAddressOf(object);
  object->~SceneObjectBase();
  memory::OperatorDelete(address);
}

SceneObject* Find(SceneObjectHandle handle) { return dynamic_cast<SceneObject*>(LookupSceneObject(handle)); }

// A walk in ascending handle order that re-tests the end after every call; objects made during
// it are visited when their handle comes later, and none is deleted during it.
template <class Fn>
void Walk(Fn&& fn) {
  ObjectMap* map = g_objects.get();
  if (map == nullptr) return;
  for (auto it = map->begin(); it != map->end(); ++it)
    if (it->second != nullptr) fn(it->first, *it->second);
}

}  // namespace

// --- rows ----------------------------------------------------------------------------------------

void ConstructSceneObjectMap() {
  g_objects.Construct();
  rex::app::RegisterExitFunction(DestroyObjectMap);
}
void ConstructSceneReleaseList() {
  g_release.Construct();
  rex::app::RegisterExitFunction(DestroyReleaseList);
}
void ConstructSceneTask() {
  g_task.Construct();
  rex::app::RegisterExitFunction(DestroySceneTaskObject);
}

void BuildSceneRegistry() {
  ++g_epoch;
  g_objects.Construct();
  g_release.Construct();
  g_task.Construct();
}

void DestroySceneRegistry() {
  ++g_epoch;
  if (ObjectMap* map = g_objects.get())
    for (auto& [handle, object] : *map) DeleteObject(object);
  g_objects.Destroy();
  g_release.Destroy();
  g_task.Destroy();
}

uint32_t SceneRegistryEpoch() { return g_epoch; }
uint32_t& SceneHandleCounter() { return g_counter; }
size_t CountSceneObjects() { return g_objects.get() ? g_objects.get()->size() : 0; }
const std::vector<SceneObjectHandle>* SceneReleaseList() { return g_release.get(); }
base::Task* SceneTaskObject() { return g_task.get(); }

// --- life of the registry ---------------------------------------------------------------------------

void StartSceneTask() {
  g_counter = 0;
  if (SceneTask* task = g_task.get()) {
    if (base::StartTaskAtLevel(*task, kSceneTaskName, kSceneTaskLevel) == 0)
      rex::log::Warning(kFrontendLog, "the scene task was not started");
  } else {
    rex::log::Error(kFrontendLog, "there is no scene task to start");
  }
}

void StopSceneTask() {
  if (SceneTask* task = g_task.get()) base::EndTask(*task);
  // The banks the objects play are released next: no object, nor anchors taken from one, may
  // outlive this.
  ++g_epoch;
  if (ObjectMap* map = g_objects.get()) {
    const size_t n = map->size();
    for (auto& [handle, object] : *map) DeleteObject(object);
    map->clear();
    if (n != 0) rex::log::Debug(kFrontendLog, "scene task stopped: {} scene objects deleted", n);
  }
  if (ReleaseList* list = g_release.get()) list->clear();
}

// --- objects ---------------------------------------------------------------------------------------

SceneObjectHandle RegisterSceneObject(SceneObjectBase* object) {
  ObjectMap* map = g_objects.get();
  if (map == nullptr || object == nullptr) {
    if (object != nullptr) {
      rex::log::Error(kFrontendLog, "scene object not registered: there is no registry");
      DeleteObject(object);
    }
    return 0;
  }
  do {
    ++g_counter;  // unsigned: wraps
  } while (g_counter == 0 || map->contains(g_counter));
  map->emplace(g_counter, object);
  return g_counter;
}

SceneObjectHandle CreateSceneObject(const SceneObjectDesc* desc) {
  if (desc == nullptr) return 0;
  SceneObject* object = memory::TitleNew<SceneObject>(*desc);
  try {
    return RegisterSceneObject(object);
  } catch (...) {
    DeleteObject(object);
    throw;
  }
}

SceneObjectBase* LookupSceneObject(SceneObjectHandle handle) {
  ObjectMap* map = g_objects.get();
  if (map == nullptr) return nullptr;
  const auto it = map->find(handle);
  return it != map->end() ? it->second : nullptr;
}

void ReleaseSceneObject(SceneObjectHandle handle) {
  if (ReleaseList* list = g_release.get()) list->push_back(handle);
}

void DrawSceneDescriptorOnce(const SceneObjectDesc* desc, AnchorMap* anchors) {
  if (desc == nullptr) return;
  AnchorCollector collector(*desc, anchors);
  collector.DrawSceneObject();
}

namespace {

// What an anchor walk reads besides time: the registry's life, the item and its block, the
// track or list it starts from, whether the object is hidden, its flip, its alpha and its
// matrix (which holds its position, rotation, scale, pivot and video modes).
std::array<uint32_t, 32> PoseOf(const SceneObject& object) {
  std::array<uint32_t, 32> pose{};
  const SceneSpan& span = object.item.span();
  const auto host = reinterpret_cast<uintptr_t>(span.host);
  const Matrix4 m = object.ObjectMatrix();
  size_t i = 0;
  for (const uint32_t word :
       {g_epoch, object.item.address(), span.begin, span.end, static_cast<uint32_t>(host),
        static_cast<uint32_t>(uint64_t{host} >> 32), object.currentTrack.address(), object.lastTrackList.address(),
        object.flags & kSceneHidden, std::bit_cast<uint32_t>(object.colour[3]), std::bit_cast<uint32_t>(object.flip[0]),
        std::bit_cast<uint32_t>(object.flip[1])})
    pose[i++] = word;
  for (const float v : m.m) pose[i++] = std::bit_cast<uint32_t>(v);
  return pose;
}

// Whether every noted time, derived again from t as the walk derived it, answers as it did.
bool TimesAnswerAlike(const std::vector<AnchorSource::Time>& times, float t) {
  if (times.empty() || times.size() > AnchorCollector::kNotedTimes) return false;
  float at[AnchorCollector::kNotedTimes];
  for (size_t i = 0; i < times.size(); ++i) {
    const AnchorSource::Time& k = times[i];
    if (k.from >= static_cast<int32_t>(i)) return false;
    const float v = k.from < 0 ? t : SceneLocalTime(at[k.from], k.start, k.rate, k.base);
    if (std::isnan(v)) return false;
    if (k.exact ? std::bit_cast<uint32_t>(v) != k.bits : !(k.low <= v && v <= k.high)) return false;
    at[i] = v;
  }
  return true;
}

}  // namespace

bool RefreshSceneAnchors(const SceneObjectDesc& desc, AnchorMap& anchors, AnchorSource& source) {
  AnchorCollector collector(desc, &anchors);
  const std::array<uint32_t, 32> pose = PoseOf(collector);
  if (source.valid && source.anchorCount == anchors.size() && source.pose == pose &&
      TimesAnswerAlike(source.times, collector.currentTime))
    return false;
  anchors.clear();
  collector.NoteTimes(&source.times);
  collector.DrawSceneObject();
  source.valid = collector.TimesComplete() && !std::isnan(collector.currentTime);
  source.anchorCount = anchors.size();
  source.pose = pose;
  return true;
}

// --- passes ------------------------------------------------------------------------------------------

void UpdateSceneObjects() {
  Walk([](SceneObjectHandle, SceneObjectBase& o) { o.UpdateSceneObject(); });
}

void DrawSceneObjects() {
  Walk([](SceneObjectHandle, SceneObjectBase& o) { o.DrawSceneObject(); });
}

void CollectFinishedSceneObjects() {
  Walk([](SceneObjectHandle h, SceneObjectBase& o) {
    if (o.AdvanceSceneObject()) ReleaseSceneObject(h);
  });
}

void DeleteReleasedSceneObjects() {
  ReleaseList* list = g_release.get();
  ObjectMap* map = g_objects.get();
  if (list == nullptr) return;
  // By position: handles released while the pass runs are deleted in it too.
  for (size_t i = 0; i < list->size(); ++i) {
    if (map == nullptr) break;
    const auto it = map->find((*list)[i]);
    if (it == map->end()) continue;
    SceneObjectBase* object = it->second;
    map->erase(it);
    DeleteObject(object);
  }
  list->clear();
}

// --- by handle ---------------------------------------------------------------------------------------

bool IsSceneObjectHidden(SceneObjectHandle handle) {
  SceneObject* o = Find(handle);
  return o != nullptr && o->IsHidden() != 0;
}
bool IsSceneObjectDone(SceneObjectHandle handle) {
  SceneObject* o = Find(handle);
  return o != nullptr && o->IsDone() != 0;
}
void SetSceneObjectHidden(SceneObjectHandle handle, bool hidden) {
  if (SceneObject* o = Find(handle)) o->SetHidden(hidden ? 1 : 0);
}
float* GetSceneObjectTimer(SceneObjectHandle handle) {
  SceneObject* o = Find(handle);
  return o != nullptr ? o->GetTime() : nullptr;
}
void SetSceneObjectPosition(SceneObjectHandle handle, const Vector3* position) {
  if (SceneObject* o = Find(handle)) o->SetPosition(position);
}

}  // namespace title::frontend

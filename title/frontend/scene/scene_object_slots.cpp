// Operations of a scene object that other areas reach by its handle and by their place among
// the object's operations.
#include "title/frontend/scene/scene_object.h"

namespace title::frontend {

void CallSceneObjectSlot31(SceneObjectHandle handle, float speed) {
  if (auto* object = dynamic_cast<SceneObject*>(LookupSceneObject(handle))) object->SetSpeed(&speed);
}

}  // namespace title::frontend

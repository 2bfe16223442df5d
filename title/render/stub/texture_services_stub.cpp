/*
 * Keeps a copy of each loaded archive entry's bytes in a map under a numeric handle, until a
 * release or reset drops it.
 */
#include "title/render/render.h"

#include <map>

namespace title::render {
namespace {

std::map<uint32_t, StubTexture> g_textures;
uint32_t g_next_handle = 1;

}  // namespace

void LoadTextureFromImage(const std::vector<uint32_t>& ids, const files::ArchiveDirectory& directory,
                          std::vector<uint32_t>& handles) {
  if (!handles.empty()) return;
  const int32_t count = files::GetArchiveEntryCount(&directory);
  // A negative count becomes a huge size_t and fails here too, leaving `handles` empty.
  if (static_cast<size_t>(count) != ids.size()) return;
  handles.assign(ids.size(), 0);
  for (int32_t i = 0; i < count; ++i) {
    if (directory.entries[static_cast<size_t>(i)].unpackedSize != 0) continue;
    const uint8_t* bytes = files::GetArchiveEntryData(&directory, i);
    uint32_t size = files::GetArchiveEntrySize(&directory, i);
    if (!bytes) continue;
    // Skipped entries use up no number: with the second of three skipped, a fresh start gives 1,
    // 0, 2.
    uint32_t handle = g_next_handle++;
    g_textures[handle] = StubTexture{ids[static_cast<size_t>(i)], 1, {bytes, bytes + size}};
    handles[static_cast<size_t>(i)] = handle;
  }
}

// The caller's vector keeps its stale handles, so LoadTextureFromImage ignores it until it is
// emptied.
void ReleaseResourceTexture(const std::vector<uint32_t>& handles) {
  for (uint32_t h : handles) {
    auto it = g_textures.find(h);
    if (h == 0 || it == g_textures.end() || it->second.references == 0) continue;
    if (--it->second.references == 0) g_textures.erase(it);
  }
}

// The pointer survives other loads and releases, but not this texture's own erasure.
const StubTexture* FindStubTexture(uint32_t handle) {
  auto it = g_textures.find(handle);
  return it == g_textures.end() ? nullptr : &it->second;
}

int LiveStubTextures() { return static_cast<int>(g_textures.size()); }

void ResetStubTextures() {
  g_textures.clear();
  // Handles kept from before the reset can then name new textures.
  g_next_handle = 1;
}

}  // namespace title::render

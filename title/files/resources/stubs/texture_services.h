// Stand-in for the texture manager's calls that the resource groups make, until the texture
// subsystem exists: textures are records of their id and bytes with a reference count.
#pragma once

#include <cstdint>
#include <vector>

#include "title/files/archive.h"

namespace zqr::resources {

// For each stored entry i of the directory, a texture under ids[i]; the handles go to
// `handles` (0 for compressed entries). Nothing happens unless `handles` is empty and the
// number of ids equals the number of entries.
void LoadTextureFromImage(const std::vector<uint32_t>& ids, const files::ArchiveDirectory& directory,
                          std::vector<uint32_t>& handles);
// Drops one reference of each non-null handle; a texture whose count reaches 0 is destroyed.
void ReleaseResourceTexture(const std::vector<uint32_t>& handles);

struct StubTexture {
  uint32_t id = 0;
  uint32_t references = 0;
  std::vector<uint8_t> bytes;
};
// The live texture of a handle, or null.
const StubTexture* FindStubTexture(uint32_t handle);
int LiveStubTextures();
void ResetStubTextures();

}  // namespace zqr::resources

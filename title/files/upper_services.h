// The file layer's side of the services the areas above it install (files.h): calls that
// answer "nothing" while no table, or no entry, is installed.
#pragma once

#include <cstdint>
#include <vector>

#include "title/files/archive.h"

namespace title::files {

bool HasEmbeddedFile(const char* path);
uint32_t GetEmbeddedFileSize(const char* path);
bool ReadEmbeddedFile(const char* path, uint8_t* destination, uint32_t capacity);
void StartDiscErrorThread();

void LoadResourceTextures(const std::vector<uint32_t>& keys, const ArchiveDirectory& archive,
                          std::vector<uint32_t>& textures);
void ReleaseResourceTextures(const std::vector<uint32_t>& textures);

}  // namespace title::files

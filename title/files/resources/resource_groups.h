// Resource groups: the unit in which the title loads its 2D resources. A group's archive
// holds its record file (48-byte records) and its image archive (one DDS image per entry).
// Groups are requested, polled and released by definition id under a use count; loading
// advances only inside the poll. Lookups by item id answer null or 0 until a group is loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "title/files/file_system.h"

namespace title::files {

struct ResourceDefinition;

// 48 bytes as stored: word 0 the position of the record's image, bytes 32-47 four floats.
struct GroupRecord {
  std::array<uint8_t, 48> bytes{};
  uint32_t ImagePosition() const;
  float Rect(int i) const;  // 0..3: x, y, width, height
};

struct ResourceGroup {
  const ResourceDefinition* definition = nullptr;
  files::FileRequest recordFile;
  uint8_t recordsLoaded = 0;
  files::FileRequest imageFile;
  uint8_t imagesLoaded = 0;
  std::vector<GroupRecord> records;
  std::vector<uint32_t> images;
  uint32_t refCount = 0;
  uint8_t loadFailed = 0;  // a read of this load failed (logged once)

  ResourceGroup();
  ~ResourceGroup();
  // Groups move only while the table is sized, before any of their requests is open; the
  // source keeps no request.
  ResourceGroup(ResourceGroup&& other) noexcept;
  ResourceGroup& operator=(ResourceGroup&&) = delete;
  ResourceGroup(const ResourceGroup&) = delete;
};

std::vector<ResourceGroup>& GetResourceGroups();

uint32_t RequestResourceGroup(uint32_t id);
uint8_t PollResourceGroup(uint32_t id);
void ReleaseResourceGroup(uint32_t id);
int32_t FindGroupIndex(uint32_t id);
uint32_t BeginGroupLoad(ResourceGroup* group);
uint8_t ServiceResourceGroup(ResourceGroup* group);
void ReleaseGroupData(ResourceGroup* group);
void BuildGroupFileName(std::string* out, const char* prefix, const std::string& name);
void DestroyResourceGroups(ResourceGroup* first, ResourceGroup* last);
// The exit function of the title's resource-group array (a global object of the initialiser
// table without an initialiser): DestroyResourceGroups over its records, the storage freed, the
// array empty. It runs before the file system's exit, which the groups' requests need.
void DestroyResourceGroupArray();

// Reads a record file: every record the record table names. Error when a count or offset
// reaches past the file.
rex::Result<std::vector<GroupRecord>> ParseRecordFile(rex::ByteView file);

// Lookups by group item id.
using GroupItemId = uint32_t;
using GroupItemHandle = uint32_t;
inline constexpr GroupItemHandle kNoGroupItem = 0xFFFFFFFFu;

GroupItemHandle ResolveRecordId(GroupItemId id);
GroupItemHandle ResolveImageId(GroupItemId id);
const GroupRecord* FindGroupRecord(GroupItemId id);
uint32_t FindGroupItemTexture(GroupItemId id);

}  // namespace title::files

/*
 * Loads groups of records and images from archives, shares them under a use count and finds single
 * items by id. A request opens two members of one archive; later polls take in each half once its
 * read has ended, and the last release closes both requests and gives the textures back. Lookups
 * turn an item id into a handle of group index and position, then answer from that group. They all
 * rest on one global vector in the order of the definitions file, so the definition tables must be
 * filled first.
 */
#include "title/files/resources/resource_groups.h"

#include <fmt/format.h>

#include "rex/base/log.h"
#include "title/files/resources/name_table.h"
#include "title/files/resources/resource_tables.h"
#include "title/files/resources/resources_constants.h"
#include "title/files/upper_services.h"

namespace title::files {
namespace {

using rex::log::kFs;

// A group's place here is the index that handles carry, so reordering the vector or removing a
// group would break them.
std::vector<ResourceGroup> g_groups;

ResourceGroup* GroupOfId(uint32_t id) {
  int32_t index = FindGroupIndex(id);
  if (index < 0 || static_cast<size_t>(index) >= g_groups.size()) return nullptr;
  return &g_groups[static_cast<size_t>(index)];
}

const char* GroupName(const ResourceGroup* g) {
  return g->definition ? g->definition->fileName.c_str() : "(no definition)";
}

// Splits an id into kind (bit 16), definition id (bits 17-27) and item, and answers with group
// index and position. If definition 3 is stored second and its record 12 first, (3 << 17) | 12
// becomes (1 << 17) | 0 = 0x20000.
GroupItemHandle ResolveItem(GroupItemId id, bool image) {
  if (((id & 0x10000u) != 0) != image) return kNoGroupItem;
  const DefinitionEntry* e = FindByKey(GetResourceTables().definitionsById, (id >> 17) & 0x7FFu);
  if (!e) return kNoGroupItem;
  const auto& list = image ? e->definition.imageNames : e->definition.recordNames;
  // Bit 16 stays in the key because image ids are stored with it set: image 5 is looked up as
  // 0x10005.
  const KeyedStringRecord* r = FindByKey(list, id & 0x1FFFFu);
  if (!r || r->value > 0x1FFFFu) return kNoGroupItem;
  return ((e->definition.otherKey & 0x7FFFu) << 17) | r->value;
}

// The loaded group a handle names, or null.
const ResourceGroup* LoadedGroupOf(GroupItemHandle h) {
  size_t index = (h >> 17) & 0x7FFu;
  if (index >= g_groups.size()) return nullptr;
  const ResourceGroup& g = g_groups[index];
  // Both halves must be in, so a lookup between the two arrivals finds nothing rather than a
  // record without its images.
  return g.recordsLoaded == 1 && g.imagesLoaded == 1 ? &g : nullptr;
}

}  // namespace

uint32_t GroupRecord::ImagePosition() const { return rex::LoadBe32(bytes.data()); }
// The mask keeps the read inside the 48 bytes: i = 2 reads at 40, and i = 4 wraps round to 0.
float GroupRecord::Rect(int i) const { return rex::LoadBeF32(bytes.data() + 32 + 4 * (i & 3)); }

ResourceGroup::ResourceGroup() {
  files::InitFileRequest(&recordFile);
  files::InitFileRequest(&imageFile);
}

ResourceGroup::~ResourceGroup() { DestroyResourceGroups(this, this + 1); }

// The requests are copied as they stand, so the source's are set up afresh below; otherwise its
// destructor would destroy requests that now belong to the new group.
ResourceGroup::ResourceGroup(ResourceGroup&& other) noexcept
    : definition(other.definition),
      recordFile(other.recordFile),
      recordsLoaded(other.recordsLoaded),
      imageFile(other.imageFile),
      imagesLoaded(other.imagesLoaded),
      records(std::move(other.records)),
      images(std::move(other.images)),
      refCount(other.refCount),
      loadFailed(other.loadFailed) {
  files::InitFileRequest(&other.recordFile);
  files::InitFileRequest(&other.imageFile);
}

std::vector<ResourceGroup>& GetResourceGroups() { return g_groups; }

// In the by-id table otherKey is the definition's place in the file, which is also the group's
// place in the vector.
int32_t FindGroupIndex(uint32_t id) {
  const DefinitionEntry* e = FindByKey(GetResourceTables().definitionsById, id);
  return e ? static_cast<int32_t>(e->definition.otherKey) : -1;
}

uint32_t RequestResourceGroup(uint32_t id) {
  ResourceGroup* g = GroupOfId(id);
  return g ? BeginGroupLoad(g) : 0;
}

// An unknown id answers 0, the same as a finished load, so a caller that waits on it does not
// hang.
uint8_t PollResourceGroup(uint32_t id) {
  ResourceGroup* g = GroupOfId(id);
  return g ? ServiceResourceGroup(g) : 0;
}

void ReleaseResourceGroup(uint32_t id) {
  if (ResourceGroup* g = GroupOfId(id)) ReleaseGroupData(g);
}

void BuildGroupFileName(std::string* out, const char* prefix, const std::string& name) {
  out->clear();
  out->reserve(std::char_traits<char>::length(prefix) + name.size());
  out->append(prefix);
  out->append(name);
}

uint32_t BeginGroupLoad(ResourceGroup* g) {
  if (g->refCount != 0) {
    ++g->refCount;
    return 0;
  }
  // Record names alone decide: a definition with images but no records opens no file.
  if (g->definition && !g->definition->recordNames.empty()) {
    const DataFileNames& names = CurrentDataFileNames();
    std::string archive;
    BuildGroupFileName(&archive, names.groupFolderPrefix, g->definition->fileName);
    files::OpenFile(&g->recordFile, archive.c_str(), names.groupRecordMember, 7, 1);
    g->recordsLoaded = 0;
    files::OpenFile(&g->imageFile, archive.c_str(), names.groupImageMember, 7, 1);
    g->imagesLoaded = 0;
    g->loadFailed = 0;
  } else {
    // Nothing to load: the group is loaded at once.
    g->recordsLoaded = 1;
    g->imagesLoaded = 1;
  }
  g->refCount = 1;
  return 1;
}

// Follows a table of 32-bit offsets to the 48-byte records. One bad offset rejects the whole file,
// and the records read before it are dropped.
rex::Result<std::vector<GroupRecord>> ParseRecordFile(rex::ByteView file) {
  using rex::ErrorKind;
  if (!file.Has(0, 12)) {
    return rex::MakeError(ErrorKind::kFailed, fmt::format("record file of {} bytes has no header", file.size()));
  }
  uint32_t count = file.Be32(4);
  uint32_t table = file.Be32(8);
  // Checked before the reserve, so a count such as 0x40000000 ends as an error and not as a huge
  // allocation.
  if (!HoldsArray(file, table, count, 4)) {
    return rex::MakeError(ErrorKind::kFailed, fmt::format("{} records at {} run past the file", count, table));
  }
  std::vector<GroupRecord> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = file.Be32(table + size_t{i} * 4);
    GroupRecord r;
    if (!file.Copy(at, r.bytes.data(), r.bytes.size())) {
      return rex::MakeError(ErrorKind::kFailed, fmt::format("record {} at {} runs past the file", i, at));
    }
    out.push_back(r);
  }
  return out;
}

// Moves a load on by one poll and answers 1 while a half is outstanding. Failed reads are settled
// first, then the halves that have arrived are taken in.
uint8_t ServiceResourceGroup(ResourceGroup* g) {
  // Noted before any work, so the closing step at the end runs in the poll that completes the load
  // and not in later ones.
  bool incomplete = !g->recordsLoaded || !g->imagesLoaded;
  // A read that failed (a missing or unreadable archive) ends the load: the group stays without
  // records or images, and its poll answers done, so no wait lasts for ever. One line per load.
  // After a disc error no request moves on, so a busy one counts as failed too; it is closed
  // when the group is released.
  auto end_failed = [&](files::FileRequest* r, uint8_t* loaded) {
    if (*loaded || !files::HasFileFailed(r)) return;
    // Only the group whose own read failed says so; the others just end with it.
    if (!g->loadFailed && files::HasOwnFileFailed(r)) {
      rex::log::Error(kFs, "group \"{}\": \"{}\" could not be read; the group has no items", GroupName(g),
                      r->archivePath ? r->archivePath : (r->fileName ? r->fileName : ""));
    }
    g->loadFailed = 1;
    if (!files::IsFileBusy(r)) files::CloseFile(r, 1);
    *loaded = 1;
  };
  // Must come before the blocks below: a half marked loaded here is skipped there.
  end_failed(&g->recordFile, &g->recordsLoaded);
  end_failed(&g->imageFile, &g->imagesLoaded);
  if (!g->recordsLoaded && !files::IsFileBusy(&g->recordFile) && files::GetFileData(&g->recordFile)) {
    auto records = ParseRecordFile(
        rex::ByteView(files::GetFileData(&g->recordFile), files::GetFileSize(&g->recordFile)));
    g->records.clear();
    if (records) {
      g->records = std::move(*records);
    } else {
      rex::log::Error(kFs, "group \"{}\": record file rejected: {}", GroupName(g), records.error().message);
    }
    // The records hold their own copies of the bytes, so the file can go. A rejected file counts
    // as loaded too, which lets the poll end.
    files::CloseFile(&g->recordFile, 1);
    g->recordsLoaded = 1;
  }
  if (!g->imagesLoaded && !files::IsFileBusy(&g->imageFile) && files::GetFileData(&g->imageFile)) {
    files::ArchiveDirectory dir;
    files::InitFileList(&dir);
    files::ParseArchiveDirectory(&dir, files::GetFileData(&g->imageFile), files::GetFileSize(&g->imageFile));
    std::vector<uint32_t> ids;
    if (g->definition) {
      const ResourceDefinition& d = *g->definition;
      ids.reserve(d.imageNames.size());
      for (uint32_t j = 0; j < d.imageNames.size(); ++j) {
        const KeyedStringRecord* r = FindByKey(d.imageNames, j);
        // The by-index definition lists images by file position, with the stored id as value.
        // Definition 3 and stored id 0x10006 give 0x10000000 | 0x60000 | 0x10006 = 0x10070006.
        ids.push_back(0x10000000u | ((d.otherKey & 0x7FFFu) << 17) | (r ? r->value : 0));
      }
    }
    LoadResourceTextures(ids, dir, g->images);
    files::ResetFileList(&dir);
    files::CloseFile(&g->imageFile, 1);
    g->imagesLoaded = 1;
  }
  bool busy = !(g->recordsLoaded && g->imagesLoaded);
  if (incomplete && !busy) {
    // Both members come from one archive, so its cached copy is let go when neither half is
    // waiting for it, after a failed load as well.
    files::ReleaseCachedArchive();
    if (!g->loadFailed) {
      rex::log::Info(kFs, "group \"{}\" loaded: {} records, {} images", GroupName(g), g->records.size(),
                     g->images.size());
    }
  }
  return busy ? 1 : 0;
}

void ReleaseGroupData(ResourceGroup* g) {
  if (g->refCount == 0) return;
  if (--g->refCount != 0) return;
  g->records.clear();
  // Closing also cancels a read still under way, so a group can be released in the middle of its
  // load.
  files::CloseFile(&g->recordFile, 1);
  // Needs the handles, so it comes before the list is cleared.
  ReleaseResourceTextures(g->images);
  g->images.clear();
  files::CloseFile(&g->imageFile, 1);
  g->recordsLoaded = 0;
  g->imagesLoaded = 0;
  g->refCount = 0;
  g->loadFailed = 0;
}

void DestroyResourceGroups(ResourceGroup* first, ResourceGroup* last) {
  // What a group's destruction does, leaving each group empty and safe to destroy again.
  for (ResourceGroup* g = first; g != last; ++g) {
    g->images = {};
    g->records = {};
    files::DestroyFileRequest(&g->imageFile);
    files::DestroyFileRequest(&g->recordFile);
  }
}

void DestroyResourceGroupArray() {
  // clear() below runs the destructors, so each group goes through DestroyResourceGroups a second
  // time.
  DestroyResourceGroups(g_groups.data(), g_groups.data() + g_groups.size());
  g_groups.clear();
  g_groups.shrink_to_fit();
}

GroupItemHandle ResolveRecordId(GroupItemId id) { return ResolveItem(id, false); }
GroupItemHandle ResolveImageId(GroupItemId id) { return ResolveItem(id, true); }

const GroupRecord* FindGroupRecord(GroupItemId id) {
  GroupItemHandle h = ResolveRecordId(id);
  // kNoGroupItem has bit 16 set, so this one test also catches an id that did not resolve.
  if (h & 0x10000u) return nullptr;
  const ResourceGroup* g = LoadedGroupOf(h);
  if (!g) return nullptr;
  size_t pos = h & 0x1FFFFu;
  return pos < g->records.size() ? &g->records[pos] : nullptr;
}

// A record id takes the longer way, through the image position its record holds, within the same
// group. If that position is 1 in group 1, the handle is (1 << 17) | 1 = 0x20001 and the answer is
// images[1].
uint32_t FindGroupItemTexture(GroupItemId id) {
  GroupItemHandle h;
  if ((id & 0x10000u) == 0) {
    const GroupRecord* r = FindGroupRecord(id);
    if (!r) return 0;
    int32_t index = FindGroupIndex((id >> 17) & 0x7FFu);
    uint32_t pos = r->ImagePosition();
    if (index < 0 || pos > 0x1FFFFu) return 0;
    h = (static_cast<uint32_t>(index) << 17) | pos;
  } else {
    h = ResolveImageId(id);
  }
  // Without this test the bits of kNoGroupItem would be read as group 2047.
  if (h == kNoGroupItem) return 0;
  const ResourceGroup* g = LoadedGroupOf(h);
  if (!g) return 0;
  size_t pos = h & 0x1FFFFu;
  return pos < g->images.size() ? g->images[pos] : 0;
}

}  // namespace title::files

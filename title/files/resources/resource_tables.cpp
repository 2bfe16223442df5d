/*
 * Reads the definitions file into two tables, one sorted by definition id and one by file
 * position, and sizes the group vector to match. Each table's otherKey holds the other's key, so a
 * lookup can cross from id to position and back. Groups keep pointers into the by-index table,
 * which ties the lifetimes together: the tables are filled before the groups are set up, and the
 * groups are reset before the tables are emptied.
 */
#include "title/files/resources/resource_tables.h"

#include <fmt/format.h>

#include "rex/base/log.h"
#include "title/files/resources/name_table.h"
#include "title/files/resources/resources_constants.h"
#include "title/files/upper_services.h"

namespace title::files {
namespace {

using rex::ErrorKind;
using rex::log::kFs;

ResourceTables g_tables;

}  // namespace

ResourceTables& GetResourceTables() { return g_tables; }

ResourceTables::~ResourceTables() { ClearResourceTables(this); }

// Builds both lists in local vectors and appends them at the end, so an error half way leaves the
// caller's tables untouched. A second call on filled tables would add to them, not replace them.
rex::Result<void> ParseResourceDefinitions(rex::ByteView file, ResourceTables* tables) {
  auto header = ReadDefinitionRecords(file, "definitions", "definitions");
  if (!header) return rex::unexpected<rex::Error>(header.error());
  const auto [count, offset] = *header;
  std::vector<DefinitionEntry> by_id;
  std::vector<DefinitionEntry> by_index;
  by_id.reserve(count);
  by_index.reserve(count);
  for (uint32_t n = 0; n < count; ++n) {
    size_t at = offset + size_t{n} * 20;
    uint32_t id = file.Be32(at);
    auto name = ReadStoredName(file, file.Be32(at + 4));
    auto file_name = ReadStoredName(file, file.Be32(at + 8));
    auto records = ReadNameTable(file, file.Be32(at + 12));
    auto images = ReadNameTable(file, file.Be32(at + 16));
    // Collects the errors of the four reads, null for those that went well, and reports the first.
    // It has to run before the results are dereferenced below.
    for (const rex::Error* e : {name ? nullptr : &name.error(), file_name ? nullptr : &file_name.error(),
                                records ? nullptr : &records.error(), images ? nullptr : &images.error()}) {
      if (e) return rex::MakeError(ErrorKind::kFailed, fmt::format("definition {}: {}", n, e->message));
    }
    // The same definition with its keys crossed: id 3 stored second gives a = {3, {1, ...}} and b
    // = {1, {3, ...}}.
    DefinitionEntry a{id, {n, *name, *file_name, {}, {}}};
    DefinitionEntry b{n, {id, *name, *file_name, {}, {}}};
    // The item lists are crossed in the same way. Stored ids 5, 1, 3 give a the pairs 1 to 1, 3 to
    // 2, 5 to 0, and b the pairs 0 to 5, 1 to 1, 2 to 3.
    FillKeyedLists(*records, &a.definition.recordNames, &b.definition.recordNames);
    FillKeyedLists(*images, &a.definition.imageNames, &b.definition.imageNames);
    by_id.push_back(std::move(a));
    by_index.push_back(std::move(b));
  }
  for (auto& e : by_id) tables->definitionsById.push_back(std::move(e));
  for (auto& e : by_index) tables->definitionsByIndex.push_back(std::move(e));
  SortByKey(tables->definitionsById);
  SortByKey(tables->definitionsByIndex);
  return {};
}

void LoadResourceDefinitions(ResourceTables* tables) {
  const char* const name = CurrentDataFileNames().definitions;
  files::FileRequest request;
  files::InitFileRequest(&request);
  files::OpenFileByName(&request, name, 7);
  files::LoadFileNow(&request);
  const uint8_t* data = files::GetFileData(&request);
  if (!data) {
    rex::log::Error(kFs, "the resource definitions \"{}\" could not be read; no resource groups",
                    name);
  } else if (auto ok = ParseResourceDefinitions(rex::ByteView(data, files::GetFileSize(&request)), tables);
             !ok) {
    rex::log::Error(kFs, "the resource definitions \"{}\" are rejected: {}", name,
                    ok.error().message);
    // Every resource group is named by this file: without it the title cannot go on, and it
    // stops as for a file that cannot be read.
    files::ReportReadError(&request);
  } else {
    rex::log::Info(kFs, "the resource definitions \"{}\" list {} groups", name,
                   tables->definitionsByIndex.size());
  }
  // Closed after parsing, because the view handed to the parser points into the request's data.
  files::CloseFile(&request, 1);
  files::DestroyFileRequest(&request);
}

void InitResourceTables() {
  ResourceTables& tables = GetResourceTables();
  LoadResourceDefinitions(&tables);
  std::vector<ResourceGroup>& groups = GetResourceGroups();
  groups.resize(tables.definitionsByIndex.size());
  for (uint32_t i = 0; i < groups.size(); ++i) {
    const DefinitionEntry* e = FindByKey(tables.definitionsByIndex, i);
    ResourceGroup& g = groups[i];
    // Points into the vector's own storage, so definitionsByIndex must not grow or be sorted again
    // while groups exist.
    g.definition = e ? &e->definition : nullptr;
    g.recordsLoaded = 0;
    g.imagesLoaded = 0;
    g.records.clear();
    g.images.clear();
    g.refCount = 0;
  }
}

// Empties a group whatever its use count, unlike ReleaseGroupData, which waits for the last user.
void ResetResourceGroup(ResourceGroup* group) {
  group->definition = nullptr;
  group->records.clear();
  files::CloseFile(&group->recordFile, 1);
  ReleaseResourceTextures(group->images);
  group->images.clear();
  files::CloseFile(&group->imageFile, 1);
  group->recordsLoaded = 0;
  group->imagesLoaded = 0;
  group->refCount = 0;
}

void ShutdownResourceTables() {
  ResourceTables& tables = GetResourceTables();
  std::vector<ResourceGroup>& groups = GetResourceGroups();
  for (size_t i = 0; i < tables.definitionsByIndex.size() && i < groups.size(); ++i) {
    ResetResourceGroup(&groups[i]);
  }
  // The groups go before the tables their definition pointers refer to.
  groups.clear();
  EmptyDefinitionTables(&tables);
}

void EmptyDefinitionTables(ResourceTables* tables) {
  tables->definitionsById.clear();
  tables->definitionsByIndex.clear();
}

void FreeResourceDefinitionTables() { ClearResourceTables(&g_tables); }

// Also asks for the storage to be given back, which EmptyDefinitionTables does not. Running it on
// empty tables does nothing, so the exit function and the destructor can both call it.
void ClearResourceTables(ResourceTables* tables) {
  tables->definitionsByIndex.clear();
  tables->definitionsByIndex.shrink_to_fit();
  tables->definitionsById.clear();
  tables->definitionsById.shrink_to_fit();
}

}  // namespace title::files

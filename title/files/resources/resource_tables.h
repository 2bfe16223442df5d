// The resource definitions file and its two sorted tables. The file lists every resource
// group: an id, a name, the name of the group's archive, and two name tables (the group's
// records and images).
//
//   0 definitionCount, 4 definitionsOffset; each stored definition (20 bytes): id,
//   nameOffset, fileNameOffset, recordNamesOffset, imageNamesOffset
//
// A file that does not hold what its counts and offsets say is rejected as a whole: the
// tables stay empty and the reason is logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"
#include "title/files/resources/keyed_records.h"
#include "title/files/resources/resource_groups.h"

namespace title::files {

struct ResourceDefinition {
  uint32_t otherKey = 0;
  std::string name;
  std::string fileName;
  std::vector<KeyedStringRecord> recordNames;
  std::vector<KeyedStringRecord> imageNames;
};

struct DefinitionEntry {
  uint32_t key = 0;
  ResourceDefinition definition;
};

struct ResourceTables {
  std::vector<DefinitionEntry> definitionsById;
  std::vector<DefinitionEntry> definitionsByIndex;
  ~ResourceTables();
};

ResourceTables& GetResourceTables();

void InitResourceTables();
void LoadResourceDefinitions(ResourceTables* tables);
void ShutdownResourceTables();
void ResetResourceGroup(ResourceGroup* group);
void EmptyDefinitionTables(ResourceTables* tables);
void ClearResourceTables(ResourceTables* tables);
// The exit function of the title's resource definition tables (a global object of the
// initialiser table without an initialiser): ClearResourceTables on them.
void FreeResourceDefinitionTables();

// Fills both tables from a definitions file image (sorted); on error the tables are left
// as they were.
rex::Result<void> ParseResourceDefinitions(rex::ByteView file, ResourceTables* tables);

}  // namespace title::files

// The bank registry: the bank-definitions file turned into two sorted tables, and one
// ResourceBank per bank in the bank table.
//
//   0 bankCount, 4 banksOffset; each stored bank (20 bytes): id, nameOffset, fileNameOffset,
//   userValue, itemsOffset (a name table of item ids and names)
//
// A file that does not hold what its counts and offsets say is rejected as a whole: the
// registry stays empty and the reason is logged. One that parses but lacks a bank its reader
// requires is rejected too (see BuildBankRegistry).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"
#include "title/files/file_system.h"
#include "title/files/resources/keyed_records.h"
#include "title/files/resources/resource_bank.h"

namespace title::files {

struct BankDefinition {
  uint32_t otherKey = 0;
  std::string name;
  std::string fileName;
  uint32_t userValue = 0;
  std::vector<KeyedStringRecord> items;
};

struct BankDefinitionEntry {
  uint32_t key = 0;
  BankDefinition definition;
};

// The title's one registry is a global object of the initialiser table (InitBankRegistryRecord,
// FreeBankRegistryRecord); a registry of one's own starts empty, its request as InitFileRequest
// leaves one.
struct BankRegistry {
  files::FileRequest definitionRequest;
  std::vector<BankDefinitionEntry> banksById;
  std::vector<BankDefinitionEntry> banksByIndex;
};

BankRegistry& GetBankRegistry();
std::vector<ResourceBank>& GetBankTable();

// Reads the bank definitions into the registry and makes the bank table. Definitions that do
// not list every bank of `required` (the banks the caller cannot go on without) are rejected as
// definitions that do not parse are: logged with the banks they lack, and the file layer stops
// as for a file it cannot read; the banks they do list stay usable.
void BuildBankRegistry(std::span<const uint32_t> required = {});
void LoadBankDefinitions(BankRegistry* registry, std::span<const uint32_t> required = {});
void ShutdownBankRegistry();
void FreeBankRegistryTables(BankRegistry* registry);

// The global objects of the resource layer, as the title's initialiser table builds them and its
// exit functions destroy them (each exit before the file system's):
// the bank registry: its request built and both tables empty; freed by FreeBankRegistryTables.
void InitBankRegistryRecord();
void FreeBankRegistryRecord();
// The bank table (no initialiser): each bank destroyed first to last, the storage freed.
void DestroyBankTable();
const BankDefinitionEntry* FindBankEntry(const std::vector<BankDefinitionEntry>& table, uint32_t key);
const KeyedStringRecord* FindItemRecord(const std::vector<KeyedStringRecord>& items, uint32_t key);

// Fills both tables from a bank-definitions image (sorted); on error they are left as they were.
rex::Result<void> ParseBankDefinitions(rex::ByteView file, BankRegistry* registry);

}  // namespace title::files

/*
 * Turns the bank-definitions file into two lookup tables and gives each listed bank a
 * ResourceBank. BuildBankRegistry drives it: LoadBankDefinitions reads the file,
 * ParseBankDefinitions checks and copies it into the registry, and the bank table is then sized
 * and attached to the definitions. One table is keyed by bank id and the other by place in the
 * file, and each entry carries the other table's key. Shutdown goes the other way, unloading the
 * banks before their definitions are cleared.
 */
#include "title/files/resources/bank_registry.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "rex/base/log.h"
#include "title/files/resources/name_table.h"
#include "title/files/resources/resources_constants.h"

namespace title::files {
namespace {

using rex::ErrorKind;
using rex::log::kFs;

BankRegistry g_registry;
std::vector<ResourceBank> g_banks;

// What the parsed definitions lack of `required`, said in words ("bank 7 is not listed"), or
// nothing when they list every one.
std::string MissingBanks(const BankRegistry& registry, std::span<const uint32_t> required) {
  std::vector<uint32_t> missing;
  for (uint32_t id : required) {
    // The second test keeps a bank that is required twice from being named twice: with 7 and 9
    // both absent, a required list of 7, 9, 7 reads "banks 7, 9 are not listed".
    if (FindBankEntry(registry.banksById, id) == nullptr &&
        std::find(missing.begin(), missing.end(), id) == missing.end()) {
      missing.push_back(id);
    }
  }
  if (missing.empty()) return {};
  if (missing.size() == 1) return fmt::format("bank {} is not listed, and the title needs it", missing[0]);
  return fmt::format("banks {} are not listed, and the title needs them", fmt::join(missing, ", "));
}

}  // namespace

BankRegistry& GetBankRegistry() { return g_registry; }
std::vector<ResourceBank>& GetBankTable() { return g_banks; }

void InitBankRegistryRecord() {
  files::InitFileRequest(&g_registry.definitionRequest);
  g_registry.banksById.clear();
  g_registry.banksByIndex.clear();
}

void FreeBankRegistryRecord() { FreeBankRegistryTables(&g_registry); }

void DestroyBankTable() {
  // Each record destroyed in place, first to last, then the storage freed.
  g_banks.clear();
  g_banks.shrink_to_fit();
}

const BankDefinitionEntry* FindBankEntry(const std::vector<BankDefinitionEntry>& table, uint32_t key) {
  return FindByKey(table, key);
}

const KeyedStringRecord* FindItemRecord(const std::vector<KeyedStringRecord>& items, uint32_t key) {
  return FindByKey(items, key);
}

// Everything is gathered in local tables first and moved to the registry only after the last bank
// has been read, so an error halfway leaves the registry untouched.
rex::Result<void> ParseBankDefinitions(rex::ByteView file, BankRegistry* registry) {
  auto header = ReadDefinitionRecords(file, "bank-definitions", "banks");
  if (!header) return rex::unexpected<rex::Error>(header.error());
  const auto [count, offset] = *header;
  std::vector<BankDefinitionEntry> by_id;
  std::vector<BankDefinitionEntry> by_index;
  by_id.reserve(count);
  by_index.reserve(count);
  for (uint32_t n = 0; n < count; ++n) {
    // Records are 20 bytes apart: with the array at 8, bank 2 starts at 48 and its items offset is
    // at 64. ReadDefinitionRecords has checked the whole array, and the offsets stored in it are
    // checked by the readers called below.
    size_t at = offset + size_t{n} * 20;
    uint32_t id = file.Be32(at);
    auto name = ReadStoredName(file, file.Be32(at + 4));
    auto file_name = ReadStoredName(file, file.Be32(at + 8));
    auto items = ReadNameTable(file, file.Be32(at + 16));
    // All three results are tested before any is dereferenced; the first error in this order is
    // reported, with the bank's place in the file.
    for (const rex::Error* e : {name ? nullptr : &name.error(), file_name ? nullptr : &file_name.error(),
                                items ? nullptr : &items.error()}) {
      if (e) return rex::MakeError(ErrorKind::kFailed, fmt::format("bank {}: {}", n, e->message));
    }
    // The two entries mirror each other: a bank with id 70 at place 2 gives key 70 with otherKey 2
    // here, and key 2 with otherKey 70 in the next one. The names are copied because both entries
    // need them.
    BankDefinitionEntry a{id, {n, *name, *file_name, file.Be32(at + 12), {}}};
    BankDefinitionEntry b{n, {id, *name, *file_name, file.Be32(at + 12), {}}};
    FillKeyedLists(*items, &a.definition.items, &b.definition.items);
    by_id.push_back(std::move(a));
    by_index.push_back(std::move(b));
  }
  for (auto& e : by_id) registry->banksById.push_back(std::move(e));
  for (auto& e : by_index) registry->banksByIndex.push_back(std::move(e));
  // FindBankEntry searches by halving, so both tables must be sorted before the first lookup.
  // Banks that share an id all stay, and which of them a lookup finds is not fixed.
  SortByKey(registry->banksById);
  SortByKey(registry->banksByIndex);
  return {};
}

// Three outcomes count as failure: no data, data that does not parse, and a required bank that is
// absent. Only the last leaves banks in the tables, and the request is closed in every case.
void LoadBankDefinitions(BankRegistry* registry, std::span<const uint32_t> required) {
  const char* const name = CurrentDataFileNames().bankDefinitions;
  files::FileRequest* request = &registry->definitionRequest;
  files::OpenFileByName(request, name, 6);
  files::LoadFileNow(request);
  const uint8_t* data = files::GetFileData(request);
  if (!data) {
    rex::log::Error(kFs, "the bank definitions \"{}\" could not be read; no banks",
                    name);
  } else if (auto ok = ParseBankDefinitions(rex::ByteView(data, files::GetFileSize(request)), registry);
             !ok) {
    rex::log::Error(kFs, "the bank definitions \"{}\" are rejected: {}", name,
                    ok.error().message);
    // Every bank is named by this file: without it the title cannot go on, and it stops as
    // for a file that cannot be read.
    files::ReportReadError(request);
  } else if (const std::string missing = MissingBanks(*registry, required); !missing.empty()) {
    rex::log::Error(kFs, "the bank definitions \"{}\" are rejected: {}", name, missing);
    // A bank the title cannot go on without, and that no definition names, can never be
    // loaded: the folder is as damaged as when the file does not parse.
    files::ReportReadError(request);
  } else {
    rex::log::Info(kFs, "the bank definitions \"{}\" list {} banks", name,
                   registry->banksByIndex.size());
  }
  // The entries own copies of their strings, so nothing in the registry points into the file data
  // after the close.
  files::CloseFile(request, 1);
}

void BuildBankRegistry(std::span<const uint32_t> required) {
  BankRegistry& registry = GetBankRegistry();
  LoadBankDefinitions(&registry, required);
  // The table gets its full size before any bank is attached, as growing it later could move the
  // banks. If no definitions were loaded into an empty registry, it has no banks.
  g_banks.resize(registry.banksByIndex.size());
  for (uint32_t i = 0; i < g_banks.size(); ++i) {
    const BankDefinitionEntry* e = FindBankEntry(registry.banksByIndex, i);
    // The pointer leads into banksByIndex, so it holds only while that vector is neither changed
    // nor cleared.
    g_banks[i].Attach(e ? &e->definition : nullptr);
  }
}

// Empties the tables but keeps their storage and the request; FreeBankRegistryTables is the call
// that gives those up.
void ShutdownBankRegistry() {
  for (size_t i = 0; i < g_banks.size(); ++i) g_banks[i].Unload();
  g_banks.clear();
  BankRegistry& registry = GetBankRegistry();
  registry.banksById.clear();
  registry.banksByIndex.clear();
}

void FreeBankRegistryTables(BankRegistry* registry) {
  registry->banksByIndex.clear();
  registry->banksByIndex.shrink_to_fit();
  registry->banksById.clear();
  registry->banksById.shrink_to_fit();
  files::DestroyFileRequest(&registry->definitionRequest);
}

}  // namespace title::files

// Stand-in for the title file system, archives and resources (subsystem 4): the services the
// core calls. Recording stub; title/files' public header replaces it.
#pragma once

#include <cstdint>

namespace title::files {

// The use-counted file system singleton: the first acquisition builds it, the last release
// destroys it (journal: "ConstructFileSystem", "ReleaseFileSystem").
void AcquireFileSystem();
void AcquireFileSystemGuard();
void ReleaseFileSystemGuard();
int32_t FileSystemUseCount();
bool FileSystemExists();

void StartFileSystem();
void StopFileSystem();
void PumpFiles();
void InitResourceTables();
void BuildBankRegistry();
void ShutdownBankRegistry();
void ShutdownResourceTables();
void ShutdownFileRequests();
void RequestResourceGroup(uint32_t group);
// Load polls: non-zero while loading, 0 when done.
uint32_t PollResourceGroup(uint32_t group);
void ReleaseResourceGroup(uint32_t group);
void StartBankLoad(uint32_t bank);
uint32_t IsBankLoaded(uint32_t bank);
void ReleaseBank(uint32_t bank);

}  // namespace title::files

// The message-text table: the language's message file read once at boot, checked, copied into
// one block of heap kind 6 and its offset list relocated in place to the texts' addresses.
// Ids past the file's own list answer the empty text: the list's 0 end word, read as a text.
#include <fmt/format.h>

#include <cstring>
#include <string>

#include "rex/app/app.h"
#include "title/memory/memory.h"
#include "title/files/files.h"
#include "title/frontend/frontend_log.h"
#include "title/frontend/widgets/widgets.h"
#include "title/live/live.h"

namespace title::frontend {
namespace {

enum class LoadState : uint8_t {
  kIdle,     // never started, or freed
  kLoading,  // the read is queued or running
  kRefused,  // the file layer refused the open; the next poll ends the load
  kEnded,    // ended without a table
};

struct MessageTextTable {
  uint32_t table = 0;  // guest address of the relocated block; 0 while none is loaded
  uint32_t count = 0;  // the texts of the file's list; its end word follows them
  LoadState state = LoadState::kIdle;
  files::FileRequest request;
};
constinit MessageTextTable g_texts{};

std::string ArchiveAndMember(const std::string& member) {
  return fmt::format("\"{}\" member \"{}\"", files::CurrentDataFileNames().messageArchive, member);
}

// Ends the load without a table.
// Without a reason the line is left out: another file's failure ended the load.
void EndWithoutTable(std::string_view why) {
  if (!why.empty()) {
    rex::log::Error(kFrontendLog, "message file {} {}; every text is missing",
                    ArchiveAndMember(MessageMemberName(live::GetLanguageFlag())), why);
  }
  files::CloseFile(&g_texts.request, 1);
  g_texts.state = LoadState::kEnded;
}

}  // namespace

rex::Result<uint32_t> CheckMessageFile(rex::ByteView file) {
  using rex::ErrorKind;
  size_t count = 0;
  while (file.Has(4 * count, 4) && file.Be32(4 * count) != 0) ++count;
  if (!file.Has(4 * count, 4))
    return rex::MakeError(ErrorKind::kFailed, fmt::format("of {} bytes has no end to its offset list", file.size()));
  // The texts lie after the list; a text is terminated when a NUL follows its start within the
  // file, that is when it starts at or before the last NUL of the text area.
  const size_t texts = 4 * count + 4;
  size_t last_nul = file.size();
  for (size_t i = file.size(); i > texts; --i)
    if (file.U8(i - 1) == 0) {
      last_nul = i - 1;
      break;
    }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t offset = file.Be32(4 * i);
    if (offset < texts || offset >= file.size())
      return rex::MakeError(ErrorKind::kFailed, fmt::format("gives text {} the offset {} outside its {} bytes of texts",
                                                            i, offset, file.size() - texts));
    if (last_nul == file.size() || offset > last_nul)
      return rex::MakeError(ErrorKind::kFailed, fmt::format("runs text {} at {} to its end without a terminator", i, offset));
  }
  return static_cast<uint32_t>(count);
}

std::string MessageMemberName(uint32_t language_index) {
  // Language 0 reads the Japanese texts; 1 to 5, and any index that is 6 or more as a signed
  // number, the other suffix.
  const int32_t index = static_cast<int32_t>(language_index);
  const files::DataFileNames& names = files::CurrentDataFileNames();
  const char* suffix = index == 0 ? names.messageSuffixJapanese : names.messageSuffixOther;
  return std::string(names.messageMemberBase) + suffix + std::string(names.messageExtension).substr(0, 4);
}

uint32_t MessageTextTableAddress() { return g_texts.table; }

void ConstructMessageTextRequest() {
  files::InitFileRequest(&g_texts.request);
  rex::app::RegisterExitFunction(DestroyMessageTextRequest);
}

void DestroyMessageTextRequest() { files::DestroyFileRequest(&g_texts.request); }

void StartMessageTextLoad() {
  if (g_texts.table != 0 || g_texts.state == LoadState::kLoading) return;
  const std::string member = MessageMemberName(live::GetLanguageFlag());
  const bool queued = files::OpenFile(&g_texts.request, files::CurrentDataFileNames().messageArchive, member.c_str(), kMessageFileHeapKind, 0);
  g_texts.state = queued ? LoadState::kLoading : LoadState::kRefused;
}

uint32_t PollMessageTextLoad() {
  if (g_texts.table != 0) return 0;
  switch (g_texts.state) {
    case LoadState::kIdle: return 1;  // nothing started: the idle request has no data
    case LoadState::kEnded: return 0;
    case LoadState::kRefused:
      EndWithoutTable("could not be opened");
      return 0;
    case LoadState::kLoading: break;
  }
  files::FileRequest* request = &g_texts.request;
  // A read that failed for good counts as busy to the file layer; it ends the load here.
  const bool failed = files::HasFileFailed(request);
  if (!failed && files::IsFileBusy(request)) return 1;
  const uint8_t* data = files::GetFileData(request);
  const uint32_t size = files::GetFileSize(request);
  if (failed && !files::HasOwnFileFailed(request)) {
    // Another file's read failed: the file layer has named it, and no read goes on after it.
    EndWithoutTable({});
    return 0;
  }
  if (failed || data == nullptr) {
    EndWithoutTable(failed ? "could not be read" : "was not read");
    return 0;
  }
  const rex::Result<uint32_t> installed = InstallMessageTextTable(rex::ByteView(data, size));
  if (!installed) {
    EndWithoutTable(installed.error().message);
    return 0;
  }
  files::CloseFile(request, 1);
  g_texts.state = LoadState::kIdle;
  return 0;
}

rex::Result<uint32_t> InstallMessageTextTable(rex::ByteView file) {
  const rex::Result<uint32_t> checked = CheckMessageFile(file);
  if (!checked) return checked;
  const auto size = static_cast<uint32_t>(file.size());
  const uint32_t block = memory::HeapAllocate(kMessageTableHeapKind, size, kMessageTextTag, 0);
  if (block == 0) return rex::MakeError(rex::ErrorKind::kFailed, fmt::format("finds no {} bytes in the heap", size));
  auto& arena = *rex::memory::CurrentArena();
  std::memcpy(arena.ToHost(block), file.data(), size);
  // Each offset becomes its text's address; the 0 word after them stays.
  for (uint32_t i = 0; i < *checked; ++i) arena.StoreBe32(block + 4 * i, block + arena.LoadBe32(block + 4 * i));
  g_texts.table = block;
  g_texts.count = *checked;
  return checked;
}

void FreeMessageTextTable() {
  if (g_texts.state == LoadState::kLoading) files::CloseFile(&g_texts.request, 1);
  g_texts.state = LoadState::kIdle;
  if (g_texts.table == 0) return;
  memory::HeapFree(kMessageTableHeapKind, g_texts.table);
  g_texts.table = 0;
  g_texts.count = 0;
}

const char* GetMessageText(int32_t id) {
  if (g_texts.table == 0 || id < 0 || id >= kNoTextId) return nullptr;
  if (live::IsButtonSwapEnabled() == 0 && id <= kSwapTextLast) id += kSwapTextOffset;
  auto& arena = *rex::memory::CurrentArena();
  // Past the file's own list: the end word, whose zero bytes read as the empty text.
  if (static_cast<uint32_t>(id) >= g_texts.count) return reinterpret_cast<const char*>(arena.ToHost(g_texts.table + 4 * g_texts.count));
  const uint32_t text = arena.LoadBe32(g_texts.table + 4 * static_cast<uint32_t>(id));
  return text != 0 ? reinterpret_cast<const char*>(arena.ToHost(text)) : nullptr;
}

}  // namespace title::frontend

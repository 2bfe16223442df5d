// Fuzz target: the RIFF WAVE reader and its resampling, on the bytes in memory and on the same
// bytes read by path through the file API (a scripted title folder). By the input's length
// modulo 6, the first read of the file stops halfway, as a read of a slow device may (0), fails
// (1) or brings nothing, as from a file cut since its size was taken (2); else the file is read
// whole. A whole or halved read must agree with the bytes in memory (the same clip, or a
// refusal); a failed or empty one must be refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio/software_mixer.h"
#include "platform/audio/wave_reader.h"
#include "testing/files/scripted_file_api.h"

namespace {

constexpr const char* kPath = "game:\\sound\\fuzz.wav";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* api = new rex::files::ScriptedFileApi;
  static rex::files::ScopedFileApi scoped(api);
  const rex::ByteView image(data, size);
  auto info = platform::audio::ReadWaveInfo(image);
  auto clip = platform::audio::DecodeWave(image);
  if (info.has_value() != clip.has_value()) __builtin_trap();
  if (clip && clip->samples.size() != size_t{clip->frames} * clip->channels) __builtin_trap();

  api->AddFile(kPath, std::vector<uint8_t>(data, data + size));
  using Script = rex::files::ScriptedFileApi::ReadScript;
  using Outcome = rex::files::ScriptedFileApi::Outcome;
  const size_t how = size == 0 ? 3 : size % 6;
  if (how == 0) api->QueueRead(Script{Outcome::kEndOfFile, 0, static_cast<uint32_t>(size / 2)});
  if (how == 1) api->QueueRead(Script{Outcome::kIssueError, 0, 0, rex::files::kErrorReadFault});
  if (how == 2) api->QueueRead(Script{Outcome::kEndOfFile, 0, 0});
  auto by_path = platform::audio::ReadWaveFile(kPath);
  if (how == 1 || how == 2) {
    if (by_path) __builtin_trap();
  } else if (by_path.has_value() != clip.has_value()) {
    __builtin_trap();
  }
  if (by_path) {
    const platform::audio::Clip& a = **by_path;
    if (a.channels != clip->channels || a.frames != clip->frames || a.samples.size() != clip->samples.size() ||
        (!a.samples.empty() && std::memcmp(a.samples.data(), clip->samples.data(), a.samples.size() * sizeof(float)) != 0))
      __builtin_trap();
  }
  api->RemoveFile(kPath);
  if (platform::audio::ReadWaveFile(kPath)) __builtin_trap();  // no file: refused
  api->ClearLog();
  api->opens.clear();
  return 0;
}

// The mods folder listing: one record per sub-folder, from its "mod.json" when usable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/fs_util.h"
#include "launcher/records.h"

namespace launcher {

inline constexpr size_t kMaxManifestBytes = 1u << 20;
inline constexpr int kMaxManifestDepth = 128;

// The five string fields of a manifest; a field is absent when missing or not a string.
struct ModManifest {
  std::optional<std::string> id, name, version, author, description;
};

// Parses manifest bytes as strict JSON (no byte-order mark, no comments, valid UTF-8,
// at most 128 levels of nesting). Nothing when the bytes are not such a document; a
// document that is not an object gives a manifest with every field absent.
std::optional<ModManifest> ParseModManifest(std::string_view bytes);

// The record for one mod folder (`manifest` nothing when there is no usable one).
ModInfo MakeModInfo(const fs::path& folder, const std::optional<ModManifest>& manifest);

// Lower-cases a UTF-8 text with the full Unicode lower-case mapping used for sorting.
std::string LowerForSort(std::string_view text);

// Lists the sub-folders of the mods folder, sorted stably by lower-cased name.
std::vector<ModInfo> ScanModFolders(const fs::path& mods_folder);

}  // namespace launcher

/*
 * Checks the "core" object of the parsed values document and copies it into values.core.
 * ReadCoreValues takes the two clock numbers itself, then hands the same output record to
 * ReadOptions, ReadBoot and ReadHeaps in turn. The small readers fetch one member, test its type
 * and range, and call Refuse with the member's path when it fails; the code after such a call
 * relies on Refuse not returning. The Fault is caught in one place, ReadCoreValues, so the first
 * bad value ends the reading and its text becomes the result.
 */
#include "title/core/title_values/core_values.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "title/core/title_values/values_json.h"

namespace title::core {
namespace {

using Json = nlohmann::json;
using values_json::Fault;
using values_json::Member;
using values_json::OnlyKeys;
using values_json::Refuse;

// Task names are kept in 32 bytes with their terminator.
constexpr size_t kTaskNameLimit = 31;

using values_json::Child;

const Json& ObjectOf(const Json& object, std::string_view path, std::string_view key) {
  const Json& v = Member(object, path, key);
  if (!v.is_object()) Refuse(Child(path, key), "is not an object");
  return v;
}

// With the entry count fixed here, callers index the list up to `count` without further bounds
// checks.
const Json& ListOf(const Json& object, std::string_view path, std::string_view key, size_t count) {
  const Json& v = Member(object, path, key);
  if (!v.is_array()) Refuse(Child(path, key), "is not a list");
  if (v.size() != count) Refuse(Child(path, key), fmt::format("holds {} entries, not {}", v.size(), count));
  return v;
}

std::string TextValue(const Json& v, std::string_view path) {
  // The type test must come first: get_ref throws the library's own exception on a value that is
  // no string, and ReadCoreValues catches only Fault.
  if (!v.is_string() || v.get_ref<const std::string&>().empty()) Refuse(path, "is not a text");
  return v.get<std::string>();
}

std::string Text(const Json& object, std::string_view path, std::string_view key) {
  return TextValue(Member(object, path, key), Child(path, key));
}

double Number(const Json& object, std::string_view path, std::string_view key) {
  const Json& v = Member(object, path, key);
  if (!v.is_number()) Refuse(Child(path, key), "is not a number");
  const double d = v.get<double>();
  // The value must survive narrowing: 1e39 is finite as a double but becomes infinite as a single,
  // so it is refused although the result stays a double.
  if (!std::isfinite(d) || !std::isfinite(static_cast<float>(d))) Refuse(Child(path, key), "lies outside the singles");
  return d;
}

float Single(const Json& object, std::string_view path, std::string_view key) {
  return static_cast<float>(Number(object, path, key));
}

// A text that receives one argument: "%s" once, and no other "%".
std::string OneArgumentText(const Json& v, std::string_view path) {
  std::string text = TextValue(v, path);
  // Counting percent signs as well as finding the argument refuses "100% %s" and also the escaped
  // "%%s", which contains "%s" but has two signs.
  const size_t at = text.find(memory::kTitleTextArgument);
  size_t percents = 0;
  for (char c : text) percents += c == '%' ? 1 : 0;
  if (at == std::string::npos || percents != 1) Refuse(path, "does not hold \"%s\" once and no other \"%\"");
  return text;
}

void ReadOptions(const Json& core, std::string_view core_path, memory::CoreTitleValues& out) {
  const Json& options = ObjectOf(core, core_path, "options");
  const std::string path = Child(core_path, "options");
  OnlyKeys(options, path, {"prefix", "texts", "usage"});
  const std::string prefix = Text(options, path, "prefix");
  // The size counts bytes, so a character outside ASCII, two or more bytes in UTF-8, is refused as
  // well.
  if (prefix.size() != 1) Refuse(Child(path, "prefix"), fmt::format("\"{}\" is not one character", prefix));
  out.optionPrefix = prefix[0];
  const Json& texts = ListOf(options, path, "texts", memory::kTitleOptionCount);
  std::set<std::string> seen;
  for (size_t k = 0; k < memory::kTitleOptionCount; ++k) {
    const std::string at = fmt::format("{}.texts[{}]", path, k);
    std::string text = TextValue(texts[k], at);
    // With prefix "-", "-x" passes, while "-" alone and "x" are refused for their length and "+x"
    // for its first character.
    if (text.size() < 2 || text[0] != out.optionPrefix) {
      Refuse(at, fmt::format("\"{}\" is not the prefix followed by a name", text));
    }
    if (!seen.insert(text).second) Refuse(at, fmt::format("\"{}\" stands twice", text));
    out.optionTexts[k] = std::move(text);
  }
  const Json& usage = ListOf(options, path, "usage", memory::kTitleUsageLineCount);
  out.usageLines[0] = OneArgumentText(usage[0], fmt::format("{}.usage[0]", path));
  for (size_t line = 1; line < memory::kTitleUsageLineCount; ++line) {
    const std::string at = fmt::format("{}.usage[{}]", path, line);
    // Unlike the first line, these may be empty and may hold percent signs; only the type is
    // tested.
    if (!usage[line].is_string()) Refuse(at, "is not a text");
    out.usageLines[line] = usage[line].get<std::string>();
  }
}

void ReadBoot(const Json& core, std::string_view core_path, memory::CoreTitleValues& out) {
  const Json& boot = ObjectOf(core, core_path, "boot");
  const std::string path = Child(core_path, "boot");
  OnlyKeys(boot, path,
           {"task_name", "cue_name", "cue_idle_time", "cue_time_a", "cue_time_b", "text_height", "text_centring",
            "text_opacity_scale", "text_origin", "text_format"});
  out.bootTaskName = Text(boot, path, "task_name");
  if (out.bootTaskName.size() > kTaskNameLimit) {
    Refuse(Child(path, "task_name"), fmt::format("has {} characters, more than {}", out.bootTaskName.size(), kTaskNameLimit));
  }
  out.bootCueName = Text(boot, path, "cue_name");
  out.bootCueIdleTime = Single(boot, path, "cue_idle_time");
  out.bootCueTimeA = Single(boot, path, "cue_time_a");
  out.bootCueTimeB = Single(boot, path, "cue_time_b");
  out.bootTextHeight = Single(boot, path, "text_height");
  // Tested after narrowing: 1e-50 is above 0 as a double but rounds to 0 as a single, and is
  // refused here.
  if (!(out.bootTextHeight > 0.0f)) Refuse(Child(path, "text_height"), "is not above 0");
  out.bootTextCentring = Single(boot, path, "text_centring");
  out.bootTextOpacityScale = Single(boot, path, "text_opacity_scale");
  if (out.bootTextOpacityScale < 0.0f) Refuse(Child(path, "text_opacity_scale"), "lies below 0");
  out.bootTextOrigin = Single(boot, path, "text_origin");
  out.bootTextFormat = OneArgumentText(Member(boot, path, "text_format"), Child(path, "text_format"));
}

// A heap's size: whole 64 KB granules of the physical allocation, at most 512 MB.
constexpr uint64_t kHeapGranule = 0x10000;
// Well below 4 GB, so an accepted size fits the 32 bits that ReadHeaps casts it to.
constexpr uint64_t kHeapSizeLimit = 0x20000000;
// Default alignments: powers of two from 4 to 4096 bytes.
constexpr uint64_t kHeapAlignmentLimit = 4096;

uint64_t WholeNumber(const Json& object, std::string_view path, std::string_view key) {
  const Json& v = Member(object, path, key);
  // The library types a number by how it is written: 4096 is unsigned, while -1 and 4096.0 are not
  // and are refused.
  if (!v.is_number_unsigned()) Refuse(Child(path, key), "is not a whole number of 0 or more");
  return v.get<uint64_t>();
}

void ReadHeaps(const Json& core, std::string_view core_path, memory::CoreTitleValues& out) {
  const Json& heaps = ListOf(core, core_path, "heaps", out.heaps.size());
  const std::string path = Child(core_path, "heaps");
  std::set<uint32_t> kinds;
  for (size_t i = 0; i < out.heaps.size(); ++i) {
    const std::string at = fmt::format("{}[{}]", path, i);
    const Json& row = heaps[i];
    if (!row.is_object()) Refuse(at, "is not an object");
    OnlyKeys(row, at, {"kind", "size", "alignment", "name"});
    const uint64_t kind = WholeNumber(row, at, "kind");
    // Together with the set below, four rows can only pass when kinds 0, 2, 4 and 6 each appear
    // once, in whatever order.
    if (kind > 6 || kind % 2 != 0) Refuse(Child(at, "kind"), fmt::format("{} is not 0, 2, 4 or 6", kind));
    if (!kinds.insert(static_cast<uint32_t>(kind)).second) Refuse(Child(at, "kind"), fmt::format("{} stands twice", kind));
    const uint64_t size = WholeNumber(row, at, "size");
    if (size == 0 || size % kHeapGranule != 0 || size > kHeapSizeLimit) {
      Refuse(Child(at, "size"), fmt::format("{:#x} is not a multiple of {:#x} from {:#x} to {:#x}", size, kHeapGranule,
                                            kHeapGranule, kHeapSizeLimit));
    }
    const uint64_t alignment = WholeNumber(row, at, "alignment");
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32, so
    // 48 is refused.
    if (alignment < 4 || alignment > kHeapAlignmentLimit || (alignment & (alignment - 1)) != 0) {
      Refuse(Child(at, "alignment"), fmt::format("{} is not a power of two from 4 to {}", alignment, kHeapAlignmentLimit));
    }
    std::string name = Text(row, at, "name");
    if (name.size() >= memory::kHeapNameCapacity) {
      Refuse(Child(at, "name"), fmt::format("has {} characters, more than {}", name.size(), memory::kHeapNameCapacity - 1));
    }
    // The casts lose nothing after the checks above. The last field stays null here; the name is
    // kept in heapNames at the same index.
    out.heaps[i] = {static_cast<uint32_t>(kind), static_cast<uint32_t>(size), static_cast<uint32_t>(alignment), nullptr};
    out.heapNames[i] = std::move(name);
  }
}

}  // namespace

// Fields are written as they are read, so after a fault `values` is partly filled: a bad heap
// leaves the new options and boot values in place. Only nullopt means the whole record was read.
std::optional<std::string> ReadCoreValues(const Json& doc, TitleValues& values) {
  try {
    const std::string path = "core";
    const Json& core = Member(doc, "the file", path);
    if (!core.is_object()) Refuse(path, "is not an object");
    OnlyKeys(core, path, {"stopwatch_fallback_scale", "frame_clock_snap", "options", "boot", "heaps"});
    memory::CoreTitleValues& out = values.core;
    out.stopwatchFallbackScale = Number(core, path, "stopwatch_fallback_scale");
    if (!(out.stopwatchFallbackScale > 0.0)) Refuse(Child(path, "stopwatch_fallback_scale"), "is not above 0");
    out.frameClockSnap = Single(core, path, "frame_clock_snap");
    // Also tested as a single, so 0.49999999999, which rounds up to 0.5, is refused.
    if (out.frameClockSnap < 0.0f || out.frameClockSnap >= 0.5f) {
      Refuse(Child(path, "frame_clock_snap"), "lies outside 0 to 0.5 (0.5 not included)");
    }
    ReadOptions(core, path, out);
    ReadBoot(core, path, out);
    ReadHeaps(core, path, out);
  } catch (const Fault& fault) {
    return fault.text;
  }
  return std::nullopt;
}

}  // namespace title::core

// Settings file text and the save_settings value reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = launcher::ReadAppSettingsText(text);
  if (record) {
    // What loads must save and load back to the same record.
    auto again = launcher::ReadAppSettingsText(launcher::ToPrettyJson(*record));
    if (!again || !(*again == *record)) __builtin_trap();
  }
  auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (!value.is_discarded()) (void)launcher::ReadAppSettingsValue(value);
  return 0;
}

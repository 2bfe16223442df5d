// The Live and save-data layer's values that come with the title (zqr_title.json, read by
// title/core/title_values): the save package's names, the device-full message's marker, the
// progress text's layout, the option steps of the stored levels, the default message-box title and the profile block's
// item name, and whether a failed network start-up ends the program. Until a set is installed (SetLiveTitleValues) every text is empty and every step
// 0; ScopedLiveTitleValues installs one for a scope.
#pragma once

#include <string>

namespace title::live {

struct LiveTitleValues {
  // The root the save package is mounted under, and the save file's path in it (at most 31
  // characters, under the root).
  std::string saveRoot;
  std::string saveFilePath;
  // The save package's file name (at most 41 characters; the enumeration keeps the packages
  // whose name holds it) and its display name (UTF-8, kept within 127 characters).
  std::string saveContentName;
  std::string saveDisplayName;
  // The marker in message 648 that the missing kilobytes replace.
  std::string kilobytesMarker;
  // The progress text: P0 (the parts' default), the text height H, the element's character and
  // line spacing E1 and E2, the vertical placement C (0.5 centres) and the alpha scale A.
  struct StatusText {
    float partDefault = 0.0f, textHeight = 0.0f, spacingX = 0.0f, spacingY = 0.0f;
    float verticalPlacement = 0.0f, alphaScale = 0.0f;
  };
  StatusText statusText;
  // A volume level times this is the gain of its sound categories; (display-factor option + 5)
  // times the other is the display's factor.
  float volumeStep = 0.0f;
  float displayFactorStep = 0.0f;
  // The title of a message box with no title of its own and no user title, and the profile
  // block's item name in the user's online storage.
  std::string defaultMessageBoxTitle;
  std::string profileBlockItem;
  // Whether a failed network start-up ends the program (the notification pump acts on it).
  bool exitOnNetworkFailure = false;
};

// The values in use; `values` stays alive until the next call (null: the empty set).
void SetLiveTitleValues(const LiveTitleValues* values);
const LiveTitleValues& CurrentLiveTitleValues();

class ScopedLiveTitleValues {
 public:
  explicit ScopedLiveTitleValues(const LiveTitleValues* values) : previous_(&CurrentLiveTitleValues()) {
    SetLiveTitleValues(values);
  }
  ~ScopedLiveTitleValues() { SetLiveTitleValues(previous_); }
  ScopedLiveTitleValues(const ScopedLiveTitleValues&) = delete;
  ScopedLiveTitleValues& operator=(const ScopedLiveTitleValues&) = delete;

 private:
  const LiveTitleValues* previous_;
};

}  // namespace title::live

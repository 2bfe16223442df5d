// The save status screen: the progress window's one line of text ("saving" or "loading"), drawn
// by the front end in the window's text box.
#include "title/live/save_data/save_data.h"
#include "title/live/save_data/save_data_constants.h"
#include "title/live/upper_calls.h"

namespace title::live {

void DrawSaveStatusScreen(SaveContext& c) {
  if (!upper::IsSaveProgressOpen()) return;
  const char* text = upper::MessageText(c.progress_kind == kSaveKindSave ? kTextSaving : kTextLoading);
  upper::DrawSaveProgressText(text != nullptr ? text : "");
}

}  // namespace title::live

// The demo folder's zqr_title.json: the standard values its board program is built for (hook
// sites, coprocessor numbering), with the digests of the region files the folder holds and the
// demo's own window kinds of the information pages.
#include <algorithm>
#include <string>

#include "testing/title_values/game_values.h"
#include "testing/title_values/title_values_builder.h"
#include "title/core/title_values/title_values.h"
#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"

namespace tools::demo_title {

void AddTitleValuesFile(FolderFiles& files) {
  test::title_values::TitleValuesBuilder values = test::title_values::TitleValuesBuilder::ForFolder(files);
  values.document()["menus"]["info_page_kinds"] = kInfoPageKinds;
  // The character screens' second text of a line (the buttons that do it) stands beside the first,
  // on its line, at the right of the page: its gap takes back the first text's height.
  values.document()["layout"]["character_info"]["row_line_gap"] = -test::title_values::StandardScreenValues().layout.characterRowTextHeight;
  const std::string text = values.Text();
  const std::string name = title::core::kTitleValuesFileName;
  auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
  if (it == files.end()) it = files.insert(files.end(), {name, {}});
  it->second.assign(text.begin(), text.end());
}

}  // namespace tools::demo_title

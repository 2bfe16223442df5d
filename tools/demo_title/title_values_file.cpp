// The demo folder's zqr_title.json: the standard values its board program is built for (hook
// sites, coprocessor numbering), with the digests of the region files the folder holds and the
// demo's own window kinds of the information pages.
#include <algorithm>
#include <string>

#include "testing/title_values/title_values_builder.h"
#include "title/core/title_values/title_values.h"
#include "tools/demo_title/demo_title.h"
#include "tools/demo_title/demo_title_constants.h"

namespace tools::demo_title {

void AddTitleValuesFile(FolderFiles& files) {
  test::title_values::TitleValuesBuilder values = test::title_values::TitleValuesBuilder::ForFolder(files);
  values.document()["menus"]["info_page_kinds"] = kInfoPageKinds;
  const std::string text = values.Text();
  const std::string name = title::core::kTitleValuesFileName;
  auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
  if (it == files.end()) it = files.insert(files.end(), {name, {}});
  it->second.assign(text.begin(), text.end());
}

}  // namespace tools::demo_title

// The hub's match-type screen: the online match type it leaves behind.
#include "title/frontend/hub/hub.h"

namespace title::frontend {

int32_t GetOnlineMatchType() {
  const HubDialogScreen* dialog = HubDialogScreenObject();
  if (dialog == nullptr) return 1;
  return dialog->decided != 0 && dialog->row == 0 ? 0 : 1;
}

}  // namespace title::frontend

// The hub's match-type screen: the match type it leaves behind.
#include <gtest/gtest.h>

#include "title/frontend/hub/hub.h"

namespace title::frontend {
namespace {

// Only a decision on the first row gives match type 0; outside the screen's lifetime it is 1.
TEST(OnlineMatchType, FollowsTheDecidedRow) {
  EXPECT_EQ(GetOnlineMatchType(), 1);
  ConstructHubDialogScreen();
  struct Case {
    uint8_t decided;
    int32_t row;
    int32_t type;
  };
  for (const Case c : {Case{0, 0, 1}, Case{0, 1, 1}, Case{1, 0, 0}, Case{1, 1, 1}, Case{2, 0, 0}}) {
    HubDialogScreenObject()->decided = c.decided;
    HubDialogScreenObject()->row = c.row;
    EXPECT_EQ(GetOnlineMatchType(), c.type) << int{c.decided} << " " << c.row;
  }
  DestroyHubDialogScreen();
  EXPECT_EQ(GetOnlineMatchType(), 1);
}

}  // namespace
}  // namespace title::frontend

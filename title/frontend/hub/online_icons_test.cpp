// The online screens' icons: the quality icon chooser and the icons' defaults.
#include <gtest/gtest.h>

#include "title/frontend/frontend.h"

namespace title::frontend {
namespace {

// The values stand on both sides of the thresholds 2, 10 and 20. The last, 0x105, shows that only
// the low byte counts: 0x105 & 0xFF is 5, which falls in the band from 2 to 9.
TEST(OnlineIcons, QualityIconTable) {
  struct Status {
    uint32_t value, icon;
  };
  for (const Status c : {Status{1, 0x20119}, Status{2, 0x2011A}, Status{9, 0x2011A}, Status{10, 0x2011B},
                         Status{19, 0x2011B}, Status{20, 0x2011C}, Status{100, 0x2011C}, Status{0x105, 0x2011A}}) {
    EXPECT_EQ(SelectOnlineStatusIcon(c.value), c.icon) << c.value;
  }
}

TEST(OnlineIcons, SpriteDefaultsKeepTheFlagsWord) {
  SpriteDrawParams p;
  // These fields start away from their defaults, so one the call left alone would show. The flags
  // word is the exception and must come back as 0x1234.
  p.resourceId = 7;
  p.flags = 0x1234;
  p.colour[3] = 9;
  p.blendMode = 5;
  p.scale = {3.0f, 3.0f, 3.0f};
  p.sourceRect[2] = 40.0f;
  InitOnlineSpriteParams(p);
  EXPECT_EQ(p.resourceId, 0xFFFFFFFFu);
  EXPECT_EQ(p.flags, 0x1234u);
  EXPECT_EQ(p.colour[3], 255);
  EXPECT_EQ(p.blendMode, 0);
  EXPECT_EQ(p.wrapMode, 1);
  EXPECT_EQ(p.filterMode, 1);
  EXPECT_EQ(p.sourceRect[2], 0.0f);
  EXPECT_EQ(p.scale.x, 1.0f);
  EXPECT_EQ(p.placement.m[0], 1.0f);
  EXPECT_EQ(p.videoMode, 13);
  EXPECT_EQ(p.secondVideoMode, 13);
}

}  // namespace
}  // namespace title::frontend

// The table of calls into the areas above: every area fills its own slots from its installer at
// the title's start, and one area's part leaves the others' slots as they are.
#include <gtest/gtest.h>

#include "title/core/app/app.h"
#include "title/live/live.h"

namespace title::live {
namespace {

// Its address serves as a marker that none of the title's installers supplies, which makes a
// replaced slot recognizable.
const char* FakeText(int32_t) { return "fake"; }

// After the start's installers every slot is filled.
TEST(LiveUpperServicesTest, TheAreasAboveFillEverySlot) {
  // The table is shared by the whole process, so each test fills it itself and does not depend on
  // which test ran before.
  title::core::InstallUpperCalls();
  const LiveUpperServices& u = CurrentLiveUpperServices();
  // The position in this list is the number printed on failure; slot 14, for instance, is
  // playMode.
  const bool filled[] = {
      u.messageText != nullptr,
      u.onlineMenuAlive != nullptr,
      u.hubDialogIdle != nullptr,
      u.initSaveProgress != nullptr,
      u.openSaveProgress != nullptr,
      u.closeSaveProgress != nullptr,
      u.resetSaveProgress != nullptr,
      u.releaseSaveProgress != nullptr,
      u.updateSaveProgress != nullptr,
      u.isSaveProgressOpen != nullptr,
      u.isSaveProgressHidden != nullptr,
      u.drawSaveProgressText != nullptr,
      u.createStatusIcon != nullptr,
      u.releaseStatusIcon != nullptr,
      u.playMode != nullptr,
      u.sidePadIndex != nullptr,
      u.setActiveSides != nullptr,
      u.getSideButtons != nullptr,
      u.setSideButtons != nullptr,
      u.applyButtonPreset != nullptr,
      u.setFlagByte != nullptr,
      u.isFlagByteDifferent != nullptr,
      u.setDisplayScalingMode != nullptr,
      u.setDisplayPictureLevel != nullptr,
      u.applySoundGain != nullptr,
      u.endRunOnNetworkFailure != nullptr,
      u.gameFlowMode != nullptr,
  };
  // The table consists of function pointers of one size, so its size divided by a pointer's gives
  // the slot count, 27. Adding a slot breaks the build until it is listed above.
  static_assert(sizeof(filled) / sizeof(filled[0]) == sizeof(LiveUpperServices) / sizeof(void (*)()),
                "every slot of the table is listed");
  for (size_t i = 0; i < sizeof(filled) / sizeof(filled[0]); ++i) EXPECT_TRUE(filled[i]) << "slot " << i;
}

TEST(LiveUpperServicesTest, APartReplacesOnlyItsOwnSlots) {
  title::core::InstallUpperCalls();
  // This has to be a copy: a reference would follow the install below and the comparisons would
  // prove nothing.
  const LiveUpperServices before = CurrentLiveUpperServices();
  // The members not named here are null, which the installer takes as "leave alone".
  InstallLiveUpperServices({.messageText = FakeText});
  const LiveUpperServices& after = CurrentLiveUpperServices();
  EXPECT_EQ(after.messageText, FakeText);
  EXPECT_EQ(after.playMode, before.playMode);
  EXPECT_EQ(after.gameFlowMode, before.gameFlowMode);
  EXPECT_EQ(after.createStatusIcon, before.createStatusIcon);
  // The restore works because every saved slot is filled; a null messageText in the copy would
  // leave FakeText installed for later tests.
  InstallLiveUpperServices(before);
  EXPECT_EQ(CurrentLiveUpperServices().messageText, before.messageText);
}

}  // namespace
}  // namespace title::live

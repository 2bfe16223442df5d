// What the session core asks of the title's other layers (the Live services, the save data's
// invites, the pads and the front end's sounds), behind one
// interface so that two cores can run in one process and tests can answer for the layers.
// `TitleSessionServices` asks the layers themselves (title/live/live.h, title/board/board.h).
#pragma once

#include <cstdint>

namespace platform::xam {
struct XOverlapped;
}

namespace title::net {

class SessionServices {
 public:
  virtual ~SessionServices() = default;
  // The active user's index 0..3, or -1.
  virtual int32_t GetActiveUserIndex() = 0;
  virtual bool IsUserSignedIn(int32_t user) = 0;
  // 1 when the active user is signed in and online.
  virtual uint8_t IsUserOnline() = 0;
  // Non-zero while system-link play is possible.
  virtual uint8_t IsNetworkLinkUp() = 0;
  virtual uint32_t TestProfileUserOnlineBit() = 0;
  virtual uint32_t GetGameRegion() = 0;
  // Bit (1 << u) while local user u is signed in.
  virtual uint32_t GetSignedInUserMask() = 0;
  virtual uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) = 0;
  // An accepted invite waits (any user for -1).
  virtual bool HasPendingInviteFor(int32_t user) = 0;
  // Takes the front accepted invite's 84 bytes of information; 0 when none waits.
  virtual uint8_t TakePendingInvite(uint8_t* destination) = 0;
  // Drops the front accepted invite, whoever's it is (nothing when none waits).
  virtual void PopPendingInvite() = 0;
  // The system UI: idle, the player-profile queries, the friends list, the late-bound export.
  virtual uint32_t IsSystemUiTaskIdle() = 0;
  virtual uint32_t IsUserInBoundList(int32_t user) = 0;
  virtual uint32_t GetActiveUserBoundListCount() = 0;
  virtual void ShowFriendsTask() = 0;
  // Opens the gamer card of the player with the XUID.
  virtual void ShowGamerCardTask(uint64_t xuid) = 0;
  virtual uint32_t CallBoundSystemExportB(uint32_t user, platform::xam::XOverlapped* request) = 0;
  // The pads: the first side pressing any of the mask's buttons (-1 none), confirm, cancel.
  virtual int32_t FindSidePressingButtons(uint32_t mask, uint8_t repeat) = 0;
  virtual int32_t FindSidePressingConfirm() = 0;
  virtual int32_t FindSidePressingCancel() = 0;
  // The front end's confirm sound.
  virtual void PlayUiSoundA() = 0;
};

class TitleSessionServices final : public SessionServices {
 public:
  int32_t GetActiveUserIndex() override;
  bool IsUserSignedIn(int32_t user) override;
  uint8_t IsUserOnline() override;
  uint8_t IsNetworkLinkUp() override;
  uint32_t TestProfileUserOnlineBit() override;
  uint32_t GetGameRegion() override;
  uint32_t GetSignedInUserMask() override;
  uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) override;
  bool HasPendingInviteFor(int32_t user) override;
  uint8_t TakePendingInvite(uint8_t* destination) override;
  void PopPendingInvite() override;
  uint32_t IsSystemUiTaskIdle() override;
  uint32_t IsUserInBoundList(int32_t user) override;
  uint32_t GetActiveUserBoundListCount() override;
  void ShowFriendsTask() override;
  void ShowGamerCardTask(uint64_t xuid) override;
  uint32_t CallBoundSystemExportB(uint32_t user, platform::xam::XOverlapped* request) override;
  int32_t FindSidePressingButtons(uint32_t mask, uint8_t repeat) override;
  int32_t FindSidePressingConfirm() override;
  int32_t FindSidePressingCancel() override;
  void PlayUiSoundA() override;
};

// The one instance that asks the title's layers.
SessionServices& TitleServices();

}  // namespace title::net

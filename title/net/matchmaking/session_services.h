// What the session core asks of the title's other layers (the Live services), behind one
// interface so that two cores can run in one process and tests can answer for the layers.
// `TitleSessionServices` asks the layers themselves (title/live/live.h).
#pragma once

#include <cstdint>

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
  virtual uint8_t IsSystemLinkMode() = 0;
  virtual uint32_t TestProfileUserOnlineBit() = 0;
  virtual uint32_t GetSessionFlags() = 0;
  // Bit (1 << u) while local user u is signed in.
  virtual uint32_t GetSignedInUserMask() = 0;
  virtual uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) = 0;
};

class TitleSessionServices final : public SessionServices {
 public:
  int32_t GetActiveUserIndex() override;
  bool IsUserSignedIn(int32_t user) override;
  uint8_t IsUserOnline() override;
  uint8_t IsSystemLinkMode() override;
  uint32_t TestProfileUserOnlineBit() override;
  uint32_t GetSessionFlags() override;
  uint32_t GetSignedInUserMask() override;
  uint32_t UserHasPrivilege(uint32_t user, uint32_t privilege) override;
};

// The one instance that asks the title's layers.
SessionServices& TitleServices();

}  // namespace title::net

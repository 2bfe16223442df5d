// The four local user slots of the system services. Each slot holds a sign-in state, the
// user's identity (an XUID and a gamertag), whether the profile is Live-enabled, its revoked
// privileges, friends and muted talkers, and its profile settings.
//
// As the network stand-ins make it (`Users(settings)`), user 0 is the one signed-in local user
// with every privilege; on Live only when `xam.live` is set. Its name is `xam.user_name` (at
// most 15 printable ASCII characters) and its XUID `xam.user_xuid`, by default derived from the
// name, so two instances with different names differ in both. The local stand-in of the game
// program hands over the identity kept in the user folder instead (`Identity`); the settings
// still win over it. No friends and nobody muted. The users of the tests' fake services
// (testing/xam/fake_users.h) hold slots of their own, as the test scripts them. Used on the
// title's thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace rex {
class SettingsRegistry;
}

namespace platform::xam {

struct XOverlapped;

inline constexpr uint32_t kMaxUsers = 4;
inline constexpr uint32_t kErrorNoSuchUser = 1317;

// Sign-in states (QueryUserSigninState).
inline constexpr uint32_t kSigninNone = 0;
inline constexpr uint32_t kSigninLocal = 1;
inline constexpr uint32_t kSigninOnline = 2;

// Logon states of the online layer (XOnlineGetLogonState).
inline constexpr uint32_t kLogonStateOffline = 0;
inline constexpr uint32_t kLogonStateOnline = 3;

// The flags of QueryUserSigninInfo: which identity to report.
inline constexpr uint32_t kSigninInfoOnlineIdentity = 1;
inline constexpr uint32_t kSigninInfoOfflineIdentity = 2;

// Property data types, the top nibble of a property id.
inline constexpr uint8_t kPropertyInt32 = 1;
inline constexpr uint8_t kPropertyInt64 = 2;
inline constexpr uint8_t kPropertyText = 4;

struct UserProperty {
  uint32_t id = 0;
  uint8_t type = 0;
  int64_t value = 0;
  std::u16string text;  // kPropertyText
};

// The sign-in information record (XUSER_SIGNIN_INFO): the identity first.
struct XUserSigninInfo {
  uint64_t xuid = 0;
  uint32_t flags = 0;  // 1 on the online query for a Live-enabled profile, else 0
  uint32_t signin_state = 0;
  uint32_t guest_number = 0;
  uint32_t sponsor_user = 0;
  char name[16] = {};
};
static_assert(sizeof(XUserSigninInfo) == 40);

// The identity of a local profile.
struct Identity {
  uint64_t xuid = 0;
  std::string name;  // the gamertag: 1-15 printable ASCII characters
};

struct UserSlot {
  uint32_t signin_state = kSigninNone;
  Identity identity;
  bool live_enabled = false;
  std::set<uint32_t> revoked;  // privileges not granted
  std::set<uint64_t> friends;
  std::set<uint64_t> muted;
  // Profile settings by id (type and value), as the profile settings read returns them.
  std::map<uint32_t, UserProperty> profile_settings;
};

// True for 1-15 printable ASCII characters.
bool IsValidGamertag(const std::string& name);

class Users {
 public:
  // Slot 0 signed in with `identity` when given (else the default name and its derived XUID),
  // then `xam.user_name`, `xam.user_xuid` and `xam.live` applied (bad values are logged and
  // the previous value kept).
  explicit Users(const rex::SettingsRegistry* settings = nullptr, const Identity* identity = nullptr);
  virtual ~Users() = default;

  uint32_t QueryUserSigninState(uint32_t user) const;
  // flags 2: the offline identity; flags 1: the Live identity, with flags word 1 exactly when the
  // profile is Live-enabled. 1317 for a slot without a signed-in user.
  uint32_t QueryUserSigninInfo(uint32_t user, uint32_t flags, XUserSigninInfo* info) const;
  // 0, or 1317 for a slot without a signed-in user.
  uint32_t QueryUserXuid(uint32_t user, uint64_t* xuid) const;
  // The name with its terminating zero; 122 when it does not fit `size`.
  uint32_t QueryUserName(uint32_t user, char* name, uint32_t size) const;
  uint32_t CheckUserPrivilege(uint32_t user, uint32_t privilege, uint32_t* granted) const;
  // result: non-zero when every XUID is a friend. An overlapped record completes at once.
  uint32_t QueryUsersAreFriends(uint32_t user, const uint64_t* xuids, uint32_t count, uint32_t* result,
                                XOverlapped* overlapped) const;
  uint32_t QueryTalkerMuteFlag(uint32_t user, uint64_t xuid, uint32_t* muted) const;
  // The size must fit the id's type (4 or 8 bytes; any even size for text).
  uint32_t SetUserPropertyValue(uint32_t user, uint32_t id, uint32_t size, const void* value);
  uint32_t SetUserContextValue(uint32_t user, uint32_t id, uint32_t value);

  // Ours, for the other stand-ins and tests.
  const std::string& Name(uint32_t user) const;
  uint64_t Xuid(uint32_t user) const;
  const std::map<uint32_t, UserProperty>& Properties(uint32_t user) const;
  const std::map<uint32_t, uint32_t>& Contexts(uint32_t user) const;
  // Bit n set for each signed-in slot n.
  uint32_t SignedInMask() const;
  // The slot every query above reads (a slot outside 0..3 reads as empty).
  virtual const UserSlot& Slot(uint32_t user) const;
  // User 0 on Live (signed in online, Live-enabled) or on the console only.
  void SetOnline(bool online);

  static uint64_t XuidFromName(const std::string& name);

 private:
  bool SignedIn(uint32_t user) const { return user < kMaxUsers && Slot(user).signin_state != kSigninNone; }

  std::array<UserSlot, kMaxUsers> slots_;
  std::array<std::map<uint32_t, UserProperty>, kMaxUsers> properties_;
  std::array<std::map<uint32_t, uint32_t>, kMaxUsers> contexts_;
};

// Text conversions of code page 0 (taken as UTF-8 here) and 65001, as the platform's
// converters count: `length` -1 reads up to and including the terminating zero; a `capacity`
// of 0 asks for the size needed. Returns the units written (or needed), or 0 when they do not
// fit or the arguments are bad. Malformed UTF-8 becomes U+FFFD.
int32_t MultiByteToWide(uint32_t code_page, uint32_t flags, const char* text, int32_t length, char16_t* out,
                        int32_t capacity);
int32_t WideToMultiByte(uint32_t code_page, uint32_t flags, const char16_t* text, int32_t length, char* out,
                        int32_t capacity);

}  // namespace platform::xam

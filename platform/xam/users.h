// The users the online calls ask about: four slots; user 0 is the signed-in local user with
// every privilege, on the system link and (while the online registry is usable) online. Its name
// is `xam.user_name` (at most 15 printable ASCII characters) and its XUID `xam.user_xuid`, by
// default derived from the name, so two instances with different names differ in both.
// No friends and nobody muted unless a test says so. Used on the title's thread only.
#pragma once

#include <cstdint>
#include <map>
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

class Users {
 public:
  // Reads `xam.user_name` and `xam.user_xuid` (bad values are logged and the defaults kept).
  explicit Users(const rex::SettingsRegistry* settings = nullptr);

  uint32_t QueryUserSigninState(uint32_t user) const;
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
  void SetOnline(bool online) { online_ = online; }
  void AddFriend(uint64_t xuid) { friends_.insert(xuid); }
  void Mute(uint64_t xuid) { muted_.insert(xuid); }
  void Revoke(uint32_t privilege) { revoked_.insert(privilege); }

  static uint64_t XuidFromName(const std::string& name);

 private:
  bool SignedIn(uint32_t user) const { return user == 0; }

  std::string name_;
  uint64_t xuid_ = 0;
  bool online_ = true;
  std::map<uint32_t, UserProperty> properties_[kMaxUsers];
  std::map<uint32_t, uint32_t> contexts_[kMaxUsers];
  std::set<uint64_t> friends_, muted_;
  std::set<uint32_t> revoked_;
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

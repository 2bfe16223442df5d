/*
 * Keeps the user slots and answers the title's questions about them, and converts text between
 * UTF-8 and UTF-16. The constructor fills slot 0 from an identity and then the settings; the
 * queries read a slot through Slot() and report through an error code and an out parameter.
 * Properties and contexts lie in maps of their own per user index, apart from the sign-in state.
 * The two converters share no state with the users: each builds its whole result first, then
 * reports its size or copies it.
 */
#include "platform/xam/users.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

#include "platform/xam/overlapped.h"
#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/base/settings.h"

namespace platform::xam {
namespace {

// The whole text must be one number: "12ab" is refused because parsing stops before its end, and a
// bare "0x" because it is too short for the prefix and fails as decimal. Zero is refused too. *out
// may already be written when this returns false, so callers use it only on true.
bool ParseXuid(std::string_view text, uint64_t* out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), *out, base);
  return ec == std::errc() && p == text.data() + text.size() && *out != 0;
}

// Shared empty values that the accessors returning references hand out when the user has nothing
// to refer to.
const std::map<uint32_t, UserProperty> kNoProperties;
const std::map<uint32_t, uint32_t> kNoContexts;
const std::string kNoName;
const UserSlot kEmptySlot;

}  // namespace

bool IsValidGamertag(const std::string& name) {
  if (name.empty() || name.size() > 15) return false;
  for (char c : name) {
    // Bytes from 0x80 up fail either way: they are negative where char is signed and above 0x7E
    // where it is not.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

uint64_t Users::XuidFromName(const std::string& name) {
  uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (unsigned char c : name) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  // Only the low 48 bits of the hash are kept under the base's bits. The same name gives the same
  // XUID on every run, so a player keeps their identity without it being stored.
  return kDerivedXuidBase | (h & 0x0000FFFFFFFFFFFFull);
}

// Later sources win: the identity or the default name, then xam.user_name, then xam.user_xuid. The
// XUID setting has to be read after the name, which would otherwise replace it with a derived one.
// Without settings the user stays signed in locally.
Users::Users(const rex::SettingsRegistry* settings, const Identity* identity) {
  UserSlot& local = slots_[0];
  local.signin_state = kSigninLocal;
  if (identity != nullptr && IsValidGamertag(identity->name) && identity->xuid != 0) {
    local.identity = *identity;
  } else {
    local.identity = Identity{XuidFromName(kDefaultUserName), kDefaultUserName};
  }
  if (settings == nullptr) return;
  if (auto name = settings->GetText("xam.user_name")) {
    if (IsValidGamertag(*name)) {
      local.identity.name = *name;
      // Another name is another player: its XUID follows the name unless given.
      local.identity.xuid = XuidFromName(*name);
    } else {
      rex::log::Warning(kXam, "xam.user_name must be 1-15 printable ASCII characters; keeping '{}'",
                        local.identity.name);
    }
  }
  if (auto text = settings->GetText("xam.user_xuid")) {
    uint64_t x = 0;
    if (ParseXuid(*text, &x)) {
      local.identity.xuid = x;
    } else {
      rex::log::Warning(kXam, "xam.user_xuid must be a non-zero number (decimal or 0x hex), not '{}'", *text);
    }
  }
  SetOnline(settings->GetBool("xam.live", false));
}

void Users::SetOnline(bool online) {
  slots_[0].signin_state = online ? kSigninOnline : kSigninLocal;
  slots_[0].live_enabled = online;
}

uint32_t Users::QueryUserSigninState(uint32_t user) const {
  return user < kMaxUsers ? Slot(user).signin_state : kSigninNone;
}

uint32_t Users::QueryUserSigninInfo(uint32_t user, uint32_t flags, XUserSigninInfo* info) const {
  if (info == nullptr) return kErrorInvalidParameter;
  if (!SignedIn(user)) return kErrorNoSuchUser;
  const UserSlot& s = Slot(user);
  *info = XUserSigninInfo{};
  info->xuid = s.identity.xuid;
  info->signin_state = s.signin_state;
  if ((flags & kSigninInfoOnlineIdentity) != 0 && s.live_enabled) info->flags = 1;
  // At most 15 characters are copied and no terminator is written, so the string's end rests on
  // the reset of *info above.
  std::memcpy(info->name, s.identity.name.c_str(), std::min<size_t>(s.identity.name.size(), 15));
  return kErrorSuccess;
}

uint32_t Users::QueryUserXuid(uint32_t user, uint64_t* xuid) const {
  if (xuid == nullptr) return kErrorInvalidParameter;
  if (!SignedIn(user)) return kErrorNoSuchUser;
  *xuid = Slot(user).identity.xuid;
  return kErrorSuccess;
}

uint32_t Users::QueryUserName(uint32_t user, char* name, uint32_t size) const {
  if (name == nullptr) return kErrorInvalidParameter;
  if (!SignedIn(user)) return kErrorNoSuchUser;
  const std::string& n = Slot(user).identity.name;
  // The terminator counts: a 15-character name needs 16 bytes. A smaller buffer is left untouched.
  if (size < n.size() + 1) return kErrorInsufficientBuffer;
  std::memcpy(name, n.c_str(), n.size() + 1);
  return kErrorSuccess;
}

uint32_t Users::CheckUserPrivilege(uint32_t user, uint32_t privilege, uint32_t* granted) const {
  if (granted == nullptr) return kErrorInvalidParameter;
  // Privileges are granted unless listed as revoked, so an id nobody has heard of is granted as
  // well.
  if (!SignedIn(user)) return kErrorNoSuchUser;
  *granted = Slot(user).revoked.count(privilege) ? 0 : 1;
  return kErrorSuccess;
}

uint32_t Users::QueryUsersAreFriends(uint32_t user, const uint64_t* xuids, uint32_t count, uint32_t* result,
                                     XOverlapped* overlapped) const {
  if (result == nullptr || (xuids == nullptr && count > 0) || count > 100) return kErrorInvalidParameter;
  if (!SignedIn(user)) return kErrorNoSuchUser;
  // One XUID that is not a friend makes the answer 0; an empty list gives 1.
  bool all = true;
  for (uint32_t i = 0; i < count; ++i) all = all && Slot(user).friends.count(xuids[i]) != 0;
  *result = all ? 1 : 0;
  // The answer is known at once, so the overlapped is completed here and the call returns success,
  // not pending. The error returns above leave it untouched.
  if (overlapped != nullptr) {
    overlapped->extended_error = 0;
    overlapped->result = 0;
    overlapped->status = kErrorSuccess;
  }
  return kErrorSuccess;
}

uint32_t Users::QueryTalkerMuteFlag(uint32_t user, uint64_t xuid, uint32_t* muted) const {
  if (muted == nullptr) return kErrorInvalidParameter;
  if (!SignedIn(user)) return kErrorNoSuchUser;
  *muted = Slot(user).muted.count(xuid) ? 1 : 0;
  return kErrorSuccess;
}

// Needs a valid index but no signed-in user. The top four bits of the id name the type (0x10000001
// gives 1), and the size must fit that type. A refused value leaves any earlier one in place; an
// accepted one replaces it.
uint32_t Users::SetUserPropertyValue(uint32_t user, uint32_t id, uint32_t size, const void* value) {
  if (user >= kMaxUsers || value == nullptr) return kErrorInvalidParameter;
  UserProperty p;
  p.id = id;
  p.type = static_cast<uint8_t>(id >> 28);
  if (p.type == kPropertyInt32 && size == 4) {
    int32_t v;
    // Reading through a signed 32-bit variable keeps the sign when the value is widened: -1 stays
    // -1.
    std::memcpy(&v, value, 4);
    p.value = v;
  } else if (p.type == kPropertyInt64 && size == 8) {
    std::memcpy(&p.value, value, 8);
  } else if (p.type == kPropertyText && size % 2 == 0 && size <= 512) {
    // Sizes are in bytes and text is in two-byte units, so 512 bytes hold 256 units. Trailing zero
    // units are dropped below: 8 bytes holding "ab" and two zeros are kept as 2 units.
    p.text.resize(size / 2);
    std::memcpy(p.text.data(), value, size);
    while (!p.text.empty() && p.text.back() == 0) p.text.pop_back();
  } else {
    return kErrorInvalidParameter;
  }
  properties_[user][id] = std::move(p);
  return kErrorSuccess;
}

uint32_t Users::SetUserContextValue(uint32_t user, uint32_t id, uint32_t value) {
  if (user >= kMaxUsers) return kErrorInvalidParameter;
  contexts_[user][id] = value;
  return kErrorSuccess;
}

const std::string& Users::Name(uint32_t user) const { return SignedIn(user) ? Slot(user).identity.name : kNoName; }
uint64_t Users::Xuid(uint32_t user) const { return SignedIn(user) ? Slot(user).identity.xuid : 0; }
// Unlike Name and Xuid, this and Contexts check only the index, so values set for a user who is
// not signed in can be read back.
const std::map<uint32_t, UserProperty>& Users::Properties(uint32_t user) const {
  return user < kMaxUsers ? properties_[user] : kNoProperties;
}
const std::map<uint32_t, uint32_t>& Users::Contexts(uint32_t user) const {
  return user < kMaxUsers ? contexts_[user] : kNoContexts;
}

uint32_t Users::SignedInMask() const {
  uint32_t mask = 0;
  for (uint32_t u = 0; u < kMaxUsers; ++u) {
    if (SignedIn(u)) mask |= 1u << u;
  }
  return mask;
}

const UserSlot& Users::Slot(uint32_t user) const { return user < kMaxUsers ? slots_[user] : kEmptySlot; }

// --- text conversions ---------------------------------------------------------------------------------

namespace {

// Both accepted code pages are handled as UTF-8; with any other the converters return 0.
bool KnownCodePage(uint32_t cp) { return cp == 0 || cp == 65001; }

// Decodes one UTF-8 sequence at text[i]; advances i.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t* i) {
  unsigned char c = s[*i];
  // The lead byte's high bits give the number of continuation bytes: 0xC3 >> 5 is 6, so one
  // follows. The 9 marks a byte that cannot start a sequence; it is consumed alone, so the
  // caller's loop still advances.
  size_t need = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
  if (need == 9) {
    ++*i;
    return 0xFFFD;
  }
  char32_t cp = need == 0 ? c : need == 1 ? (c & 0x1F) : need == 2 ? (c & 0x0F) : (c & 0x07);
  size_t j = *i + 1;
  for (size_t k = 0; k < need; ++k, ++j) {
    // A broken sequence ends at the offending byte without consuming it: C3 41 gives U+FFFD, then
    // 'A' on the next call.
    if (j >= n || (s[j] & 0xC0) != 0x80) {
      *i = j;
      return 0xFFFD;
    }
    cp = (cp << 6) | (s[j] & 0x3F);
  }
  *i = j;
  // The smallest code point each length may carry. C0 80 decodes to 0, below 0x80, and so becomes
  // U+FFFD, as do surrogates and values past 0x10FFFF.
  static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

}  // namespace

int32_t MultiByteToWide(uint32_t code_page, uint32_t, const char* text, int32_t length, char16_t* out,
                        int32_t capacity) {
  if (!KnownCodePage(code_page) || text == nullptr || capacity < 0 || (capacity > 0 && out == nullptr)) return 0;
  // A negative length takes the text up to and including its terminator, which then counts in the
  // result. With an explicit length no terminator is added.
  size_t n = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  std::u16string units;
  for (size_t i = 0; i < n;) {
    char32_t cp = DecodeUtf8(s, n, &i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here: the upper ten bits 0x3D give 0xD83D, the lower ten 0x200 give
      // 0xDE00.
      cp -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  // Capacity 0 asks for the size needed, in 16-bit units. A buffer that is too small gets nothing,
  // not a cut-off text, and the call returns 0.
  if (capacity == 0) return static_cast<int32_t>(units.size());
  if (units.size() > static_cast<size_t>(capacity)) return 0;
  std::memcpy(out, units.data(), units.size() * 2);
  return static_cast<int32_t>(units.size());
}

int32_t WideToMultiByte(uint32_t code_page, uint32_t, const char16_t* text, int32_t length, char* out,
                        int32_t capacity) {
  if (!KnownCodePage(code_page) || text == nullptr || capacity < 0 || (capacity > 0 && out == nullptr)) return 0;
  size_t n = 0;
  if (length < 0) {
    while (text[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(length);
  }
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = text[i];
    // A pair is joined only if its second half lies within the length. A high surrogate at the
    // very end, or any other unpaired one, becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      bytes.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+20AC takes this branch and becomes E2 82 AC.
      bytes.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  // The same size query and all-or-nothing copy as in MultiByteToWide, but counted in bytes.
  if (capacity == 0) return static_cast<int32_t>(bytes.size());
  if (bytes.size() > static_cast<size_t>(capacity)) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int32_t>(bytes.size());
}

}  // namespace platform::xam

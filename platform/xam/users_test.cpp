/*
 * Checks the slot queries of `Users`, how its settings choose name and XUID, and the UTF-8 to
 * UTF-16 conversions in both directions. The settings tests build a fresh `Users` for every value,
 * because the settings are applied in the constructor, and they capture the log so that refusals
 * can be counted. The slot test runs on `FakeUsers`, whose friends and mutes can be changed
 * between queries. Its steps depend on each other: `v` carries the previous answer into the next
 * check, and friends and mutes build up.
 */
#include "platform/xam/users.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/xam/overlapped.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "testing/xam/fake_users.h"

namespace platform::xam {
namespace {

TEST(Users, TheLocalUserTakesItsNameAndXuidFromTheSettings) {
  rex::log::ScopedCapture capture;
  Users defaults;
  EXPECT_EQ(defaults.Name(0), "Player");
  EXPECT_EQ(defaults.Xuid(0), Users::XuidFromName("Player"));

  rex::SettingsRegistry s;
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", "Alice"));
  Users alice(&s);
  EXPECT_EQ(alice.Name(0), "Alice");
  EXPECT_NE(alice.Xuid(0), defaults.Xuid(0));  // another name, another XUID
  // The top 16 bits of a derived XUID are the fixed prefix 0x0009; the name decides the bits below
  // it.
  EXPECT_EQ(alice.Xuid(0) >> 48, 0x0009u);
  ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "xam.user_xuid", "0x0009000000ABCDEF"));
  EXPECT_EQ(Users(&s).Xuid(0), 0x0009000000ABCDEFull);
  // A refused XUID falls back to the one derived from the name in force, here "Alice", not to that
  // of the default name.
  for (const char* bad : {"", "0", "12z", "0x"}) {
    ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "xam.user_xuid", bad));
    EXPECT_EQ(Users(&s).Xuid(0), Users::XuidFromName("Alice")) << bad;
  }
  for (const char* bad : {"", "a name that is far too long", "tab\tname"}) {
    ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", bad));
    EXPECT_EQ(Users(&s).Name(0), "Player") << bad;
  }
}

// A gamertag holds at most 15 characters (16 bytes with its terminating zero, the buffer the
// title reads it into): a longer xam.user_name is refused with one warning that names the
// setting and the limit, and the user keeps the name it had; a name that fits is taken and
// read back whole into 16 bytes.
TEST(Users, ANameLongerThanAGamertagIsRefusedWithOneWarning) {
  struct Case {
    size_t length;
    bool taken;
  };
  for (const Case c : {Case{1, true}, Case{14, true}, Case{15, true}, Case{16, false}, Case{17, false}, Case{64, false}}) {
    SCOPED_TRACE(c.length);
    rex::log::ScopedCapture capture;
    rex::SettingsRegistry s;
    std::string wanted;
    // The letters start again after Z, so even the 64-character name is printable and length is
    // the sole reason to refuse it.
    for (size_t i = 0; i < c.length; ++i) wanted += static_cast<char>('A' + i % 26);
    ASSERT_TRUE(s.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", wanted));
    const Users users(&s);
    char name[16] = {};
    ASSERT_EQ(users.QueryUserName(0, name, sizeof name), 0u);
    EXPECT_EQ(std::string(name), c.taken ? wanted : std::string("Player"));
    // The XUID is compared with the name read back, so a refused name must not leave its own XUID
    // behind.
    EXPECT_EQ(users.Xuid(0), Users::XuidFromName(name));
    std::vector<std::string> warnings;
    for (const rex::log::Record& r : capture.sink().Records())
      if (r.level >= rex::log::Level::kWarning) warnings.push_back(r.message);
    if (c.taken) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("xam.user_name"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("1-15"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("'Player'"), std::string::npos) << warnings[0];
  }
}

TEST(Users, QueriesOfTheFourSlots) {
  test::xam::FakeUsers u;  // the local user as Users makes it, with friends and a mute added
  uint64_t xuid = 0;
  char name[16];
  uint32_t v = 9;
  EXPECT_EQ(u.QueryUserSigninState(0), kSigninLocal);  // on Live only with xam.live
  EXPECT_EQ(u.QueryUserSigninState(1), kSigninNone);
  EXPECT_EQ(u.QueryUserXuid(0, &xuid), 0u);
  EXPECT_EQ(u.QueryUserXuid(2, &xuid), kErrorNoSuchUser);
  EXPECT_EQ(u.QueryUserName(0, name, sizeof name), 0u);
  EXPECT_STREQ(name, "Player");
  // "Player" needs 7 bytes with its zero, so a buffer of 6 is one short.
  EXPECT_EQ(u.QueryUserName(0, name, 6), kErrorInsufficientBuffer);
  EXPECT_EQ(u.QueryUserName(0xFFFFFFFF, name, sizeof name), kErrorNoSuchUser);
  for (uint32_t privilege : {251u, 252u, 254u}) {
    EXPECT_EQ(u.CheckUserPrivilege(0, privilege, &v), 0u);
    EXPECT_EQ(v, 1u);
  }
  // `v` still holds 1 from the privilege loop, so reading 0 afterwards proves that the query wrote
  // its answer.
  uint64_t others[2] = {5, 6};
  EXPECT_EQ(u.QueryUsersAreFriends(0, others, 2, &v, nullptr), 0u);
  EXPECT_EQ(v, 0u);
  u.AddFriend(5);
  u.AddFriend(6);
  XOverlapped record;
  // Set to pending beforehand, so a status of 0 after the call shows that the record was completed
  // inside it.
  record.status = kErrorIoPending;
  EXPECT_EQ(u.QueryUsersAreFriends(0, others, 2, &v, &record), 0u);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(record.status, 0u);
  EXPECT_EQ(u.QueryUsersAreFriends(0xFFFFFFFF, others, 2, &v, nullptr), kErrorNoSuchUser);
  u.Mute(6);
  EXPECT_EQ(u.QueryTalkerMuteFlag(0, 6, &v), 0u);
  EXPECT_EQ(v, 1u);

  int32_t i = 0x0133054E;
  int64_t l = -5;
  EXPECT_EQ(u.SetUserPropertyValue(0, 0x10000005, 4, &i), 0u);
  EXPECT_EQ(u.SetUserPropertyValue(0, 0x20000001, 8, &l), 0u);
  EXPECT_EQ(u.SetUserPropertyValue(0, 0x10000007, 8, &l), kErrorInvalidParameter);  // 32-bit id, 8 bytes
  // Slot 4 is one past the last. The property setter answers with a bad parameter here, where the
  // queries above answer that there is no such user.
  EXPECT_EQ(u.SetUserPropertyValue(4, 0x10000005, 4, &i), kErrorInvalidParameter);
  EXPECT_EQ(u.Properties(0).at(0x10000005).value, 0x0133054E);
  EXPECT_EQ(u.Properties(0).at(0x20000001).value, -5);
  EXPECT_EQ(u.SetUserContextValue(0, 0x800B, 2), 0u);
  EXPECT_EQ(u.Contexts(0).at(0x800B), 2u);
}

TEST(TextConversion, CodePageZeroBothWays) {
  char16_t wide[20];
  EXPECT_EQ(MultiByteToWide(0, 0, "Bob", -1, wide, 20), 4);  // with the terminator
  EXPECT_EQ(wide[0], u'B');
  EXPECT_EQ(wide[3], 0);
  EXPECT_EQ(MultiByteToWide(0, 0, "Bob", 3, wide, 20), 3);
  EXPECT_EQ(MultiByteToWide(0, 0, "Bob", -1, nullptr, 0), 4);  // the size needed
  EXPECT_EQ(MultiByteToWide(0, 0, "Bob", -1, wide, 3), 0);     // does not fit
  EXPECT_EQ(MultiByteToWide(932, 0, "Bob", -1, wide, 20), 0);  // unknown code page
  // Seven bytes become four units: C3 A9 is U+00E9, F0 9F 98 80 is U+1F600 and takes the surrogate
  // pair D83D DE00, and the lone FF is malformed and becomes U+FFFD.
  EXPECT_EQ(MultiByteToWide(0, 0, "\xC3\xA9\xF0\x9F\x98\x80\xFF", 7, wide, 20), 4);
  EXPECT_EQ(wide[0], 0xE9);
  EXPECT_EQ(wide[1], 0xD83D);
  EXPECT_EQ(wide[3], 0xFFFD);

  char narrow[20];
  EXPECT_EQ(WideToMultiByte(0, 0, u"Bob", -1, narrow, 20), 4);
  EXPECT_STREQ(narrow, "Bob");
  // Two bytes for U+00E9, four for the surrogate pair of U+1F600 and one for the zero make 7.
  EXPECT_EQ(WideToMultiByte(0, 0, u"\u00e9\U0001F600", -1, narrow, 20), 7);
  EXPECT_EQ(WideToMultiByte(0, 0, u"Sixteen-letters!", -1, narrow, 16), 0);  // 17 bytes with the zero
}

}  // namespace
}  // namespace platform::xam

#include "host/net_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/net/net_backend.h"
#include "platform/net/net_stack.h"
#include "platform/xam/xam.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "testing/net/net_test_util.h"
#include "testing/memory/memory_fixture.h"
#include "title/live/live.h"
#include "title/net/match/match_frame_state.h"
#include "title/net/session/match_session.h"

namespace host {
namespace {

class NetServiceTest : public title::memory::MemoryTest {
 protected:
  void SetUp() override {
    title::memory::MemoryTest::SetUp();
    title::memory::InitMemoryManager();
    Set("net.live_dir", dir_.path() + "/sessions");
    Set("app.user_root", dir_.path() + "/user");
    runtime_.settings = &settings_;
  }
  void TearDown() override {
    service_.Stop();
    title::net::DestroyNetGameGlobals();
    title::memory::MemoryTest::TearDown();
  }
  void Set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(settings_.SetText(rex::SettingLayer::kCommandLine, key, value));
  }

  test::net::TempDir dir_;
  rex::SettingsRegistry settings_;
  rex::kernel::TitleRuntime runtime_;
  NetService service_;
};

// The running service's platform reaches the match session through the program's row: the
// session's calls go to the service's network stack, online sessions and the console's
// requests; once stopped, nothing of the service is installed any more.
TEST_F(NetServiceTest, RowInstallsTheServicesPlatformIntoTheSession) {
  Set("net.port_base", "41000");
  title::net::InitNetGameGlobals();
  InstallSessionPlatformRow();  // no service running yet: nothing happens
  EXPECT_EQ(title::net::GetMatchSession()->platformReady, 0);

  ASSERT_TRUE(service_.Start(runtime_));
  platform::xam::SystemServices* services = platform::xam::CurrentServices();
  ASSERT_NE(services, nullptr);
  ASSERT_NE(service_.stack(), nullptr);
  EXPECT_EQ(service_.stack()->config().port_base, 41000);
  InstallSessionPlatformRow();
  const title::net::MatchSession& session = *title::net::GetMatchSession();
  EXPECT_EQ(session.platformReady, 1);
  const title::net::SessionPlatform& p = session.core.platform();
  EXPECT_EQ(p.sockets, service_.stack());
  EXPECT_EQ(p.peers, service_.platform().peers);
  EXPECT_EQ(p.requests, &services->requests());
  EXPECT_EQ(p.users, &services->users());
  EXPECT_NE(p.sessions, nullptr);

  service_.Stop();
  EXPECT_EQ(platform::xam::CurrentServices(), nullptr);
  EXPECT_EQ(service_.platform().sockets, nullptr);
}

// Services installed before the program's (a test's, another layer's) are used and left in place.
TEST_F(NetServiceTest, KeepsServicesInstalledBeforeIt) {
  auto theirs = std::make_unique<platform::xam::SystemServices>(platform::xam::ServicesConfig{},
                                                                std::make_unique<platform::xam::Users>(nullptr),
                                                                std::make_unique<platform::xam::FirstButtonDialogs>());
  platform::xam::InstallServices(theirs.get());
  ASSERT_TRUE(service_.Start(runtime_));
  EXPECT_EQ(service_.platform().requests, &theirs->requests());
  service_.Stop();
  EXPECT_EQ(platform::xam::CurrentServices(), theirs.get());
  platform::xam::InstallServices(nullptr);
}

// The console's services have one maker, whichever of the title and this service starts first:
// both hold them, and they stay until the last of the two stops.
TEST_F(NetServiceTest, SharesTheConsoleServicesWithTheTitle) {
  for (const bool title_first : {true, false}) {
    SCOPED_TRACE(title_first ? "title first" : "service first");
    if (title_first) title::live::StartConsoleServices(&settings_);
    ASSERT_TRUE(service_.Start(runtime_));
    if (!title_first) title::live::StartConsoleServices(&settings_);
    platform::xam::SystemServices* services = platform::xam::CurrentServices();
    ASSERT_NE(services, nullptr);
    title::live::StopConsoleServices();  // the title ends before the program's services stop
    EXPECT_EQ(platform::xam::CurrentServices(), services);
    EXPECT_EQ(service_.platform().users, &services->users());
    service_.Stop();
    EXPECT_EQ(platform::xam::CurrentServices(), nullptr);
  }
}

// The applied-input log opens at the start with the digest range; every way the settings can be
// wrong stops the start with a message naming the setting, before anything is installed.
TEST_F(NetServiceTest, InputLogSettings) {
  const std::string log = dir_.path() + "/inputs.log";
  struct Case {
    const char* log;
    const char* ram;
    const char* error;  // null: the start succeeds
  };
  const std::string missing_folder = dir_.path() + "/no/such/folder/inputs.log";
  const Case cases[] = {
      {log.c_str(), "0x580100:0x40", nullptr},
      {log.c_str(), "", nullptr},
      {log.c_str(), "0x400000:16", "net.input_log_ram: work RAM range \"0x400000:16\" does not lie inside"},
      {log.c_str(), "0x580100", "net.input_log_ram: work RAM range \"0x580100\" is not ADDR:LEN"},
      {"", "0x580100:16", "net.input_log_ram needs net.input_log"},
      {missing_folder.c_str(), "", "net.input_log: "},
      {"/dev/full", "", "net.input_log: /dev/full cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.log) + " " + c.ram);
    Set("net.input_log", c.log);
    Set("net.input_log_ram", c.ram);
    std::remove(log.c_str());
    const auto started = service_.Start(runtime_);
    if (c.error == nullptr) {
      ASSERT_TRUE(started) << started.error().message;
      EXPECT_TRUE(std::ifstream(log).good()) << "the log was not opened";
    } else {
      ASSERT_FALSE(started);
      EXPECT_NE(started.error().message.find(c.error), std::string::npos) << started.error().message;
      EXPECT_EQ(platform::xam::CurrentServices(), nullptr);
      EXPECT_EQ(service_.stack(), nullptr);
    }
    service_.Stop();
  }
}

// A port of the program's three that another program holds: the start goes on (offline play
// needs none), the log names the port and the option that moves them, and the console's
// network start fails with the line the player is shown; the service's stop takes it back.
TEST_F(NetServiceTest, APortAnotherProgramHoldsMakesTheNetworkStartFailWithTheReason) {
  const uint16_t base = test::net::FindFreePortBlock(3);
  ASSERT_NE(base, 0);
  Set("net.port_base", std::to_string(base));
  Set("net.bind_addr", "127.0.0.1");
  auto theirs = std::make_unique<platform::xam::SystemServices>(platform::xam::ServicesConfig{},
                                                                std::make_unique<platform::xam::Users>(nullptr),
                                                                std::make_unique<platform::xam::FirstButtonDialogs>());
  platform::xam::InstallServices(theirs.get());
  ASSERT_TRUE(service_.Start(runtime_));
  EXPECT_EQ(platform::xam::NetworkUnavailableReason(), nullptr) << "every port free";
  EXPECT_EQ(platform::xam::StartNetworkStack(0), 0u);
  service_.Stop();

  platform::net::LinuxNetBackend other;
  const int held = other.OpenDatagram();
  ASSERT_EQ(other.Bind(held, platform::net::HostEndpoint{0x7F000001, static_cast<uint16_t>(base + 2)}, false), 0);
  rex::log::ScopedCapture capture;
  ASSERT_TRUE(service_.Start(runtime_));
  const char* reason = platform::xam::NetworkUnavailableReason();
  ASSERT_NE(reason, nullptr);
  // The port, and a base whose three ports were free (a step of ten on; another program of the
  // machine may hold the first ones).
  const std::string head = "Online play cannot start: port " + std::to_string(base + 2) +
                           " is in use. Start with --net.port_base=";
  const std::string text(reason);
  ASSERT_EQ(text.substr(0, head.size()), head);
  ASSERT_TRUE(text.ends_with(".")) << text;
  const int suggested = std::stoi(text.substr(head.size()));
  EXPECT_GT(suggested, base);
  EXPECT_EQ((suggested - base) % 10, 0) << text;
  EXPECT_NE(platform::xam::StartNetworkStack(0), 0u);
  bool named = false;
  for (const std::string& m : capture.sink().Messages("net")) {
    named = named || (m.find("127.0.0.1:" + std::to_string(base + 2) + " (the probes) is held by another program") !=
                          std::string::npos &&
                      m.find("--net.port_base=N") != std::string::npos);
  }
  EXPECT_TRUE(named);
  service_.Stop();
  EXPECT_EQ(platform::xam::NetworkUnavailableReason(), nullptr);
  other.Close(held);
  platform::xam::InstallServices(nullptr);
}

// A port setting out of range stops the start, naming the setting and the value, before any
// socket is made: the program never binds ports it was not given.
TEST_F(NetServiceTest, APortOutOfRangeStopsTheStart) {
  for (auto [key, value] : {std::pair{"net.port_base", "-5"}, std::pair{"net.port_base", "65535"},
                            std::pair{"net.port_base", "0"}, std::pair{"net.beacon_port", "0"},
                            std::pair{"net.beacon_port", "65536"}}) {
    SCOPED_TRACE(std::string(key) + "=" + value);
    rex::SettingsRegistry settings;
    ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, key, value));
    ASSERT_TRUE(settings.SetText(rex::SettingLayer::kCommandLine, "net.live_dir", dir_.path() + "/sessions"));
    runtime_.settings = &settings;
    const auto started = service_.Start(runtime_);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find(std::string(key) + " must be a port from 1 to"), std::string::npos)
        << started.error().message;
    EXPECT_NE(started.error().message.find(std::string("'") + value + "'"), std::string::npos);
    EXPECT_EQ(service_.stack(), nullptr);
    EXPECT_EQ(platform::xam::CurrentServices(), nullptr);
    service_.Stop();
  }
  runtime_.settings = &settings_;
}

}  // namespace
}  // namespace host

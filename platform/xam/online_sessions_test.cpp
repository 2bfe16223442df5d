/*
 * Two instances of the session service, each with its own network stack, request queue and users,
 * share a temporary folder, a simulated network and a simulated clock, and the tests play host and
 * joiner between them. A call given a record returns 997 and finishes inside a later pump, so the
 * helpers move the clock one 16 ms frame, pump, and then let the registry worker catch up. Online
 * sessions travel as records in the folder: the host publishes, the other side scans, and deletion
 * withdraws the record. Calls without a record finish inside the call, which is how the
 * system-link checks run without pumping. Time moves only when a test advances it, so refresh and
 * expiry limits are checked in exact frames.
 */
#include "platform/xam/online_sessions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/xam/xam_constants.h"
#include "rex/base/log.h"
#include "rex/base/settings.h"
#include "rex/clock/clock.h"
#include "testing/clock/fake_clock.h"
#include "testing/net/fake_network.h"
#include "testing/net/net_test_util.h"

namespace platform::xam {
namespace {

// The host publishes this value and searches ask for it; the folder test adds 1 to get a version
// that must not match.
constexpr uint32_t kVersion = 0x0133054E;

// One instance: its network stack, requests, users and online sessions over a shared folder.
struct Instance {
  Instance(test::net::FakeNetwork& fake, uint32_t ip, const std::string& name, const std::string& folder,
           uint32_t delay, std::function<uint64_t()> wall) {
    net::NetConfig cfg;
    cfg.bind_addr = ip;
    cfg.port_base = 5000;
    cfg.request_delay_frames = delay;
    net = std::make_unique<net::NetStack>(fake.AddHost(ip), cfg);
    // This settings object lives only until the constructor ends, so the user name has to be read
    // while `Users` is being built.
    rex::SettingsRegistry s;
    s.SetText(rex::SettingLayer::kCommandLine, "xam.user_name", name);
    users = std::make_unique<Users>(&s);
    // An empty folder name leaves `registry` null, and the sessions object then gets a null
    // pointer. That is the offline case one test builds on purpose.
    if (!folder.empty()) registry = std::make_unique<SessionRegistry>(folder, std::move(wall));
    sessions = std::make_unique<OnlineSessions>(requests, *users, *net, registry.get());
    if (registry) registry->WaitIdle(5000);
  }
  // Declaration order matters: `sessions` is built from the four members above it, so it stands
  // last and is destroyed first, while they still exist.
  SystemRequests requests;
  std::unique_ptr<net::NetStack> net;
  std::unique_ptr<Users> users;
  std::unique_ptr<SessionRegistry> registry;
  std::unique_ptr<OnlineSessions> sessions;
};

class OnlineSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Guest ticks count 50,000 to the millisecond, so one frame of 16 * 50,000 ticks moves this
    // wall clock by 16. Both instances use it, which makes the write times in the shared folder
    // comparable.
    wall_ = [] { return 1'700'000'000'000ull + rex::Clock::QueryGuestTickCount() / 50'000; };
    a_ = std::make_unique<Instance>(fake_, 0xC0000201, "Alice", dir_.path(), 2, wall_);
    b_ = std::make_unique<Instance>(fake_, 0xC0000202, "Bob", dir_.path(), 2, wall_);
  }
  // Pumps the instance until the record completes (at most `pumps` frames of 16 ms, letting
  // the worker run between them). Returns the number of pumps it took, or -1.
  int Complete(Instance& in, XOverlapped& record, int pumps = 200) {
    // The count starts at 1 so that it equals the request's delay: with a delay of 2 the first
    // pump only counts down, the second completes the record, and 2 is returned. Waiting for the
    // worker after an unfinished pump means its result is ready for the next one.
    for (int i = 1; i <= pumps; ++i) {
      clock_.Advance(16 * 50'000);
      in.requests.Pump();
      if (record.status != kErrorIoPending) return i;
      if (in.registry) in.registry->WaitIdle(1000);
    }
    return -1;
  }
  // Puts a session with four public slots online and joins user 0 to it. The properties and the
  // game mode are set before the create call so that the published record carries them. The
  // instance must have a registry, because the last step waits on it without a check.
  uint32_t HostOnline(Instance& in, uint32_t game_mode, uint32_t* session_out, XSessionInfo* info) {
    int32_t version = kVersion, option = 2;
    in.users->SetUserPropertyValue(0, kPropertyVersion, 4, &version);
    in.users->SetUserPropertyValue(0, 0x10000007, 4, &option);
    in.users->SetUserContextValue(0, kContextGameMode, game_mode);
    XOverlapped record;
    uint64_t nonce = 0;
    EXPECT_EQ(in.sessions->CreateOnlineSession(0x42F, 0, 4, 0, &nonce, info, &record, session_out), kErrorIoPending);
    EXPECT_GT(Complete(in, record), 0);
    uint32_t user = 0, none = 0;
    // Without a record the join is done when the call returns. The zero in `none` puts the user in
    // a public slot, so a later search reads 1 filled and 3 open.
    EXPECT_EQ(in.sessions->JoinOnlineSessionLocal(*session_out, 1, &user, &none, nullptr), 0u);
    in.requests.Pump();  // the next frame publishes the new member count
    in.registry->WaitIdle(5000);
    return record.status;
  }
  // Searches from the instance and returns the buffer (the results are read through offsets).
  std::vector<uint8_t> Search(Instance& in, int32_t version, uint32_t game_mode, uint32_t* found) {
    // The search names its version under `kPropertySearchVersion`, while the host stores its own
    // under `kPropertyVersion`; the two ids are matched with each other by the search.
    XUserProperty props[2];
    props[0].id = kPropertySearchVersion;
    props[0].type = kPropertyInt32;
    props[0].value.i32 = version;
    props[1].id = 0x10000008;
    props[1].type = kPropertyInt32;
    props[1].value.i32 = 99;  // ignored
    XUserContext contexts[1] = {{kContextGameMode, game_mode}};
    uint32_t size = 0;
    // The first call passes no buffer and only learns the size for 25 results. The second repeats
    // the same arguments with a buffer of that size and a record.
    EXPECT_EQ(in.sessions->SearchOnlineSessions(0, 0, 25, 1, 2, 1, props, contexts, &size, nullptr, nullptr),
              kErrorInsufficientBuffer);
    EXPECT_EQ(size, OnlineSessions::SearchBufferSize(25));
    std::vector<uint8_t> buffer(size, 0xCC);
    XOverlapped record;
    EXPECT_EQ(in.sessions->SearchOnlineSessions(0, 0, 25, 1, 2, 1, props, contexts, &size, buffer.data(), &record),
              kErrorIoPending);
    EXPECT_GT(Complete(in, record), 0);
    EXPECT_EQ(in.requests.GetAsyncExtendedError(&record), 0);
    // The buffer is plain bytes, so the header is copied out rather than read through a cast
    // pointer. Its count must agree with the record's result word.
    XSessionSearchResults header;
    std::memcpy(&header, buffer.data(), sizeof header);
    *found = header.count;
    EXPECT_EQ(record.result, header.count);
    return buffer;
  }

  // The clock, network and folder are declared before the instances, so they outlive them: members
  // are destroyed in reverse order, and the instances go first.
  rex::FakeClockSource clock_{uint64_t{9'000'000} * 50'000};
  test::net::FakeNetwork fake_{11};
  test::net::TempDir dir_;
  std::function<uint64_t()> wall_;
  std::unique_ptr<Instance> a_, b_;
};

TEST_F(OnlineSessionsTest, SizeQueriesAnswer122WithTheSizeNeeded) {
  XSessionInfo info;
  uint64_t nonce;
  uint32_t session = 0;
  ASSERT_EQ(a_->sessions->CreateOnlineSession(0x21, 0, 2, 0, &nonce, &info, nullptr, &session), 0u);
  uint32_t size = 0;
  EXPECT_EQ(a_->sessions->RegisterOnlineArbitration(session, 0, nonce, &size, nullptr, nullptr), kErrorInsufficientBuffer);
  EXPECT_EQ(size, 3592u);
  // A buffer that is present but too small is treated like a missing one: the call fails with 122
  // and `size` changes from 100 to the 3592 bytes needed.
  std::vector<uint8_t> small(100);
  size = 100;
  EXPECT_EQ(a_->sessions->RegisterOnlineArbitration(session, 0, nonce, &size, small.data(), nullptr), kErrorInsufficientBuffer);
  EXPECT_EQ(size, 3592u);
  // The 0xEE fill shows that the call writes to the buffer: byte 100 reads 0 after completion. The
  // two pumps are the request delay given in `SetUp`.
  std::vector<uint8_t> results(size, 0xEE);
  XOverlapped record;
  EXPECT_EQ(a_->sessions->RegisterOnlineArbitration(session, 0, nonce, &size, results.data(), &record), kErrorIoPending);
  EXPECT_EQ(Complete(*a_, record), 2);
  EXPECT_EQ(results[100], 0);  // written at completion

  net::XnKid id;
  size = 0;
  EXPECT_EQ(b_->sessions->SearchOnlineSessionById(&id, 0, &size, nullptr, nullptr), kErrorInsufficientBuffer);
  EXPECT_EQ(size, OnlineSessions::SearchBufferSize(1));
  EXPECT_GE(size, 8u + 92u);
  // A call that fails at once leaves its extended error for a query without a record.
  EXPECT_LT(b_->requests.GetAsyncExtendedError(nullptr), 0);
}

TEST_F(OnlineSessionsTest, EveryCallIsPendingThenDoneWithinItsBound) {
  XSessionInfo info;
  uint64_t nonce;
  uint32_t session = 0;
  XOverlapped record;
  ASSERT_EQ(a_->sessions->CreateOnlineSession(0x21, 0, 4, 1, &nonce, &info, &record, &session), kErrorIoPending);
  EXPECT_EQ(a_->requests.GetAsyncExtendedError(&record), static_cast<int32_t>(kErrorIoIncomplete));
  EXPECT_EQ(Complete(*a_, record), 2);  // `net.request_delay_frames` = 2
  uint32_t user = 0, yes = 1, no = 0;
  uint64_t xuid = 77;
  // The size is right from the start, so the arbitration call in the table becomes pending instead
  // of answering 122.
  uint32_t size = kArbitrationResultsSize;
  std::vector<uint8_t> arbitration(size);
  XUserProperty score;
  score.id = 0x1000800A;
  score.type = kPropertyInt32;
  score.value.i32 = 12;
  XSessionView view{0xFFFF0000u, 1, &score};
  // The order of the entries is the life of one session: players join, arbitration comes before
  // the start, statistics are written between start and end, and delete stands last because every
  // other call needs the handle.
  std::vector<std::pair<const char*, std::function<uint32_t(XOverlapped*)>>> calls{
      {"join local", [&](XOverlapped* r) { return a_->sessions->JoinOnlineSessionLocal(session, 1, &user, &no, r); }},
      {"join remote", [&](XOverlapped* r) { return a_->sessions->JoinOnlineSessionRemote(session, 1, &xuid, &yes, r); }},
      {"arbitration", [&](XOverlapped* r) { return a_->sessions->RegisterOnlineArbitration(session, 0, nonce, &size, arbitration.data(), r); }},
      {"start", [&](XOverlapped* r) { return a_->sessions->StartOnlineSession(session, 0, r); }},
      {"statistics", [&](XOverlapped* r) { return a_->sessions->WriteOnlineSessionStats(session, xuid, 1, &view, r); }},
      {"end", [&](XOverlapped* r) { return a_->sessions->EndOnlineSession(session, r); }},
      {"leave remote", [&](XOverlapped* r) { return a_->sessions->LeaveOnlineSessionRemote(session, 1, &xuid, r); }},
      {"leave local", [&](XOverlapped* r) { return a_->sessions->LeaveOnlineSessionLocal(session, 1, &user, r); }},
      {"delete", [&](XOverlapped* r) { return a_->sessions->DeleteOnlineSession(session, r); }},
  };
  // Each call gets a fresh record and is completed before the next begins, so two requests never
  // overlap and each must take exactly the configured two pumps.
  for (auto& [name, call] : calls) {
    XOverlapped r;
    ASSERT_EQ(call(&r), kErrorIoPending) << name;
    EXPECT_EQ(Complete(*a_, r), 2) << name;
    EXPECT_EQ(r.status, kErrorSuccess) << name;
  }
  EXPECT_EQ(a_->sessions->SessionCount(), 0u);
  // The statistics log is still readable after the session is deleted. The 32-bit score of 12
  // comes back widened to 64 bits, under its property id.
  ASSERT_EQ(a_->sessions->StatsLog().size(), 1u);
  EXPECT_EQ(a_->sessions->StatsLog()[0].xuid, 77u);
  EXPECT_EQ(a_->sessions->StatsLog()[0].views[0].id, 0xFFFF0000u);
  EXPECT_EQ(a_->sessions->StatsLog()[0].views[0].properties[0], std::make_pair(0x1000800Au, int64_t{12}));
  // The handle is gone once the delete completed.
  EXPECT_EQ(a_->sessions->StartOnlineSession(session, 0, nullptr), kErrorInvalidParameter);
}

TEST_F(OnlineSessionsTest, SystemLinkSessionsAreBookkeeping) {
  XSessionInfo first, second;
  uint64_t nonce_a = 0, nonce_b = 0;
  uint32_t s1 = 0, s2 = 0;
  // Creating with 0x21 fills in the session information and the nonce. Two sessions on one console
  // must differ in handle, nonce, id and key, while the host address is the console's own.
  ASSERT_EQ(a_->sessions->CreateOnlineSession(0x21, 0, 2, 0, &nonce_a, &first, nullptr, &s1), 0u);
  ASSERT_EQ(a_->sessions->CreateOnlineSession(0x21, 0, 2, 0, &nonce_b, &second, nullptr, &s2), 0u);
  EXPECT_NE(s1, s2);
  EXPECT_NE(nonce_a, nonce_b);
  EXPECT_NE(0, std::memcmp(first.session_id.bytes, second.session_id.bytes, 8));
  EXPECT_NE(0, std::memcmp(first.key_exchange_key.bytes, second.key_exchange_key.bytes, 16));
  EXPECT_EQ(0, std::memcmp(first.host_address.bytes, a_->net->OwnXnAddr().bytes, 36));
  // No file is written for a system-link session.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
  // A joiner keeps the session information it found.
  XSessionInfo joined = first;
  uint32_t s3 = 0;
  // With 0x20 the information is an input: it must be unchanged byte for byte afterwards, or the
  // joiner would no longer refer to the host's session.
  ASSERT_EQ(b_->sessions->CreateOnlineSession(0x20, 0, 2, 0, &nonce_b, &joined, nullptr, &s3), 0u);
  EXPECT_EQ(0, std::memcmp(&joined, &first, sizeof first));
  // Two public slots: a third player does not fit.
  uint64_t xuids[3] = {1, 2, 3};
  // The first two ids take both public slots, so the third join fails with 1627.
  EXPECT_EQ(b_->sessions->JoinOnlineSessionRemote(s3, 2, xuids, nullptr, nullptr), 0u);
  EXPECT_EQ(b_->sessions->JoinOnlineSessionRemote(s3, 1, xuids + 2, nullptr, nullptr), kErrorFunctionFailed);
  // The session's associations go with it.
  uint32_t token = 0;
  // Translating the host address under this session id creates one association in the network
  // stack. Deleting the session must bring the count from 1 back to 0.
  ASSERT_EQ(b_->net->NetDll_DAzaXnAddrToInAddr(net::kCallerTitle, &first.host_address, &first.session_id, &token), 0);
  EXPECT_EQ(b_->net->AssociationCount(), 1u);
  EXPECT_EQ(b_->sessions->DeleteOnlineSession(s3, nullptr), 0u);
  EXPECT_EQ(b_->net->AssociationCount(), 0u);
}

TEST_F(OnlineSessionsTest, AHostOnlineIsFoundThroughTheFolderAndGoesWithItsDelete) {
  EXPECT_EQ(a_->sessions->GetOnlineLogonState(), kLogonStateOnline);
  uint32_t session = 0;
  XSessionInfo info;
  ASSERT_EQ(HostOnline(*a_, 0, &session, &info), kErrorSuccess);

  uint32_t found = 0;
  std::vector<uint8_t> buffer = Search(*b_, kVersion, 0, &found);
  ASSERT_EQ(found, 1u);
  XSessionSearchResult result;
  // The first result starts right after the 8-byte header.
  std::memcpy(&result, buffer.data() + 8, sizeof result);
  EXPECT_EQ(0, std::memcmp(&result.info, &info, sizeof info));
  // The host's address in its record names the key its peer link answers with, from the first
  // record on.
  ASSERT_NE(a_->net->LinkKey(), nullptr);
  EXPECT_EQ(net::LinkKeyPrintOf(result.info.host_address), net::PrintOfLinkKey(a_->net->LinkKey()->public_key()));
  EXPECT_EQ(result.filled_public_slots, 1u);
  EXPECT_EQ(result.open_public_slots, 3u);
  // Offsets in a result count from the start of the whole buffer, not from the result itself. The
  // range is checked before any property is copied out.
  ASSERT_LE(result.properties_offset + result.property_count * sizeof(XUserProperty), buffer.size());
  std::map<uint32_t, XUserProperty> props;
  for (uint32_t i = 0; i < result.property_count; ++i) {
    XUserProperty p;
    std::memcpy(&p, buffer.data() + result.properties_offset + i * sizeof p, sizeof p);
    props[p.id] = p;
  }
  EXPECT_EQ(props.at(kPropertyVersion).value.i32, static_cast<int32_t>(kVersion));
  EXPECT_EQ(props.at(0x10000007).value.i32, 2);
  // The host's id and name were not set by `HostOnline`; they are added to the published session
  // from its user.
  EXPECT_EQ(static_cast<uint64_t>(props.at(kPropertyHostXuid).value.i64), a_->users->Xuid(0));
  const XUserProperty& name = props.at(kPropertyHostName);
  ASSERT_LE(name.value.text.offset + name.value.text.size, buffer.size());
  // The text size is in bytes and includes the terminator: "Alice" takes 6 * 2 = 12 bytes, and 12
  // / 2 - 1 gives the 5 characters to copy.
  std::u16string host(name.value.text.size / 2 - 1, 0);
  std::memcpy(host.data(), buffer.data() + name.value.text.offset, host.size() * 2);
  EXPECT_EQ(host, u"Alice");
  XUserContext mode;
  std::memcpy(&mode, buffer.data() + result.contexts_offset, sizeof mode);
  EXPECT_EQ(result.context_count, 1u);
  EXPECT_EQ(mode.id, kContextGameMode);

  // Another version or another game mode finds nothing.
  Search(*b_, kVersion + 1, 0, &found);
  EXPECT_EQ(found, 0u);
  Search(*b_, kVersion, 1, &found);
  EXPECT_EQ(found, 0u);
  // By id.
  uint32_t size = OnlineSessions::SearchBufferSize(1);
  std::vector<uint8_t> by_id(size);
  XOverlapped record;
  // A search by id needs neither version nor game mode; the session id alone selects the record.
  ASSERT_EQ(b_->sessions->SearchOnlineSessionById(&info.session_id, 0, &size, by_id.data(), &record), kErrorIoPending);
  ASSERT_GT(Complete(*b_, record), 0);
  EXPECT_EQ(record.result, 1u);

  XOverlapped gone;
  ASSERT_EQ(a_->sessions->DeleteOnlineSession(session, &gone), kErrorIoPending);
  ASSERT_GT(Complete(*a_, gone), 0);
  Search(*b_, kVersion, 0, &found);
  EXPECT_EQ(found, 0u);
}

// A console that joined the host's session keeps the session's information, but the file is the
// host's: the joined console's pump never writes it, so it keeps the host's name and goes when
// the host withdraws it.
TEST_F(OnlineSessionsTest, AJoinedConsoleLeavesTheHostsFileAlone) {
  uint32_t hosted = 0;
  XSessionInfo info;
  ASSERT_EQ(HostOnline(*a_, 0, &hosted, &info), kErrorSuccess);
  uint32_t joined = 0;
  uint64_t nonce = 0;
  XOverlapped record;
  XSessionInfo found = info;
  // Clearing the host bit makes this a join of the session described by `found`; the other flags
  // and the slot counts are the host's.
  ASSERT_EQ(b_->sessions->CreateOnlineSession(0x42F & ~kSessionCreateHost, 0, 4, 0, &nonce, &found, &record, &joined),
            kErrorIoPending);
  ASSERT_GT(Complete(*b_, record), 0);
  uint32_t user = 0, none = 0;
  EXPECT_EQ(b_->sessions->JoinOnlineSessionLocal(joined, 1, &user, &none, nullptr), 0u);
  auto pump_b = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      clock_.Advance(16 * 50'000);
      b_->requests.Pump();
    }
    b_->registry->WaitIdle(5000);
  };
  // A scan is filled in by the worker, so its list may be read only after the wait.
  auto host_names = [&] {
    auto scan = a_->registry->Scan();
    a_->registry->WaitIdle(5000);
    std::vector<std::u16string> names;
    for (const SessionRecord& r : scan->found) names.push_back(r.host_name);
    return names;
  };
  // The local join has just changed the member count, which makes a host publish on its next
  // frame. Twenty frames therefore give the joiner ample chance to write, yet the only name found
  // must be the host's.
  pump_b(20);
  EXPECT_EQ(host_names(), std::vector<std::u16string>{u"Alice"});
  XOverlapped gone;
  ASSERT_EQ(a_->sessions->DeleteOnlineSession(hosted, &gone), kErrorIoPending);
  ASSERT_GT(Complete(*a_, gone), 0);
  // 400 frames are 6,400 ms, more than the five-second refresh. If the joiner refreshed the
  // record, the withdrawn session would reappear here.
  pump_b(400);  // past the refresh time
  EXPECT_TRUE(host_names().empty());
}

TEST_F(OnlineSessionsTest, HostsRefreshTheirFileEveryFiveSeconds) {
  uint32_t session = 0;
  XSessionInfo info;
  ASSERT_EQ(HostOnline(*a_, 0, &session, &info), kErrorSuccess);
  // Reads the write time through the other instance, as a searching console would see it. 0 means
  // no record was found.
  auto stamp = [&] {
    auto scan = b_->registry->Scan();
    b_->registry->WaitIdle(5000);
    return scan->found.empty() ? 0 : scan->found[0].written_at_ms;
  };
  a_->requests.Pump();
  a_->registry->WaitIdle(5000);
  uint64_t first = stamp();
  ASSERT_NE(first, 0u);
  // 300 frames of 16 ms stay below 5,000 ms, so the write time must not move. The 20 frames of the
  // next loop bring the total to 5,120 ms, past the limit, and one refresh must have happened.
  for (int i = 0; i < 300; ++i) {  // 4.8 s
    clock_.Advance(16 * 50'000);
    a_->requests.Pump();
  }
  a_->registry->WaitIdle(5000);
  EXPECT_EQ(stamp(), first);
  for (int i = 0; i < 20; ++i) {
    clock_.Advance(16 * 50'000);
    a_->requests.Pump();
  }
  a_->registry->WaitIdle(5000);
  EXPECT_GT(stamp(), first + 4'900);
  // Without refreshes, 30 s later the host counts as gone.
  clock_.Advance(uint64_t{31'000} * 50'000);
  uint32_t found = 0;
  Search(*b_, kVersion, 0, &found);
  EXPECT_EQ(found, 0u);
}

TEST_F(OnlineSessionsTest, WithoutAUsableFolderThereIsNoOnlinePlay) {
  rex::log::ScopedCapture capture;
  Instance offline(fake_, 0xC0000203, "Carol", "", 1, {});
  EXPECT_EQ(offline.sessions->GetOnlineLogonState(), kLogonStateOffline);
  XSessionInfo info;
  uint64_t nonce;
  uint32_t session;
  XOverlapped record;
  // The call fails at once even though it was given a record, so the error is read back through a
  // null record and not from `record`.
  EXPECT_EQ(offline.sessions->CreateOnlineSession(0x42F, 0, 4, 0, &nonce, &info, &record, &session), kErrorFunctionFailed);
  EXPECT_LT(offline.requests.GetAsyncExtendedError(nullptr), 0);
  // System link still works, and the service lookup reports no contact.
  EXPECT_EQ(offline.sessions->CreateOnlineSession(0x21, 0, 4, 0, &nonce, &info, nullptr, &session), 0u);
  // The same lookup is made on both instances, and only the one with a folder reports contact.
  // Each lookup hands out its own result, which is released on the stack that made it.
  net::XnQos* qos = nullptr;
  offline.net->NetDll_DAzaQosServiceLookup(net::kCallerTitle, 0, 0, &qos);
  EXPECT_EQ(qos->entries[0].flags & net::kQosInfoContacted, 0);
  offline.net->NetDll_DAzaQosRelease(net::kCallerTitle, qos);
  a_->net->NetDll_DAzaQosServiceLookup(net::kCallerTitle, 0, 0, &qos);
  EXPECT_NE(qos->entries[0].flags & net::kQosInfoContacted, 0);
  a_->net->NetDll_DAzaQosRelease(net::kCallerTitle, qos);
}

TEST_F(OnlineSessionsTest, ThePlatformPumpRunsTheNetworkStack) {
  // Neither instance has a request pending here, so progress comes only from the pump clients,
  // which run on every pump.
  NetStackPump pump(a_->requests, *a_->net);
  net::XnKid kid;
  ASSERT_EQ(b_->net->NetDll_DAzaQosListen(net::kCallerTitle, &kid, nullptr, 0, 65536, net::kQosListenEnable), 0);
  NetStackPump other(b_->requests, *b_->net);
  const net::XnAddr* target = &b_->net->OwnXnAddr();
  const net::XnKid* kids = &kid;
  net::XnQos* qos = nullptr;
  ASSERT_EQ(a_->net->NetDll_DAzaQosLookup(net::kCallerTitle, 1, &target, &kids, nullptr, 0, nullptr, nullptr, 8, 65536, 0, 0, &qos), 0);
  // The listening side is pumped first, so its answer is already waiting when the asking side
  // reads in the same round. Three rounds are the upper limit.
  for (int i = 0; i < 3 && qos->pending > 0; ++i) {
    clock_.Advance(16 * 50'000);
    b_->requests.Pump();  // answers the probes
    a_->requests.Pump();  // reads the answers
  }
  EXPECT_EQ(qos->pending, 0u);
  EXPECT_NE(qos->entries[0].rtt_median_ms, net::kQosNoAnswer);
  a_->net->NetDll_DAzaQosRelease(net::kCallerTitle, qos);
}

TEST_F(OnlineSessionsTest, ACancelledSearchWritesNothing) {
  uint32_t session = 0;
  XSessionInfo info;
  ASSERT_EQ(HostOnline(*a_, 0, &session, &info), kErrorSuccess);
  XUserProperty version;
  version.id = kPropertySearchVersion;
  version.type = kPropertyInt32;
  version.value.i32 = kVersion;
  uint32_t size = OnlineSessions::SearchBufferSize(25);
  std::vector<uint8_t> buffer(size, 0xCC);
  XOverlapped record;
  ASSERT_EQ(b_->sessions->SearchOnlineSessions(0, 0, 25, 1, 1, 0, &version, nullptr, &size, buffer.data(), &record),
            kErrorIoPending);
  EXPECT_EQ(b_->requests.CancelSystemRequest(&record), kErrorSuccess);
  // Five pumps go well past the two-frame delay. The worker is then allowed to finish and one more
  // pump runs, so a late result would also have its chance to reach the buffer.
  for (int i = 0; i < 5; ++i) b_->requests.Pump();
  b_->registry->WaitIdle(5000);
  b_->requests.Pump();
  // The cancel set the status to 995 at once, and it must still read so. The untouched 0xCC byte
  // shows that no result header was written.
  EXPECT_EQ(record.status, kErrorOperationAborted);
  EXPECT_EQ(buffer[0], 0xCC);
}

}  // namespace
}  // namespace platform::xam

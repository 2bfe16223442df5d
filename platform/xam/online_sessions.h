// The online API layer's session calls. Each returns 0 (done), 997 (pending, with an overlapped
// record) or a failure code, having recorded the failure for GetAsyncExtendedError(no record);
// pending requests complete in the platform pump after `net.request_delay_frames` pumps, and
// those with file work once the registry's worker has done it.
//
// System-link sessions (create flags 0x20 or 0x21) are bookkeeping only: a random session id and key,
// this instance's network address as host. Online sessions are also published in the registry
// folder while hosted (rewritten every 5 s) and found there by SearchOnlineSessions, which keeps
// the sessions whose version property (0x10000005, searched as 0x10000006) and context 0x800B
// match the query; the other search parameters are ignored.
//
// Platform records are native: the search results hold, in place of the platform's pointers,
// offsets from the start of the results buffer, so a result keeps its 92 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/net_stack.h"
#include "platform/xam/overlapped.h"
#include "platform/xam/session_registry.h"
#include "platform/xam/users.h"

namespace platform::xam {

inline constexpr uint32_t kSessionCreateHost = 0x01;
inline constexpr uint32_t kSessionCreateSystemLink = 0x20;  // with the host bit only: system link

inline constexpr uint32_t kPropertyVersion = 0x10000005;
inline constexpr uint32_t kPropertySearchVersion = 0x10000006;
inline constexpr uint32_t kPropertyHostXuid = 0x20008107;
inline constexpr uint32_t kPropertyHostName = 0x40008109;
inline constexpr uint32_t kContextGameMode = 0x800B;

// The session information record (60 bytes).
struct XSessionInfo {
  net::XnKid session_id;
  net::XnAddr host_address;
  net::XnKey key_exchange_key;
};
static_assert(sizeof(XSessionInfo) == 60);

// A property record (24 bytes): the value at offset 16, a 32-bit value in its first 4 bytes; a
// text holds its byte count and the offset of its UTF-16 units.
struct XUserProperty {
  uint32_t id = 0;
  uint32_t reserved0 = 0;
  uint8_t type = 0;
  uint8_t reserved1[7] = {};
  union Value {
    int32_t i32;
    int64_t i64;
    struct {
      uint32_t size;
      uint32_t offset;
    } text;
  } value{};
};
static_assert(sizeof(XUserProperty) == 24 && offsetof(XUserProperty, type) == 8 && offsetof(XUserProperty, value) == 16);

struct XUserContext {
  uint32_t id = 0;
  uint32_t value = 0;
};
static_assert(sizeof(XUserContext) == 8);

struct XSessionSearchResult {
  XSessionInfo info;
  uint32_t open_public_slots = 0;
  uint32_t open_private_slots = 0;
  uint32_t filled_public_slots = 0;
  uint32_t filled_private_slots = 0;
  uint32_t property_count = 0;
  uint32_t context_count = 0;
  uint32_t properties_offset = 0;  // XUserProperty[property_count] at buffer + offset
  uint32_t contexts_offset = 0;    // XUserContext[context_count]
};
static_assert(sizeof(XSessionSearchResult) == 92);

struct XSessionSearchResults {
  uint32_t count = 0;
  uint32_t results_offset = 0;  // XSessionSearchResult[count] at buffer + offset
};

// A statistics view handed to WriteOnlineSessionStats.
struct XSessionView {
  uint32_t view_id = 0;
  uint32_t property_count = 0;
  const XUserProperty* properties = nullptr;
};

// Runs a network stack's per-frame step at the start of every platform pump, so that quality
// results and associations are current before requests complete.
class NetStackPump final : public PumpClient {
 public:
  NetStackPump(SystemRequests& requests, net::NetStack& net) : requests_(requests), net_(net) {
    requests_.AddPumpClient(this);
  }
  ~NetStackPump() override { requests_.RemovePumpClient(this); }
  NetStackPump(const NetStackPump&) = delete;
  NetStackPump& operator=(const NetStackPump&) = delete;
  void OnPlatformPump() override { net_.Pump(); }

 private:
  SystemRequests& requests_;
  net::NetStack& net_;
};

class OnlineSessions final : public PumpClient {
 public:
  // Without a registry there is no online play (system link only). Adds itself to the pump.
  OnlineSessions(SystemRequests& requests, Users& users, net::NetStack& net, SessionRegistry* registry);
  ~OnlineSessions() override;
  OnlineSessions(const OnlineSessions&) = delete;
  OnlineSessions& operator=(const OnlineSessions&) = delete;

  uint32_t CreateOnlineSession(uint32_t flags, uint32_t user, uint32_t max_public, uint32_t max_private,
                               uint64_t* nonce, XSessionInfo* info, XOverlapped* overlapped, uint32_t* session);
  uint32_t JoinOnlineSessionLocal(uint32_t session, uint32_t count, const uint32_t* users,
                                  const uint32_t* private_slots, XOverlapped* overlapped);
  uint32_t JoinOnlineSessionRemote(uint32_t session, uint32_t count, const uint64_t* xuids,
                                   const uint32_t* private_slots, XOverlapped* overlapped);
  uint32_t LeaveOnlineSessionLocal(uint32_t session, uint32_t count, const uint32_t* users, XOverlapped* overlapped);
  uint32_t LeaveOnlineSessionRemote(uint32_t session, uint32_t count, const uint64_t* xuids, XOverlapped* overlapped);
  // Without a buffer, or with *size below 3592: *size = 3592 and 122.
  uint32_t RegisterOnlineArbitration(uint32_t session, uint32_t flags, uint64_t nonce, uint32_t* size, void* results,
                                     XOverlapped* overlapped);
  uint32_t StartOnlineSession(uint32_t session, uint32_t flags, XOverlapped* overlapped);
  uint32_t EndOnlineSession(uint32_t session, XOverlapped* overlapped);
  uint32_t WriteOnlineSessionStats(uint32_t session, uint64_t xuid, uint32_t view_count, const XSessionView* views,
                                   XOverlapped* overlapped);
  uint32_t DeleteOnlineSession(uint32_t session, XOverlapped* overlapped);
  // Without a buffer, or with *size below what `max_results` results need: *size and 122.
  uint32_t SearchOnlineSessions(uint32_t procedure, uint32_t user, uint32_t max_results, uint32_t user_count,
                                uint32_t property_count, uint32_t context_count, const XUserProperty* properties,
                                const XUserContext* contexts, uint32_t* size, void* results, XOverlapped* overlapped);
  uint32_t SearchOnlineSessionById(const net::XnKid* id, uint32_t user, uint32_t* size, void* results,
                                   XOverlapped* overlapped);
  // 3 while the registry folder is usable, else 0.
  uint32_t GetOnlineLogonState() const;

  // Ours.
  struct StatsRecord {
    uint32_t session = 0;
    uint64_t xuid = 0;
    struct View {
      uint32_t id = 0;
      std::vector<std::pair<uint32_t, int64_t>> properties;
    };
    std::vector<View> views;
  };
  const std::vector<StatsRecord>& StatsLog() const { return stats_; }
  size_t SessionCount() const { return sessions_.size(); }
  static uint32_t SearchBufferSize(uint32_t max_results);

  void OnPlatformPump() override;

 private:
  struct Session {
    uint32_t flags = 0;
    uint32_t user = 0;
    bool host = false;
    bool online = false;
    bool started = false;
    bool deleting = false;
    uint32_t public_slots = 0, private_slots = 0;
    uint32_t filled_public = 0, filled_private = 0;
    XSessionInfo info;
    uint32_t last_publish_ms = 0;
    bool dirty = false;
    SessionRegistry::Ticket publishing;
  };

  uint32_t Fail(uint32_t code);
  uint32_t Finish(XOverlapped* overlapped, std::function<RequestOutcome()> finish,
                  SessionRegistry::Ticket wait_for = nullptr);
  Session* Find(uint32_t handle);
  SessionRecord RecordOf(const Session& s) const;
  void Publish(Session& s);
  uint32_t ChangeMembers(uint32_t session, uint32_t count, const uint32_t* private_slots, int direction,
                         XOverlapped* overlapped);
  static void WriteResults(const std::vector<SessionRecord>& found, uint32_t max_results, uint8_t* buffer);

  SystemRequests& requests_;
  Users& users_;
  net::NetStack& net_;
  SessionRegistry* registry_;
  std::map<uint32_t, Session> sessions_;
  uint32_t next_handle_ = 0xFD000001;
  std::vector<StatsRecord> stats_;
};

}  // namespace platform::xam

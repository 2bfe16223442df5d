/*
 * Runs a table of game sessions: callers create, join, leave, search and delete them by handle,
 * and hosted online ones are mirrored as records in a shared registry. A call checks its
 * arguments, changes the table at once, then hands a closure to Finish, which runs it immediately
 * or queues it until its registry job is done. Membership changes only mark a session dirty; the
 * platform pump later publishes a fresh snapshot. Searches go the other way: a registry scan
 * delivers records, which are filtered and laid out in the caller's buffer with offsets instead of
 * pointers. A session must be created before the other session calls accept its handle.
 */
#include "platform/xam/online_sessions.h"

#include <algorithm>
#include <cstring>

#include "platform/xam/xam_constants.h"
#include "platform/xam/xam_log.h"
#include "rex/kernel/kernel.h"

namespace platform::xam {
namespace {

// Bounds the public and private slots of a session taken together, and also how many players one
// join or leave call may name.
constexpr uint32_t kMaxSlots = 32;
constexpr uint32_t kMaxSearchResults = 50;
constexpr uint32_t kMaxStatsViews = 16;
constexpr uint32_t kMaxStatsProperties = 64;

// Rounds up to a multiple of 8: 100 becomes 104, while 104 stays 104.
uint32_t Align8(uint32_t v) { return (v + 7u) & ~7u; }

// The system link's create flags are exactly 0x20 with the host bit; Live flags carry 0x20 among
// others (0x42E, 0x72E, ...).
bool IsSystemLink(uint32_t flags) { return (flags & ~kSessionCreateHost) == kSessionCreateSystemLink; }

// Work that finishes once its file job (if any) is done.
class SessionWork final : public SystemRequests::Work {
 public:
  SessionWork(std::function<RequestOutcome()> finish, SessionRegistry::Ticket wait_for)
      : finish_(std::move(finish)), wait_for_(std::move(wait_for)) {}
  // An empty optional means "ask again later". The finish closure therefore runs on the polling
  // side, not on the registry's worker, and may touch session state and caller buffers there. The
  // acquire load comes first because the closure may read what the worker left in the ticket.
  std::optional<RequestOutcome> Poll() override {
    if (wait_for_ && !wait_for_->done.load(std::memory_order_acquire)) return std::nullopt;
    return finish_();
  }

 private:
  std::function<RequestOutcome()> finish_;
  SessionRegistry::Ticket wait_for_;
};

}  // namespace

OnlineSessions::OnlineSessions(SystemRequests& requests, Users& users, net::NetStack& net, SessionRegistry* registry)
    : requests_(requests), users_(users), net_(net), registry_(registry) {
  requests_.AddPumpClient(this);
  // The callback captures this object, so the destructor has to replace it with an empty one
  // before the object goes away. It asks the registry afresh on each call, so a folder that
  // becomes unusable later is noticed.
  net_.SetServiceReachable([this] { return registry_ != nullptr && registry_->Usable(); });
}

OnlineSessions::~OnlineSessions() {
  requests_.RemovePumpClient(this);
  net_.SetServiceReachable({});
}

// The caller gets the plain Win32 code while the stored last error is its HRESULT form: 122 is
// returned as 122 and recorded as 0x8007007A.
uint32_t OnlineSessions::Fail(uint32_t code) {
  requests_.SetLastError(HResultFromWin32(code));
  return code;
}

// Common tail of the session calls. With a record, the closure waits for the ticket and the result
// is delivered through the request. Without one, it runs right here and the ticket is not waited
// for, so a closure that reads a ticket's results must not be passed with a null record; both
// searches refuse that case beforehand.
uint32_t OnlineSessions::Finish(XOverlapped* overlapped, std::function<RequestOutcome()> finish,
                                SessionRegistry::Ticket wait_for) {
  if (overlapped == nullptr) {
    // Without a record the call is synchronous; file work goes on behind it.
    RequestOutcome outcome = finish();
    if (outcome.status != kErrorSuccess) requests_.SetLastError(outcome.extended_error);
    return outcome.status;
  }
  return requests_.Start(overlapped, std::make_unique<SessionWork>(std::move(finish), std::move(wait_for)),
                         net_.config().request_delay_frames);
}

// A session being deleted counts as missing although its entry is still in the map. A second
// delete, or a join during a pending delete, thus fails as an invalid handle.
OnlineSessions::Session* OnlineSessions::Find(uint32_t handle) {
  auto it = sessions_.find(handle);
  return it == sessions_.end() || it->second.deleting ? nullptr : &it->second;
}

uint32_t OnlineSessions::GetOnlineLogonState() const {
  return registry_ != nullptr && registry_->Usable() ? kLogonStateOnline : kLogonStateOffline;
}

// Takes a snapshot for the registry. The properties and contexts belong to the user, not the
// session, and changing them does not set the dirty flag here, so such a change reaches the folder
// with the next publish, at the latest when the refresh interval runs out.
SessionRecord OnlineSessions::RecordOf(const Session& s) const {
  SessionRecord r;
  r.id = s.info.session_id;
  r.host = s.info.host_address;
  r.key = s.info.key_exchange_key;
  r.flags = s.flags;
  r.public_slots = s.public_slots;
  r.private_slots = s.private_slots;
  r.filled_public = s.filled_public;
  r.filled_private = s.filled_private;
  r.host_xuid = users_.Xuid(s.user);
  const std::string& name = users_.Name(s.user);
  r.host_name.assign(name.begin(), name.end());  // names are ASCII
  for (const auto& [id, p] : users_.Properties(s.user)) {
    // Text and other non-integer properties are left out, since a record stores plain integer
    // values. The cap also matters to readers: SearchBufferSize reserves room for exactly this
    // many properties per result, and likewise for contexts.
    if ((p.type != kPropertyInt32 && p.type != kPropertyInt64) || r.properties.size() == kMaxRecordProperties) continue;
    r.properties.push_back({id, p.type, p.value});
  }
  for (const auto& [id, v] : users_.Contexts(s.user)) {
    if (r.contexts.size() < kMaxRecordContexts) r.contexts.emplace_back(id, v);
  }
  return r;
}

// Needs a registry: both callers make sure of it first. The dirty flag is cleared once the
// snapshot is taken, so a later membership change sets it again and gets its own publish.
void OnlineSessions::Publish(Session& s) {
  s.publishing = registry_->Publish(RecordOf(s));
  s.last_publish_ms = rex::kernel::KeQueryTickCountMs();
  s.dirty = false;
}

void OnlineSessions::OnPlatformPump() {
  if (registry_ == nullptr) return;
  uint32_t now = rex::kernel::KeQueryTickCountMs();
  for (auto& [h, s] : sessions_) {
    if (!s.host || !s.online || s.deleting) continue;
    // At most one write per session is under way from here. A change made meanwhile is not lost,
    // because the dirty flag stays set until a later pump can publish.
    if (s.publishing && !s.publishing->done.load(std::memory_order_acquire)) continue;
    // Unsigned subtraction survives the wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32
    // ms elapsed.
    if (s.dirty || now - s.last_publish_ms >= kRegistryRefreshMs) Publish(s);
  }
}

// --- session calls -------------------------------------------------------------------------------

uint32_t OnlineSessions::CreateOnlineSession(uint32_t flags, uint32_t user, uint32_t max_public, uint32_t max_private,
                                             uint64_t* nonce, XSessionInfo* info, XOverlapped* overlapped,
                                             uint32_t* session) {
  // The sum alone is not enough, because it can wrap: 0xFFFFFFFF public plus 1 private adds up to
  // 0. Checking each count as well rejects that.
  if (nonce == nullptr || info == nullptr || session == nullptr || max_public + max_private > kMaxSlots ||
      max_public > kMaxSlots || max_private > kMaxSlots) {
    return Fail(kErrorInvalidParameter);
  }
  if (users_.QueryUserSigninState(user) == kSigninNone) return Fail(kErrorNoSuchUser);
  // System-link sessions skip the registry check and so work without a registry; online ones need
  // it usable even when only joining.
  bool online = !IsSystemLink(flags);
  if (online && GetOnlineLogonState() != kLogonStateOnline) {
    rex::log::Warning(kXam, "online session not created: the session folder is not usable");
    return Fail(kErrorFunctionFailed);
  }
  Session s;
  s.flags = flags;
  s.user = user;
  s.host = (flags & kSessionCreateHost) != 0;
  s.online = online;
  s.public_slots = max_public;
  s.private_slots = max_private;
  // The info record changes direction here: a host fills it for the caller with a new id, key and
  // its own address, whereas a joiner must pass in the one it got from the host.
  if (s.host) {
    rex::kernel::NetDll_DAzaRandom(s.info.session_id.bytes, sizeof s.info.session_id.bytes);
    rex::kernel::NetDll_DAzaRandom(s.info.key_exchange_key.bytes, sizeof s.info.key_exchange_key.bytes);
    s.info.host_address = net_.OwnXnAddr();
    *info = s.info;
  } else {
    s.info = *info;  // the joining console holds the found session's information
  }
  rex::kernel::NetDll_DAzaRandom(reinterpret_cast<uint8_t*>(nonce), sizeof *nonce);
  uint32_t handle = next_handle_++;
  *session = handle;
  // Publishing has to work on the stored copy, since it writes the ticket and time into the
  // session and the pump looks for them there. Map references stay valid while other sessions come
  // and go.
  Session& stored = sessions_[handle] = s;
  SessionRegistry::Ticket ticket;
  if (stored.host && stored.online) {
    Publish(stored);
    // Lets an overlapped create complete only after the first record has been handled by the
    // worker. The handle, nonce and info are already written by then, before the request
    // completes.
    ticket = stored.publishing;
  }
  rex::log::Info(kXam, "{} session {:#x} created{}", online ? "online" : "system-link", handle, stored.host ? " (host)" : "");
  return Finish(overlapped, [] { return RequestOutcome{}; }, ticket);
}

// Seats or removes players by count alone; no list of who is in the session is kept. A null slot
// array, or a zero entry in it, means a public slot. The request does not wait for the registry,
// which learns of the new counts through the pump.
uint32_t OnlineSessions::ChangeMembers(uint32_t session, uint32_t count, const uint32_t* private_slots, int direction,
                                       XOverlapped* overlapped) {
  Session* s = Find(session);
  if (s == nullptr) return Fail(kErrorInvalidParameter);
  if (count > kMaxSlots) return Fail(kErrorInvalidParameter);
  uint32_t add_private = 0, add_public = 0;
  for (uint32_t i = 0; i < count; ++i) {
    (private_slots != nullptr && private_slots[i] != 0 ? add_private : add_public) += 1;
  }
  if (direction > 0) {
    // Both kinds are tested before either is changed, so a join seats the whole group or nobody.
    // This also keeps filled counts at or below the slot counts, which WriteResults relies on when
    // it subtracts them to get the open slots.
    if (s->filled_public + add_public > s->public_slots || s->filled_private + add_private > s->private_slots) {
      rex::log::Info(kXam, "session {:#x}: no room for {} more players", session, count);
      return Fail(kErrorFunctionFailed);
    }
    s->filled_public += add_public;
    s->filled_private += add_private;
  } else {
    // A leave names players, not slots: take them from the public slots first.
    uint32_t n = count;
    // With 3 public and 2 private filled, a leave of 4 takes 3 public and 1 private, leaving 0 and
    // 1. Both steps are clamped, so a leave of more players than are present ends at zero instead
    // of wrapping.
    uint32_t from_public = std::min(n, s->filled_public);
    s->filled_public -= from_public;
    n -= from_public;
    s->filled_private -= std::min(n, s->filled_private);
  }
  s->dirty = true;
  return Finish(overlapped, [] { return RequestOutcome{}; });
}

uint32_t OnlineSessions::JoinOnlineSessionLocal(uint32_t session, uint32_t count, const uint32_t* users,
                                                const uint32_t* private_slots, XOverlapped* overlapped) {
  if (users == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  // Checks the whole group before seating anyone, so one user who is not signed in rejects the
  // call with the counts unchanged.
  for (uint32_t i = 0; i < count; ++i) {
    if (users_.QueryUserSigninState(users[i]) == kSigninNone) return Fail(kErrorNoSuchUser);
  }
  return ChangeMembers(session, count, private_slots, +1, overlapped);
}

uint32_t OnlineSessions::JoinOnlineSessionRemote(uint32_t session, uint32_t count, const uint64_t* xuids,
                                                 const uint32_t* private_slots, XOverlapped* overlapped) {
  // The ids are tested for presence but not read; only the count goes on to ChangeMembers.
  if (xuids == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  return ChangeMembers(session, count, private_slots, +1, overlapped);
}

uint32_t OnlineSessions::LeaveOnlineSessionLocal(uint32_t session, uint32_t count, const uint32_t* users,
                                                 XOverlapped* overlapped) {
  if (users == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  return ChangeMembers(session, count, nullptr, -1, overlapped);
}

uint32_t OnlineSessions::LeaveOnlineSessionRemote(uint32_t session, uint32_t count, const uint64_t* xuids,
                                                  XOverlapped* overlapped) {
  if (xuids == nullptr && count > 0) return Fail(kErrorInvalidParameter);
  return ChangeMembers(session, count, nullptr, -1, overlapped);
}

uint32_t OnlineSessions::RegisterOnlineArbitration(uint32_t session, uint32_t, uint64_t, uint32_t* size, void* results,
                                                   XOverlapped* overlapped) {
  Session* s = Find(session);
  if (s == nullptr || size == nullptr) return Fail(kErrorInvalidParameter);
  if (results == nullptr || *size < kArbitrationResultsSize) {
    *size = kArbitrationResultsSize;
    return Fail(kErrorInsufficientBuffer);
  }
  // Counted now, not at completion: players who join while the request is pending do not appear in
  // the result. The size is copied too, so the closure clears the length that was checked here
  // even if the caller's variable changes. The results buffer itself must stay valid until
  // completion.
  uint32_t members = s->filled_public + s->filled_private;
  uint32_t room = *size;
  return Finish(overlapped, [results, room, members] {
    // Our own result layout: the number of registered players, the rest zero.
    std::memset(results, 0, room);
    std::memcpy(results, &members, sizeof members);
    return RequestOutcome{};
  });
}

uint32_t OnlineSessions::StartOnlineSession(uint32_t session, uint32_t, XOverlapped* overlapped) {
  Session* s = Find(session);
  if (s == nullptr) return Fail(kErrorInvalidParameter);
  s->started = true;
  return Finish(overlapped, [] { return RequestOutcome{}; });
}

uint32_t OnlineSessions::EndOnlineSession(uint32_t session, XOverlapped* overlapped) {
  Session* s = Find(session);
  if (s == nullptr) return Fail(kErrorInvalidParameter);
  s->started = false;
  return Finish(overlapped, [] { return RequestOutcome{}; });
}

uint32_t OnlineSessions::WriteOnlineSessionStats(uint32_t session, uint64_t xuid, uint32_t view_count,
                                                 const XSessionView* views, XOverlapped* overlapped) {
  if (Find(session) == nullptr || view_count > kMaxStatsViews || (views == nullptr && view_count > 0)) {
    return Fail(kErrorInvalidParameter);
  }
  // Built aside and appended only after the last view has passed its checks, so a bad view leaves
  // the log untouched. Values are copied, so the caller's views are not needed after the call
  // returns.
  StatsRecord record;
  record.session = session;
  record.xuid = xuid;
  for (uint32_t i = 0; i < view_count; ++i) {
    const XSessionView& v = views[i];
    if (v.property_count > kMaxStatsProperties || (v.properties == nullptr && v.property_count > 0)) {
      return Fail(kErrorInvalidParameter);
    }
    StatsRecord::View view;
    view.id = v.view_id;
    for (uint32_t k = 0; k < v.property_count; ++k) {
      const XUserProperty& p = v.properties[k];
      // Types other than the 64-bit one are read as 32-bit and widened with their sign, so -1
      // stays -1.
      view.properties.emplace_back(p.id, p.type == kPropertyInt64 ? p.value.i64 : p.value.i32);
    }
    record.views.push_back(std::move(view));
  }
  rex::log::Info(kXam, "statistics of {:#018x} for session {:#x}: {} views", xuid, session, record.views.size());
  stats_.push_back(std::move(record));
  return Finish(overlapped, [] { return RequestOutcome{}; });
}

uint32_t OnlineSessions::DeleteOnlineSession(uint32_t session, XOverlapped* overlapped) {
  Session* s = Find(session);
  if (s == nullptr) return Fail(kErrorInvalidParameter);
  // Set before the withdrawal, so that the pump cannot publish the session again and bring back
  // the record being removed.
  s->deleting = true;
  net_.ReleaseSessionAssociations(s->info.session_id);
  SessionRegistry::Ticket ticket;
  if (s->host && s->online && registry_ != nullptr) ticket = registry_->Withdraw(s->info.session_id);
  if (overlapped == nullptr) {
    sessions_.erase(session);
    return kErrorSuccess;
  }
  // The entry stays in the map, hidden from Find, until the withdrawal is done; SessionCount still
  // includes it during that time.
  return Finish(overlapped, [this, session] {
    sessions_.erase(session);
    return RequestOutcome{};
  }, ticket);
}

// --- search ----------------------------------------------------------------------------------------

uint32_t OnlineSessions::SearchBufferSize(uint32_t max_results) {
  // Worst case for one result: the fixed part, 8 bytes for alignment, and the largest record. The
  // 2 extra properties are the host's id and name, which WriteResults adds itself, and the extra
  // name unit is the terminator. WriteResults does no bounds check, so anything it adds must be
  // reserved here.
  uint32_t per_result = static_cast<uint32_t>(sizeof(XSessionSearchResult)) + 8 +
                        static_cast<uint32_t>((kMaxRecordProperties + 2) * sizeof(XUserProperty) +
                                              kMaxRecordContexts * sizeof(XUserContext) + (kMaxRecordNameUnits + 1) * 2);
  return Align8(8 + max_results * per_result);
}

// Lays out the header, then the array of fixed results, then one block per result holding
// properties, contexts and name. Records past the maximum are dropped in the order given. The
// buffer must have at least SearchBufferSize bytes for that maximum.
void OnlineSessions::WriteResults(const std::vector<SessionRecord>& found, uint32_t max_results, uint8_t* buffer) {
  uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(found.size()), max_results);
  XSessionSearchResults header{count, 8};
  std::memcpy(buffer, &header, sizeof header);
  // With one result the array ends at 8 + 92 = 100, so the first block starts at 104. Property
  // records hold 64-bit values, hence the alignment of each block.
  uint32_t data = Align8(8 + count * static_cast<uint32_t>(sizeof(XSessionSearchResult)));
  for (uint32_t i = 0; i < count; ++i) {
    const SessionRecord& r = found[i];
    XSessionSearchResult out;
    out.info.session_id = r.id;
    out.info.host_address = r.host;
    out.info.key_exchange_key = r.key;
    out.filled_public_slots = r.filled_public;
    out.filled_private_slots = r.filled_private;
    out.open_public_slots = r.public_slots - r.filled_public;
    out.open_private_slots = r.private_slots - r.filled_private;
    std::vector<XUserProperty> props;
    for (const auto& p : r.properties) {
      XUserProperty x;
      x.id = p.id;
      x.type = p.type;
      if (p.type == kPropertyInt64) {
        x.value.i64 = p.value;
      } else {
        x.value.i32 = static_cast<int32_t>(p.value);
      }
      props.push_back(x);
    }
    XUserProperty xuid;
    xuid.id = kPropertyHostXuid;
    xuid.type = kPropertyInt64;
    xuid.value.i64 = static_cast<int64_t>(r.host_xuid);
    props.push_back(xuid);
    uint32_t props_at = data;
    // The extra one stands for the name property, which is appended only below because it needs
    // the name's offset first. With 2 record properties plus the host id, a block at 104 puts
    // contexts at 104 + 4 * 24 = 200, and with one context the name at 208.
    uint32_t contexts_at = props_at + static_cast<uint32_t>((props.size() + 1) * sizeof(XUserProperty));
    uint32_t name_at = contexts_at + static_cast<uint32_t>(r.contexts.size() * sizeof(XUserContext));
    XUserProperty name;
    name.id = kPropertyHostName;
    name.type = kPropertyText;
    // A byte count that includes the terminator: a name of 3 units gives (3 + 1) * 2 = 8.
    name.value.text.size = static_cast<uint32_t>((r.host_name.size() + 1) * 2);
    name.value.text.offset = name_at;
    props.push_back(name);
    out.property_count = static_cast<uint32_t>(props.size());
    out.properties_offset = props_at;
    out.context_count = static_cast<uint32_t>(r.contexts.size());
    out.contexts_offset = contexts_at;
    std::memcpy(buffer + props_at, props.data(), props.size() * sizeof(XUserProperty));
    for (size_t k = 0; k < r.contexts.size(); ++k) {
      XUserContext c{r.contexts[k].first, r.contexts[k].second};
      std::memcpy(buffer + contexts_at + k * sizeof c, &c, sizeof c);
    }
    std::u16string text = r.host_name;
    text.push_back(0);
    std::memcpy(buffer + name_at, text.data(), text.size() * 2);
    std::memcpy(buffer + 8 + i * sizeof(XSessionSearchResult), &out, sizeof out);
    data = Align8(name_at + static_cast<uint32_t>(text.size() * 2));
  }
}

uint32_t OnlineSessions::SearchOnlineSessions(uint32_t, uint32_t user, uint32_t max_results, uint32_t,
                                              uint32_t property_count, uint32_t context_count,
                                              const XUserProperty* properties, const XUserContext* contexts,
                                              uint32_t* size, void* results, XOverlapped* overlapped) {
  if (size == nullptr || max_results == 0 || max_results > kMaxSearchResults || property_count > 64 ||
      context_count > 64 || (properties == nullptr && property_count > 0) || (contexts == nullptr && context_count > 0)) {
    return Fail(kErrorInvalidParameter);
  }
  if (users_.QueryUserSigninState(user) == kSigninNone) return Fail(kErrorNoSuchUser);
  uint32_t needed = SearchBufferSize(max_results);
  // Answered before the request record is looked at, so a caller can ask for the size with neither
  // a buffer nor a record.
  if (results == nullptr || *size < needed) {
    *size = needed;
    return Fail(kErrorInsufficientBuffer);
  }
  if (overlapped == nullptr) {
    rex::log::Warning(kXam, "a session search needs a request record: the folder is read on a worker");
    return Fail(kErrorInvalidParameter);
  }
  std::optional<int32_t> version;
  std::optional<uint32_t> mode;
  // If an id is given twice, the last one wins. If it is absent, the optional stays empty and that
  // filter is not applied.
  for (uint32_t i = 0; i < property_count; ++i) {
    if (properties[i].id == kPropertySearchVersion) version = properties[i].value.i32;
  }
  for (uint32_t i = 0; i < context_count; ++i) {
    if (contexts[i].id == kContextGameMode) mode = contexts[i].value;
  }
  if (registry_ == nullptr || !registry_->Usable()) {
    // An unusable registry is not an error for a search: the request succeeds with an empty result
    // list.
    return Finish(overlapped, [results, max_results] {
      WriteResults({}, max_results, static_cast<uint8_t*>(results));
      return RequestOutcome{};
    });
  }
  SessionRegistry::Ticket scan = registry_->Scan();
  return Finish(overlapped, [scan, version, mode, max_results, results] {
    std::vector<SessionRecord> kept;
    for (const auto& r : scan->found) {
      if (!(r.flags & kSessionCreateHost) || IsSystemLink(r.flags)) continue;
      if (version) {
        // A record without the property is dropped as well, not treated as a match for any
        // version; the game mode below follows the same rule.
        auto it = std::find_if(r.properties.begin(), r.properties.end(), [](const auto& p) { return p.id == kPropertyVersion; });
        if (it == r.properties.end() || it->value != *version) continue;
      }
      if (mode) {
        auto it = std::find_if(r.contexts.begin(), r.contexts.end(), [](const auto& c) { return c.first == kContextGameMode; });
        if (it == r.contexts.end() || it->second != *mode) continue;
      }
      kept.push_back(r);
    }
    WriteResults(kept, max_results, static_cast<uint8_t*>(results));
    // The reported count is capped in the same way as the count WriteResults puts in the header,
    // so the two agree.
    return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(std::min<size_t>(kept.size(), max_results))};
  }, scan);
}

uint32_t OnlineSessions::SearchOnlineSessionById(const net::XnKid* id, uint32_t user, uint32_t* size, void* results,
                                                 XOverlapped* overlapped) {
  if (id == nullptr || size == nullptr) return Fail(kErrorInvalidParameter);
  if (users_.QueryUserSigninState(user) == kSigninNone) return Fail(kErrorNoSuchUser);
  uint32_t needed = SearchBufferSize(1);
  if (results == nullptr || *size < needed) {
    *size = needed;
    return Fail(kErrorInsufficientBuffer);
  }
  if (overlapped == nullptr) return Fail(kErrorInvalidParameter);
  if (registry_ == nullptr || !registry_->Usable()) {
    return Finish(overlapped, [results] {
      WriteResults({}, 1, static_cast<uint8_t*>(results));
      return RequestOutcome{};
    });
  }
  SessionRegistry::Ticket scan = registry_->Scan();
  // Copied because the comparison runs when the scan is done, by which time the caller's id may be
  // gone.
  net::XnKid wanted = *id;
  return Finish(overlapped, [scan, wanted, results] {
    std::vector<SessionRecord> kept;
    for (const auto& r : scan->found) {
      // Only the id decides here; the host, system-link, version and mode filters of the general
      // search do not apply. Should several records carry the id, the first one is returned.
      if (std::memcmp(r.id.bytes, wanted.bytes, sizeof wanted.bytes) == 0) kept.push_back(r);
    }
    WriteResults(kept, 1, static_cast<uint8_t*>(results));
    return RequestOutcome{kErrorSuccess, 0, static_cast<uint32_t>(std::min<size_t>(kept.size(), 1))};
  }, scan);
}

}  // namespace platform::xam

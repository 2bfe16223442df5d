/*
 * Simulates hosts, datagrams and streams in memory: delay is a due time stored with each datagram,
 * chunk or connection. The sockets of all hosts sit in one handle table, and a host's backend is a
 * thin adapter that adds its address to calls on that table. Senders put data straight into the
 * receiver's queue with its due time, and receivers take only what is due by the current clock.
 * Nothing in here moves time, so a test has to advance the clock before data sent over a link with
 * delay can be read.
 */
#include "testing/net/fake_network.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "rex/clock/clock.h"

namespace test::net {

using platform::net::FormatEndpoint;

// Gives one host's view of the shared network. It passes its own address along where the network
// must know who is calling; calls such as Recv need only the handle, since handles are unique
// across hosts. The network it refers to also owns it.
class FakeNetwork::Host final : public platform::net::NetBackend {
 public:
  Host(FakeNetwork& net, uint32_t ip) : net_(net), ip_(ip) {}
  int OpenDatagram() override { return net_.OpenDatagram(ip_); }
  int Bind(int h, HostEndpoint local, bool reuse) override { return net_.Bind(ip_, h, local, reuse); }
  int SetBroadcast(int h, bool on) override { return net_.SetBroadcast(h, on); }
  int64_t SendTo(int h, rex::ByteView d, HostEndpoint to) override { return net_.SendTo(ip_, h, d, to); }
  int64_t RecvFrom(int h, rex::MutableByteView b, HostEndpoint* from) override { return net_.RecvFrom(h, b, from); }
  int LocalEndpoint(int h, HostEndpoint* out) override { return net_.LocalEndpoint(h, out); }
  int Listen(HostEndpoint local, int backlog) override { return net_.Listen(ip_, local, backlog); }
  int Accept(int l, HostEndpoint* peer) override { return net_.Accept(l, peer); }
  int Connect(HostEndpoint remote) override { return net_.Connect(ip_, remote); }
  int ConnectResult(int h) override { return net_.ConnectResult(h); }
  int64_t Send(int h, rex::ByteView d) override { return net_.Send(h, d); }
  int64_t Recv(int h, rex::MutableByteView b) override { return net_.Recv(h, b); }
  void Close(int h) override { net_.Close(h); }
  uint32_t PrimaryAddress() override { return ip_; }

 private:
  FakeNetwork& net_;
  uint32_t ip_;
};

namespace {

// Only the last byte is tested, whatever the subnet, so a host whose address ends in 0xFF cannot
// be reached by unicast.
bool IsBroadcast(uint32_t ip) { return ip == 0xFFFFFFFFu || (ip & 0xFF) == 0xFF; }
bool IsLoopback(uint32_t ip) { return (ip >> 24) == 127; }

const char* KindName(TrafficKind k) {
  switch (k) {
    case TrafficKind::kDelivered: return "delivered";
    case TrafficKind::kDuplicated: return "duplicated";
    case TrafficKind::kReordered: return "reordered";
    case TrafficKind::kLost: return "lost";
    case TrafficKind::kPartitioned: return "partitioned";
    case TrafficKind::kNoListener: return "no-listener";
    case TrafficKind::kStreamOpened: return "stream-open";
    case TrafficKind::kStreamRefused: return "stream-refused";
    case TrafficKind::kStreamData: return "stream-data";
    case TrafficKind::kStreamClosed: return "stream-close";
    case TrafficKind::kStreamReset: return "stream-reset";
  }
  return "?";
}

}  // namespace

FakeNetwork::FakeNetwork(uint64_t seed) : rng_(seed ^ 0x9E3779B97F4A7C15ull) {}
FakeNetwork::~FakeNetwork() = default;

uint64_t FakeNetwork::NowMs() { return rex::Clock::QueryGuestTickCount() / (rex::Clock::kGuestTickFrequency / 1000); }

double FakeNetwork::Random() {
  // splitmix64: the same sequence on every platform.
  uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The top 53 bits fit a double exactly and give a value in [0, 1). It never reaches 1, so under
  // the Random() < rate tests a rate of 1 always applies.
  return static_cast<double>(z >> 11) / static_cast<double>(1ull << 53);
}

platform::net::NetBackend& FakeNetwork::AddHost(uint32_t ip) {
  // Asking again for a known address returns the same backend.
  auto& h = hosts_[ip];
  if (!h) h = std::make_unique<Host>(*this, ip);
  return *h;
}

void FakeNetwork::SetLink(uint32_t from, uint32_t to, const LinkRules& rules) { links_[{from, to}] = rules; }
void FakeNetwork::SetLinkBoth(uint32_t a, uint32_t b, const LinkRules& rules) {
  SetLink(a, b, rules);
  SetLink(b, a, rules);
}
// Changes only the partition flag in both directions and leaves loss and delay as they were. A
// later SetLink replaces the whole entry, flag included.
void FakeNetwork::Partition(uint32_t a, uint32_t b, bool cut) {
  links_[{a, b}].partitioned = cut;
  links_[{b, a}].partitioned = cut;
}

const LinkRules& FakeNetwork::Rules(uint32_t from, uint32_t to) const {
  static const LinkRules kPerfect;
  auto it = links_.find({from, to});
  return it == links_.end() ? kPerfect : it->second;
}

void FakeNetwork::Log(TrafficKind kind, HostEndpoint from, HostEndpoint to, size_t size, uint64_t deliver_at) {
  events_.push_back(TrafficEvent{NowMs(), kind, from, to, size, deliver_at});
}

size_t FakeNetwork::Count(TrafficKind kind) const {
  return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [kind](const auto& e) { return e.kind == kind; }));
}

std::string FakeNetwork::TrafficLog(size_t last) const {
  std::string out = fmt::format("traffic log ({} events, newest {}):\n", events_.size(), std::min(last, events_.size()));
  size_t start = events_.size() > last ? events_.size() - last : 0;
  for (size_t i = start; i < events_.size(); ++i) {
    const auto& e = events_[i];
    out += fmt::format("  {:>8} ms {:<14} {} -> {} {} bytes", e.time_ms, KindName(e.kind), FormatEndpoint(e.from),
                       FormatEndpoint(e.to), e.size);
    if (e.deliver_at_ms != 0) out += fmt::format(" at {} ms", e.deliver_at_ms);
    out += '\n';
  }
  return out;
}

FakeNetwork::Socket* FakeNetwork::Find(int handle) {
  auto it = sockets_.find(handle);
  return it == sockets_.end() ? nullptr : &it->second;
}

// Maps a destination address to the host that owns it. Loopback means the sender's own host; 0
// means there is no such host, and callers have to test for it.
uint32_t FakeNetwork::HostOf(uint32_t ip, uint32_t sender_host) const {
  if (IsLoopback(ip)) return sender_host;
  return hosts_.count(ip) ? ip : 0;
}

// Tells whether a bind would clash with a socket on the same host and port. Datagram sockets and
// listeners have separate port spaces. Addresses overlap when they are equal or either is 0, the
// any-address, and reuse excuses an overlap only if both sockets asked for it.
bool FakeNetwork::PortInUse(uint32_t host, uint32_t ip, uint16_t port, Kind kind, bool reuse) const {
  for (const auto& [h, s] : sockets_) {
    if (!s.bound || s.host != host || s.local.port != port) continue;
    bool stream_kind = s.kind != Kind::kDatagram;
    if (stream_kind != (kind != Kind::kDatagram)) continue;
    if (s.kind == Kind::kStream) continue;  // accepted and connected streams share ports
    if (reuse && s.reuse) continue;
    if (s.local.ip == 0 || ip == 0 || s.local.ip == ip) return true;
  }
  return false;
}

// Takes the lowest port from 49152 up that is free for both datagrams and listeners, so the choice
// is repeatable. Returns 0 when the range is used up.
uint16_t FakeNetwork::EphemeralPort(uint32_t host) {
  for (uint32_t p = 49152; p < 65536; ++p) {
    if (!PortInUse(host, 0, static_cast<uint16_t>(p), Kind::kDatagram, false) &&
        !PortInUse(host, 0, static_cast<uint16_t>(p), Kind::kListener, false)) {
      return static_cast<uint16_t>(p);
    }
  }
  return 0;
}

// --- datagrams -----------------------------------------------------------------------------------

int FakeNetwork::OpenDatagram(uint32_t host) {
  int h = next_handle_++;
  Socket s;
  s.host = host;
  sockets_[h] = std::move(s);
  return h;
}

int FakeNetwork::Bind(uint32_t host, int handle, HostEndpoint local, bool reuse) {
  Socket* s = Find(handle);
  if (s == nullptr) return -EBADF;
  if (s->bound) return -EINVAL;
  if (local.ip != 0 && !IsLoopback(local.ip) && local.ip != host) return -EADDRNOTAVAIL;
  if (local.port == 0) local.port = EphemeralPort(host);
  if (PortInUse(host, local.ip, local.port, Kind::kDatagram, reuse)) return -EADDRINUSE;
  s->bound = true;
  s->local = local;
  s->reuse = reuse;
  return 0;
}

int FakeNetwork::SetBroadcast(int handle, bool enabled) {
  Socket* s = Find(handle);
  if (s == nullptr) return -EBADF;
  s->broadcast = enabled;
  return 0;
}

int64_t FakeNetwork::SendTo(uint32_t host, int handle, rex::ByteView data, HostEndpoint to) {
  Socket* s = Find(handle);
  if (s == nullptr || s->kind != Kind::kDatagram) return -EBADF;
  // An unbound sender gets the any-address and an ephemeral port. This comes before the broadcast
  // check, so a send refused with -EACCES still leaves the socket bound.
  if (!s->bound && Bind(host, handle, {0, 0}, false) < 0) return -EADDRINUSE;
  s = Find(handle);
  // The receiver needs an address it can reply to, so the any-address is replaced by the host's
  // own.
  HostEndpoint from{s->local.ip != 0 ? s->local.ip : host, s->local.port};
  bool broadcast = IsBroadcast(to.ip);
  if (broadcast && !s->broadcast) return -EACCES;

  std::vector<int> targets;
  for (auto& [h, r] : sockets_) {
    if (r.kind != Kind::kDatagram || !r.bound || r.local.port != to.port) continue;
    if (broadcast) {
      // The sending socket is itself a target if it is bound this way to the destination port.
      if (r.local.ip == 0) targets.push_back(h);
    } else {
      uint32_t dest_host = HostOf(to.ip, host);
      if (dest_host == 0 || r.host != dest_host) continue;
      if (r.local.ip == 0 || r.local.ip == to.ip) {
        targets.push_back(h);
        break;  // a unicast datagram goes to one socket
      }
    }
  }
  if (targets.empty()) Log(TrafficKind::kNoListener, from, to, data.size());
  uint64_t now = NowMs();
  // Rules apply to each receiver separately, so one broadcast can be lost on one link and arrive
  // over another. A rate of 0 draws no random number; adding, removing or moving a draw here
  // changes the trace that a seed gives.
  for (int h : targets) {
    Socket& r = sockets_[h];
    const LinkRules& rules = Rules(host, r.host);
    if (rules.partitioned) {
      Log(TrafficKind::kPartitioned, from, to, data.size());
      continue;
    }
    if (rules.loss > 0 && Random() < rules.loss) {
      Log(TrafficKind::kLost, from, to, data.size());
      continue;
    }
    int copies = rules.duplication > 0 && Random() < rules.duplication ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      uint64_t at = now + rules.delay_ms;
      TrafficKind kind = c == 0 ? TrafficKind::kDelivered : TrafficKind::kDuplicated;
      if (rules.reordering > 0 && Random() < rules.reordering) {
        // Held back by one more delay plus 1 to 4 ms, so that datagrams sent a little later can
        // overtake it. With a delay of 3 ms, a datagram sent at t is due between t + 7 and t + 10
        // instead of at t + 3.
        at += 1 + rules.delay_ms + static_cast<uint64_t>(Random() * 4);
        if (c == 0) kind = TrafficKind::kReordered;
      }
      r.inbox.push_back(Datagram{at, order_++, from, {data.data(), data.data() + data.size()}});
      Log(kind, from, to, data.size(), at);
    }
  }
  // The full size is reported even when nothing was queued: as with UDP, the sender learns nothing
  // of a loss.
  return static_cast<int64_t>(data.size());
}

int64_t FakeNetwork::RecvFrom(int handle, rex::MutableByteView buffer, HostEndpoint* from) {
  Socket* s = Find(handle);
  if (s == nullptr || s->kind != Kind::kDatagram) return -EBADF;
  uint64_t now = NowMs();
  auto best = s->inbox.end();
  for (auto it = s->inbox.begin(); it != s->inbox.end(); ++it) {
    if (it->deliver_at > now) continue;
    // The inbox is in send order, so the earliest due datagram has to be searched for, and order
    // breaks ties. With entries due at 12, 10 and 10 and a clock at 15, the second is read first,
    // then the third, then the first.
    if (best == s->inbox.end() || std::tie(it->deliver_at, it->order) < std::tie(best->deliver_at, best->order)) best = it;
  }
  if (best == s->inbox.end()) return -EAGAIN;
  size_t n = best->bytes.size();
  // A short buffer gets the first bytes and the rest goes with the datagram. The return value is
  // still the full size, so a caller can notice the cut.
  if (buffer.size() > 0) buffer.Write(0, best->bytes.data(), std::min(n, buffer.size()));
  if (from != nullptr) *from = best->from;
  s->inbox.erase(best);
  return static_cast<int64_t>(n);
}

int FakeNetwork::LocalEndpoint(int handle, HostEndpoint* out) {
  Socket* s = Find(handle);
  if (s == nullptr) return -EBADF;
  *out = s->local;
  return 0;
}

// --- streams -------------------------------------------------------------------------------------

int FakeNetwork::Listen(uint32_t host, HostEndpoint local, int backlog) {
  if (local.ip != 0 && !IsLoopback(local.ip) && local.ip != host) return -EADDRNOTAVAIL;
  if (PortInUse(host, local.ip, local.port, Kind::kListener, false)) return -EADDRINUSE;
  int h = next_handle_++;
  Socket s;
  s.kind = Kind::kListener;
  s.host = host;
  s.bound = true;
  s.local = local;
  s.backlog_limit = std::max(backlog, 1);
  sockets_[h] = std::move(s);
  return h;
}

// Always returns a handle; the outcome is stored for ConnectResult to report once it is due. On
// success both ends exist at once, with the server end waiting in the listener's backlog. It can
// be accepted after one way and the client is connected after the round trip: with 5 ms each way,
// at t + 5 and t + 10.
int FakeNetwork::Connect(uint32_t host, HostEndpoint remote) {
  int client = next_handle_++;
  Socket c;
  c.kind = Kind::kStream;
  c.host = host;
  c.local = {host, EphemeralPort(host)};
  c.remote = remote;
  c.connecting = true;
  uint64_t now = NowMs();
  uint32_t dest_host = HostOf(remote.ip, host);
  int listener = -1;
  for (auto& [h, s] : sockets_) {
    if (s.kind == Kind::kListener && s.host == dest_host && dest_host != 0 && s.local.port == remote.port &&
        (s.local.ip == 0 || s.local.ip == remote.ip || IsLoopback(remote.ip))) {
      listener = h;
      break;
    }
  }
  const LinkRules& there = Rules(host, dest_host);
  const LinkRules& back = Rules(dest_host, host);
  sockets_[client] = std::move(c);
  Socket& cs = sockets_[client];
  // Here connected_at stays 0, which ConnectResult reports as still in progress. Lifting the
  // partition later does not complete this attempt; the caller has to connect again.
  if (there.partitioned || back.partitioned) {
    Log(TrafficKind::kPartitioned, cs.local, remote, 0);
    return client;  // stays connecting
  }
  // A full backlog refuses just as a missing listener does. The test for a missing listener must
  // come first, because sockets_[-1] would insert an entry.
  if (listener < 0 || static_cast<int>(sockets_[listener].backlog.size()) >= sockets_[listener].backlog_limit) {
    cs.refused = true;
    cs.connected_at = now + there.delay_ms + back.delay_ms;
    Log(TrafficKind::kStreamRefused, cs.local, remote, 0, cs.connected_at);
    return client;
  }
  int server = next_handle_++;
  Socket sv;
  sv.kind = Kind::kStream;
  sv.host = dest_host;
  sv.local = remote;
  sv.remote = sockets_[client].local;
  sv.peer = client;
  sv.accept_at = now + there.delay_ms;
  sockets_[server] = std::move(sv);
  Socket& cl = sockets_[client];
  cl.peer = server;
  cl.connected_at = now + there.delay_ms + back.delay_ms;
  sockets_[listener].backlog.push_back(server);
  Log(TrafficKind::kStreamOpened, cl.local, remote, 0, cl.connected_at);
  return client;
}

int FakeNetwork::Accept(int listener, HostEndpoint* peer) {
  Socket* l = Find(listener);
  if (l == nullptr || l->kind != Kind::kListener) return -EBADF;
  uint64_t now = NowMs();
  for (auto it = l->backlog.begin(); it != l->backlog.end(); ++it) {
    Socket* s = Find(*it);
    if (s == nullptr) continue;
    Socket* client = s->peer >= 0 ? Find(s->peer) : nullptr;
    // Connections still on their way or cut off are skipped, so a later one from another host can
    // be accepted before them.
    if (s->accept_at > now || (client != nullptr && Rules(client->host, s->host).partitioned)) continue;
    int h = *it;
    l->backlog.erase(it);
    if (peer != nullptr) *peer = s->remote;
    return h;
  }
  return -EAGAIN;
}

int FakeNetwork::ConnectResult(int handle) {
  Socket* s = Find(handle);
  if (s == nullptr || s->kind != Kind::kStream) return -EBADF;
  if (!s->connecting) return 0;
  if (s->connected_at == 0 || NowMs() < s->connected_at) return -EINPROGRESS;
  if (s->refused) return -ECONNREFUSED;
  // Only this call ends the connecting state. Until a caller has polled here with success, Send
  // returns -EAGAIN and Recv -ENOTCONN, however much time has passed.
  s->connecting = false;
  return 0;
}

int64_t FakeNetwork::Send(int handle, rex::ByteView data) {
  Socket* s = Find(handle);
  if (s == nullptr || s->kind != Kind::kStream) return -EBADF;
  if (s->reset) return -ECONNRESET;
  if (s->connecting) return s->refused ? -ECONNREFUSED : -EAGAIN;
  Socket* p = s->peer >= 0 ? Find(s->peer) : nullptr;
  if (p == nullptr || s->peer_closed) return -EPIPE;
  // A chunk is never due before the one sent ahead of it, which keeps the stream in order when the
  // delay is lowered. If the last chunk is due at 10 and a new one sent at 3 has a delay of 2, it
  // is due at 10, not 5.
  uint64_t at = std::max(NowMs() + Rules(s->host, p->host).delay_ms, p->last_deliver_at);
  p->last_deliver_at = at;
  // Sending does not look at partitions: the chunk waits in the peer's queue, and Recv holds it
  // back while the link is cut.
  p->chunks.push_back(Chunk{at, {data.data(), data.data() + data.size()}, 0});
  Log(TrafficKind::kStreamData, s->local, p->local, data.size(), at);
  return static_cast<int64_t>(data.size());
}

int64_t FakeNetwork::Recv(int handle, rex::MutableByteView buffer) {
  Socket* s = Find(handle);
  if (s == nullptr || s->kind != Kind::kStream) return -EBADF;
  if (s->reset) return -ECONNRESET;
  if (s->connecting) return -ENOTCONN;
  uint64_t now = NowMs();
  // Once the other end has closed, peer is -1 and the remote address stands in for its host, so a
  // partition still holds back the remaining data and the end of the stream.
  uint32_t peer_host = s->peer >= 0 && Find(s->peer) ? Find(s->peer)->host : s->remote.ip;
  if (Rules(peer_host, s->host).partitioned) return -EAGAIN;  // nothing flows over a cut cable
  size_t done = 0;
  // Message boundaries are not kept: one call joins the due chunks that fit, and a chunk read in
  // part remembers its position in taken.
  while (!s->chunks.empty() && done < buffer.size()) {
    Chunk& c = s->chunks.front();
    if (c.deliver_at > now) break;
    size_t n = std::min(c.bytes.size() - c.taken, buffer.size() - done);
    buffer.Write(done, c.bytes.data() + c.taken, n);
    c.taken += n;
    done += n;
    if (c.taken == c.bytes.size()) s->chunks.pop_front();
  }
  if (done > 0) return static_cast<int64_t>(done);
  if (s->chunks.empty() && s->peer_closed && now >= s->eof_at) return 0;
  return -EAGAIN;
}

void FakeNetwork::Close(int handle) {
  auto it = sockets_.find(handle);
  if (it == sockets_.end()) return;
  // Moved out and erased first, so the recursive calls below change a table that no longer holds
  // this socket while the loop walks a local backlog.
  Socket s = std::move(it->second);
  sockets_.erase(it);
  if (s.kind == Kind::kListener) {
    for (int h : s.backlog) Close(h);
    return;
  }
  if (s.kind == Kind::kStream && s.peer >= 0) {
    if (Socket* p = Find(s.peer)) {
      p->peer_closed = true;
      // The end of the stream travels with the link's delay and cannot overtake data already sent.
      p->eof_at = std::max(NowMs() + Rules(s.host, p->host).delay_ms, p->last_deliver_at);
      p->peer = -1;
      Log(TrafficKind::kStreamClosed, s.local, p->local, 0, p->eof_at);
    }
  }
}

void FakeNetwork::ResetStreams(uint32_t a, uint32_t b) {
  for (auto& [h, s] : sockets_) {
    if (s.kind != Kind::kStream || s.peer < 0) continue;
    Socket* p = Find(s.peer);
    if (p == nullptr) continue;
    if ((s.host == a && p->host == b) || (s.host == b && p->host == a)) {
      // Marks this end only; the loop reaches the other end as an entry of its own, so each
      // connection logs two resets. Recv tests this flag before its queue, so unread data is no
      // longer readable.
      s.reset = true;
      Log(TrafficKind::kStreamReset, s.local, p->local, 0);
    }
  }
}

}  // namespace test::net

// zqr_datagram_forger: a hostile listener on the loopback interface for whole-program tests. It
// watches the UDP datagrams that pass between two host ports and sends each again, as if from
// its real sender: once unchanged and --copies times with one bit flipped (a different bit each
// time, anywhere in the datagram), so that the receiver meets replays and altered copies that
// carry the genuine source address and port.
//
//   zqr_datagram_forger --ports=P1,P2 [--copies=N] [--interface=lo]
//
// It prints "listening" once it watches, and when a SIGTERM or SIGINT ends it,
// "seen=S sent=F" (S genuine datagrams seen, F copies sent). The copies carry a type-of-service
// byte of their own, so that it never takes one of its own copies for a genuine datagram.
// Without the right to open raw sockets it prints "skipped: " and the reason and exits with 77.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSkipCode = 77;
constexpr uint8_t kCopyTos = 0x04;  // marks our own copies

volatile sig_atomic_t g_stop = 0;
void OnStop(int) { g_stop = 1; }

bool ParsePort(std::string_view text, uint16_t* out) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  *out = static_cast<uint16_t>(value);
  return true;
}

uint16_t Checksum(const uint8_t* bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (size % 2 != 0) sum += static_cast<uint32_t>(bytes[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

}  // namespace

int main(int argc, char** argv) {
  uint16_t ports[2] = {0, 0};
  int copies = 16;
  std::string interface_name = "lo";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.starts_with("--ports=")) {
      std::string_view v = a.substr(8);
      size_t comma = v.find(',');
      if (comma == std::string_view::npos || !ParsePort(v.substr(0, comma), &ports[0]) ||
          !ParsePort(v.substr(comma + 1), &ports[1])) {
        std::fprintf(stderr, "zqr_datagram_forger: --ports takes two ports, P1,P2\n");
        return 2;
      }
    } else if (a.starts_with("--copies=")) {
      std::string_view v = a.substr(9);
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), copies);
      if (ec != std::errc() || end != v.data() + v.size() || copies < 0 || copies > 1000) {
        std::fprintf(stderr, "zqr_datagram_forger: --copies takes 0 to 1000\n");
        return 2;
      }
    } else if (a.starts_with("--interface=")) {
      interface_name = std::string(a.substr(12));
    } else {
      std::fprintf(stderr, "zqr_datagram_forger: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (ports[0] == 0) {
    std::fprintf(stderr, "zqr_datagram_forger: --ports is needed\n");
    return 2;
  }

  const int capture = socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP));
  const int raw = capture < 0 ? -1 : socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
  if (capture < 0 || raw < 0) {
    const int e = errno;
    std::printf("skipped: raw sockets cannot be opened here (%s)\n", std::strerror(e));
    return e == EPERM || e == EACCES ? kSkipCode : 1;
  }
  sockaddr_ll where{};
  where.sll_family = AF_PACKET;
  where.sll_protocol = htons(ETH_P_IP);
  where.sll_ifindex = static_cast<int>(if_nametoindex(interface_name.c_str()));
  if (where.sll_ifindex == 0 || bind(capture, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    std::fprintf(stderr, "zqr_datagram_forger: cannot watch %s: %s\n", interface_name.c_str(), std::strerror(errno));
    return 1;
  }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  std::printf("listening\n");
  std::fflush(stdout);

  std::mt19937 random(12345);
  uint64_t seen = 0, sent = 0;
  std::vector<uint8_t> packet(65536), copy;
  while (!g_stop) {
    pollfd p{capture, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    sockaddr_ll from{};
    socklen_t from_length = sizeof from;
    const ssize_t n = recvfrom(capture, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&from),
                               &from_length);
    // On loopback each packet passes twice: going out and coming in. The incoming pass only.
    if (n < static_cast<ssize_t>(sizeof(iphdr) + sizeof(udphdr)) || from.sll_pkttype == PACKET_OUTGOING) continue;
    const auto* ip = reinterpret_cast<const iphdr*>(packet.data());
    const size_t header = static_cast<size_t>(ip->ihl) * 4;
    if (ip->version != 4 || ip->protocol != IPPROTO_UDP || ip->tos == kCopyTos || header < sizeof(iphdr) ||
        static_cast<size_t>(n) < header + sizeof(udphdr)) {
      continue;
    }
    const auto* udp = reinterpret_cast<const udphdr*>(packet.data() + header);
    const uint16_t source = ntohs(udp->source), dest = ntohs(udp->dest);
    const bool between = (source == ports[0] && dest == ports[1]) || (source == ports[1] && dest == ports[0]);
    const size_t udp_length = ntohs(udp->len);
    if (!between || udp_length < sizeof(udphdr) || header + udp_length > static_cast<size_t>(n)) continue;
    ++seen;
    const size_t payload = udp_length - sizeof(udphdr);
    for (int k = 0; k <= copies; ++k) {
      copy.assign(packet.begin(), packet.begin() + static_cast<ptrdiff_t>(sizeof(iphdr) + udp_length));
      auto* out_ip = reinterpret_cast<iphdr*>(copy.data());
      std::memcpy(copy.data() + sizeof(iphdr), packet.data() + header, udp_length);
      out_ip->ihl = sizeof(iphdr) / 4;
      out_ip->tos = kCopyTos;
      out_ip->tot_len = htons(static_cast<uint16_t>(copy.size()));
      out_ip->id = htons(static_cast<uint16_t>(sent));
      out_ip->frag_off = 0;
      out_ip->check = 0;
      auto* out_udp = reinterpret_cast<udphdr*>(copy.data() + sizeof(iphdr));
      if (k > 0 && payload > 0) {
        const size_t bit = random() % (payload * 8);
        copy[sizeof(iphdr) + sizeof(udphdr) + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      }
      out_udp->check = 0;  // none: the receiver takes it as it is
      out_ip->check = htons(Checksum(copy.data(), sizeof(iphdr)));
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = out_ip->daddr;
      if (sendto(raw, copy.data(), copy.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
          static_cast<ssize_t>(copy.size())) {
        ++sent;
      }
    }
  }
  std::printf("seen=%llu sent=%llu\n", static_cast<unsigned long long>(seen), static_cast<unsigned long long>(sent));
  close(raw);
  close(capture);
  return 0;
}

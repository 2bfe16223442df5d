// zqr_cut_display <server display> <own display> <bytes>: an X display whose connections break
// soon after they are made, as when the X server ends just after a program has reached it.
// Listens on the local socket of its own display number (":N"), forwards each connection to
// the server's, and cuts both sides once the server has sent the answer to the connection's
// set-up and then `bytes` bytes more. Runs until it is ended by SIGTERM, SIGINT or SIGHUP,
// and then removes its socket; a line "ready" on standard output says it listens.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_ending = 0;

void OnEnd(int) { g_ending = 1; }

std::string SocketOf(const char* display) {
  const char* number = display[0] == ':' ? display + 1 : display;
  return std::string("/tmp/.X11-unix/X") + number;
}

bool AddressOf(const std::string& path, sockaddr_un* address) {
  if (path.size() >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// One forwarded connection: what the server has sent so far decides when it is cut.
struct Link {
  int client = -1, server = -1;
  bool big_endian = false;  // the client's byte order, from its first byte
  bool order_known = false;
  std::vector<uint8_t> head;  // the first 8 bytes of the server's set-up answer
  uint64_t passed = 0, limit = 0;  // bytes sent on to the client; 0: the answer is not yet known
};

void Close(Link& l) {
  if (l.client >= 0) close(l.client);
  if (l.server >= 0) close(l.server);
  l.client = l.server = -1;
}

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Forwards what the server sent, up to the cut; false once the link is to be cut.
bool FromServer(Link& l, const uint8_t* data, size_t n, uint64_t extra) {
  for (size_t i = 0; i < n && l.head.size() < 8; ++i) l.head.push_back(data[i]);
  if (l.limit == 0 && l.head.size() == 8) {
    const uint32_t words = l.big_endian ? (l.head[6] << 8 | l.head[7]) : (l.head[7] << 8 | l.head[6]);
    l.limit = 8 + 4ull * words + extra;
  }
  size_t send = n;
  if (l.limit != 0 && l.passed + send > l.limit) send = static_cast<size_t>(l.limit - l.passed);
  if (send > 0 && !WriteAll(l.client, data, send)) return false;
  l.passed += send;
  return l.limit == 0 || l.passed < l.limit;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zqr_cut_display <server display> <own display> <bytes>\n");
    return 2;
  }
  const std::string server_path = SocketOf(argv[1]), own_path = SocketOf(argv[2]);
  const uint64_t extra = std::strtoull(argv[3], nullptr, 10);
  signal(SIGPIPE, SIG_IGN);
  // The ending signals are let in only while the loop waits (ppoll), so that one never comes
  // between the look at g_ending and the wait.
  sigset_t ending, waiting;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    sigaddset(&ending, sig);
    struct sigaction end = {};
    end.sa_handler = OnEnd;
    sigemptyset(&end.sa_mask);
    sigaction(sig, &end, nullptr);
  }
  sigprocmask(SIG_BLOCK, &ending, &waiting);
  sockaddr_un own{}, server{};
  if (!AddressOf(own_path, &own) || !AddressOf(server_path, &server)) return 2;
  mkdir("/tmp/.X11-unix", 01777);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(own_path.c_str());
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 || listen(listener, 16) != 0) {
    std::fprintf(stderr, "zqr_cut_display: cannot listen on %s: %s\n", own_path.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<Link> links;
  while (g_ending == 0) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Link& l : links) {
      fds.push_back({l.client, POLLIN, 0});
      fds.push_back({l.server, POLLIN, 0});
    }
    if (ppoll(fds.data(), fds.size(), nullptr, &waiting) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const size_t polled = links.size();  // a link accepted below is polled from the next round
    if (fds[0].revents & POLLIN) {
      Link l;
      l.client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      l.server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (l.client >= 0 && l.server >= 0 && connect(l.server, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        links.push_back(l);
      } else {
        Close(l);
      }
    }
    for (size_t i = 0; i < polled; ++i) {
      Link& l = links[i];
      const short from_client = fds[1 + 2 * i].revents, from_server = fds[2 + 2 * i].revents;
      uint8_t buffer[65536];
      bool keep = true;
      if (from_client & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(l.client, buffer, sizeof buffer);
        if (n > 0 && !l.order_known) {
          l.big_endian = buffer[0] == 'B';
          l.order_known = true;
        }
        keep = n > 0 && WriteAll(l.server, buffer, static_cast<size_t>(n));
      }
      if (keep && (from_server & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(l.server, buffer, sizeof buffer);
        keep = n > 0 && FromServer(l, buffer, static_cast<size_t>(n), extra);
      }
      if (!keep) Close(l);
    }
    std::erase_if(links, [](const Link& l) { return l.client < 0; });
  }
  for (Link& l : links) Close(l);
  close(listener);
  unlink(own_path.c_str());
  return 0;
}

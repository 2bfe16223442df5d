// Public header of what the game program hands to the network game and asks of it: the
// platform of the match session, the online lobby installed over it, and the applied-input
// log. Each name is defined by the network module that owns it (matchmaking, lobby, session,
// match).
#pragma once

#include <cstdint>
#include <string_view>

#include "rex/base/expected.h"

namespace platform::net {
class NetSockets;
class NetAddressing;
class PeerNetwork;
}  // namespace platform::net

namespace platform::xam {
class SystemRequests;
class Users;
class OnlineSessions;
}  // namespace platform::xam

namespace title::net {

class SessionServices;
class MatchSession;

// The platform of one instance: the socket and address calls of its network, its peer links,
// the system requests, users and online sessions. Not owned.
struct SessionPlatform {
  platform::net::NetSockets* sockets = nullptr;
  platform::net::NetAddressing* addressing = nullptr;
  platform::net::PeerNetwork* peers = nullptr;
  platform::xam::SystemRequests* requests = nullptr;
  platform::xam::Users* users = nullptr;
  platform::xam::OnlineSessions* sessions = nullptr;
  // The title's other layers (null: the title's own, TitleServices()).
  SessionServices* services = nullptr;
};

// The one match session, once its row of the initialiser table has built it; null before.
MatchSession* GetMatchSession();
// The game program's lobby over the one match session, installed with the session's platform.
// Call after the session's row of the initialiser table has built it.
void InstallOnlineLobby(const SessionPlatform& platform);

// The applied-input log: its first line kInputLogFirstLine, then per applied frame a line
// "frame a b hash" (bytes in hex, the running 64-bit FNV-1a hash over frame and bytes). Off
// while no file is open. The open writes the first line at once: false (with an error line)
// when the file cannot be opened or that line cannot be written. A later line that cannot be
// written ends the log with one error line; CloseMatchInputLog is then false (the log is lost),
// else true.
inline constexpr const char* kInputLogFirstLine = "# applied match inputs: frame a b hash, and ram frame digest\n";
bool OpenMatchInputLog(const char* path);
bool CloseMatchInputLog();

// A range of the board's work RAM, by emulated address.
struct WorkRamRange {
  uint32_t address = 0;
  uint32_t length = 0;
  friend bool operator==(const WorkRamRange&, const WorkRamRange&) = default;
};
// Parses "ADDR:LEN", each decimal or 0x-prefixed hexadecimal. The range must be non-empty and
// lie wholly inside the work RAM; an error says which part is wrong.
rex::Result<WorkRamRange> ParseWorkRamRange(std::string_view text);
// After every kInputLogRamInterval applied frames the log gains a line "ram frame digest"
// (the frame just applied, HashWorkRam of the range in hex). An empty range (the default)
// writes none; the range and the count of applied frames stay over OpenMatchInputLog, which
// restarts the count. The same count logs a line "N match frames applied" (with the running
// hash), with or without a file.
void SetMatchInputLogRam(WorkRamRange range);

}  // namespace title::net

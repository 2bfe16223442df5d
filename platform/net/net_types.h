// The platform's network records and codes, as the title's calls pass them.
//
// Socket addresses and IPv4 addresses are native records whose numbers are plain values
// (port 1002 is stored as 1002, 255.255.255.255 as 0xFFFFFFFF). The 36-byte network address
// travels between consoles inside peer messages, so it is a byte record in our own layout:
//
//   0  IPv4 address of the instance (big-endian)
//   4  host port of the game socket (guest port 1000), big-endian
//   6  host port of the peer link (guest port 1001), big-endian
//   8  host port of the quality probes, big-endian
//   10 two zero bytes
//   12 8-byte instance nonce (random, different for every instance)
//   20 the print of the instance's link key (16 bytes, link_keys.h): the key its peer link
//      accepts connections with, so that a console connecting to this address takes no other
//      key; all zero in an address that names none (a console connects to no such address)
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::net {

// --- socket codes --------------------------------------------------------------------------

inline constexpr uint32_t kInvalidSocket = 0xFFFFFFFFu;
inline constexpr int32_t kSocketError = -1;
inline constexpr uint32_t kCallerTitle = 1;

inline constexpr int32_t kAfInet = 2;
inline constexpr int32_t kSockStream = 1;
inline constexpr int32_t kSockDgram = 2;
inline constexpr int32_t kIpProtoTcp = 6;
inline constexpr int32_t kIpProtoUdp = 17;
inline constexpr int32_t kIpProtoVdp = 254;  // voice and data protocol: UDP datagrams here

inline constexpr int32_t kSolSocket = 0xFFFF;
inline constexpr int32_t kSoReuseAddr = 0x0004;
inline constexpr int32_t kSoBroadcast = 0x0020;
inline constexpr int32_t kSoSndBuf = 0x1001;
inline constexpr int32_t kSoRcvBuf = 0x1002;
inline constexpr uint32_t kFionbio = 0x8004667Eu;

// The platform's socket error codes (NetDll_WSAGetLastError).
inline constexpr int32_t kWsaEIntr = 10004;
inline constexpr int32_t kWsaEBadf = 10009;
inline constexpr int32_t kWsaEAcces = 10013;
inline constexpr int32_t kWsaEFault = 10014;
inline constexpr int32_t kWsaEInval = 10022;
inline constexpr int32_t kWsaEMfile = 10024;
inline constexpr int32_t kWsaEWouldBlock = 10035;
inline constexpr int32_t kWsaEInProgress = 10036;
inline constexpr int32_t kWsaEAlready = 10037;
inline constexpr int32_t kWsaENotSock = 10038;
inline constexpr int32_t kWsaEDestAddrReq = 10039;
inline constexpr int32_t kWsaEMsgSize = 10040;
inline constexpr int32_t kWsaENoProtoOpt = 10042;
inline constexpr int32_t kWsaEProtoNoSupport = 10043;
inline constexpr int32_t kWsaESocktNoSupport = 10044;
inline constexpr int32_t kWsaEOpNotSupp = 10045;
inline constexpr int32_t kWsaEAfNoSupport = 10047;
inline constexpr int32_t kWsaEAddrInUse = 10048;
inline constexpr int32_t kWsaEAddrNotAvail = 10049;
inline constexpr int32_t kWsaENetDown = 10050;
inline constexpr int32_t kWsaENetUnreach = 10051;
inline constexpr int32_t kWsaEConnAborted = 10053;
inline constexpr int32_t kWsaEConnReset = 10054;
inline constexpr int32_t kWsaENoBufs = 10055;
inline constexpr int32_t kWsaEIsConn = 10056;
inline constexpr int32_t kWsaENotConn = 10057;
inline constexpr int32_t kWsaETimedOut = 10060;
inline constexpr int32_t kWsaEConnRefused = 10061;
inline constexpr int32_t kWsaEHostUnreach = 10065;
inline constexpr int32_t kWsaSysCallFailure = 10107;

// The platform's code for a host errno value (a positive errno; 0 gives 0).
int32_t WsaErrorFromErrno(int error);

// --- socket address --------------------------------------------------------------------------

struct XSockAddrIn {
  uint16_t family = 0;   // kAfInet
  uint16_t port = 0;     // plain number
  uint32_t address = 0;  // plain number: 0x7F000001 is 127.0.0.1
  uint8_t zero[8] = {};
};
static_assert(sizeof(XSockAddrIn) == 16);

inline constexpr uint32_t kInAddrAny = 0;
inline constexpr uint32_t kInAddrBroadcast = 0xFFFFFFFFu;

// --- network address, session key id and key -------------------------------------------------

inline constexpr size_t kXnAddrSize = 36;
struct XnAddr {
  uint8_t bytes[kXnAddrSize] = {};
};
struct XnKid {
  uint8_t bytes[8] = {};
};
struct XnKey {
  uint8_t bytes[16] = {};
};
static_assert(sizeof(XnAddr) == 36 && sizeof(XnKid) == 8 && sizeof(XnKey) == 16);

// What a network address names.
struct XnAddrFields {
  uint32_t ip = 0;
  uint16_t game_port = 0;
  uint16_t link_port = 0;
  uint16_t qos_port = 0;
  uint8_t nonce[8] = {};
  uint8_t link_key_print[16] = {};
};
XnAddr MakeXnAddr(const XnAddrFields& fields);
XnAddrFields ReadXnAddr(const XnAddr& addr);
// True when the address may be used: a unicast IPv4 (not 0.0.0.0/8, not multicast or above,
// not 127.255.255.255, not an association token) and no zero port.
bool IsUsableXnAddr(const XnAddr& addr);
bool IsUnicastIpv4(uint32_t ip);

// --- associations ----------------------------------------------------------------------------

// Connection status of an association (NetDll_DAzaGetConnectStatus).
inline constexpr uint32_t kConnectIdle = 0;
inline constexpr uint32_t kConnectPending = 1;
inline constexpr uint32_t kConnectConnected = 2;
inline constexpr uint32_t kConnectLost = 3;

// --- quality probes --------------------------------------------------------------------------

inline constexpr uint32_t kQosListenEnable = 0x01;
inline constexpr uint32_t kQosListenDisable = 0x02;
inline constexpr uint32_t kQosListenSetData = 0x04;
inline constexpr uint32_t kQosListenSetBitsPerSecond = 0x08;
inline constexpr uint32_t kQosListenRelease = 0x10;

inline constexpr uint8_t kQosInfoComplete = 0x01;
inline constexpr uint8_t kQosInfoContacted = 0x02;
inline constexpr uint16_t kQosNoAnswer = 0xFFFF;
inline constexpr uint32_t kMaxQosTargets = 6;

// One entry of a result record (24 bytes).
struct XnQosInfo {
  uint8_t flags = 0;            // kQosInfoComplete, kQosInfoContacted
  uint8_t reserved = 0;
  uint16_t probes_sent = 0;
  uint16_t probes_received = 0;
  uint16_t data_size = 0;       // no data travels with the probes here
  uint32_t data = 0;
  uint16_t rtt_min_ms = 0;      // kQosNoAnswer when nothing answered
  uint16_t rtt_median_ms = 0;
  uint32_t up_bits_per_second = 0;
  uint32_t down_bits_per_second = 0;
};
static_assert(sizeof(XnQosInfo) == 24 && offsetof(XnQosInfo, rtt_min_ms) == 12 &&
              offsetof(XnQosInfo, rtt_median_ms) == 14);

// A result record: written by the stack while a lookup runs, read by the title until it
// releases the record. Entries [0, count) are used.
struct XnQos {
  uint32_t count = 0;
  uint32_t pending = 0;  // entries not yet complete
  XnQosInfo entries[kMaxQosTargets] = {};
};
static_assert(offsetof(XnQos, entries) == 8);

}  // namespace platform::net

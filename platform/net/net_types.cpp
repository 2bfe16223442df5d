/*
 * Translates errno values into the platform's socket codes and address fields into the 36-byte
 * record and back. MakeXnAddr and ReadXnAddr must use the same offsets, so a change to one needs
 * the same change in the other. Reading checks nothing; IsUsableXnAddr reads the record first and
 * then judges its address and ports. The functions keep no state between calls.
 */
#include "platform/net/net_types.h"

#include <cerrno>
#include <cstring>

#include "platform/net/net_constants.h"
#include "rex/base/byte_order.h"

namespace platform::net {

// Several host errors share a code, so the mapping can't be reversed: EPIPE and ECONNRESET both
// give 10054. A value without a case gives 10107 rather than passing through.
int32_t WsaErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return kWsaEIntr;
    case EBADF: return kWsaEBadf;
    case EACCES:
    case EPERM: return kWsaEAcces;
    case EFAULT: return kWsaEFault;
    case EINVAL: return kWsaEInval;
    case EMFILE:
    case ENFILE: return kWsaEMfile;
    case EAGAIN: return kWsaEWouldBlock;  // EWOULDBLOCK is the same value on Linux
    case EINPROGRESS: return kWsaEInProgress;
    case EALREADY: return kWsaEAlready;
    case ENOTSOCK: return kWsaENotSock;
    case EDESTADDRREQ: return kWsaEDestAddrReq;
    case EMSGSIZE: return kWsaEMsgSize;
    case ENOPROTOOPT: return kWsaENoProtoOpt;
    case EPROTONOSUPPORT: return kWsaEProtoNoSupport;
    case ESOCKTNOSUPPORT: return kWsaESocktNoSupport;
    case EOPNOTSUPP: return kWsaEOpNotSupp;
    case EAFNOSUPPORT: return kWsaEAfNoSupport;
    case EADDRINUSE: return kWsaEAddrInUse;
    case EADDRNOTAVAIL: return kWsaEAddrNotAvail;
    case ENETDOWN: return kWsaENetDown;
    case ENETUNREACH: return kWsaENetUnreach;
    case ECONNABORTED: return kWsaEConnAborted;
    case ECONNRESET:
    case EPIPE: return kWsaEConnReset;
    case ENOBUFS:
    case ENOMEM: return kWsaENoBufs;
    case EISCONN: return kWsaEIsConn;
    case ENOTCONN: return kWsaENotConn;
    case ETIMEDOUT: return kWsaETimedOut;
    case ECONNREFUSED: return kWsaEConnRefused;
    case EHOSTUNREACH:
    case EHOSTDOWN: return kWsaEHostUnreach;
    default: return kWsaSysCallFailure;
  }
}

XnAddr MakeXnAddr(const XnAddrFields& f) {
  XnAddr a;
  rex::MutableByteView v(a.bytes, sizeof a.bytes);
  v.SetBe32(0, f.ip);
  v.SetBe16(4, f.game_port);
  v.SetBe16(6, f.link_port);
  v.SetBe16(8, f.qos_port);
  // Bytes 10 and 11 are skipped and keep the zeros XnAddr starts with.
  v.Write(12, f.nonce, sizeof f.nonce);
  v.Write(20, f.link_key_print, sizeof f.link_key_print);
  return a;
}

XnAddrFields ReadXnAddr(const XnAddr& a) {
  rex::ByteView v(a.bytes, sizeof a.bytes);
  XnAddrFields f;
  f.ip = v.Be32(0);
  f.game_port = v.Be16(4);
  f.link_port = v.Be16(6);
  f.qos_port = v.Be16(8);
  v.Copy(12, f.nonce, sizeof f.nonce);
  v.Copy(20, f.link_key_print, sizeof f.link_key_print);
  return f;
}

bool IsUnicastIpv4(uint32_t ip) {
  if ((ip >> 24) == 0) return false;            // 0.0.0.0/8
  if ((ip >> 28) >= 0xE) return false;          // multicast, reserved, 255.255.255.255
  if (ip == 0x7FFFFFFFu) return false;          // the loopback network's broadcast
  if ((ip & kTokenMask) == kTokenNetwork) return false;  // association tokens
  return true;
}

// Neither the nonce nor the key print is looked at, so true says nothing about the key.
bool IsUsableXnAddr(const XnAddr& addr) {
  XnAddrFields f = ReadXnAddr(addr);
  return IsUnicastIpv4(f.ip) && f.game_port != 0 && f.link_port != 0 && f.qos_port != 0;
}

}  // namespace platform::net

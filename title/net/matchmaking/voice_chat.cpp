// The session's voice chat: the engine, the talkers, the batching of outgoing voice into the
// chunks of the voice message, received chunks, and who may talk with whom.
//
// A voice payload is a run of chunks, at most one per local user, in user order:
//   0 local user index (ignored on receipt), 1 n u16 (big-endian), 3 n bytes of voice.
// A received chunk that runs past the payload stops its processing.
#include "title/net/matchmaking/voice_chat.h"

#include <algorithm>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/kernel/kernel.h"
#include "title/net/matchmaking/matchmaking_constants.h"
#include "title/net/net_log.h"
#include "title/sound/sound.h"

namespace title::net {

namespace {

constexpr uint32_t kVoiceModes[1] = {platform::voice::kVoiceChatMode};
constexpr uint32_t kPrivilegeCommunications = 252;
constexpr uint32_t kPrivilegeFriendsOnly = 251;

uint32_t NowMs() { return rex::kernel::KeQueryTickCountMs(); }

// Decides whether voice may pass between this console and a player. One signed-in user without the
// full privilege limits the whole console to friends, and one without either privilege refuses
// everyone. With nobody signed in, only the mute query decides.
bool PermissionRule(MatchSessionCore& c, uint64_t xuid) {
  bool all_full = true;
  bool friends_ok = true;
  const uint32_t mask = c.services().GetSignedInUserMask();
  for (uint32_t u = 0; u < kLocalUsers; ++u) {
    if ((mask & (1u << u)) == 0) continue;
    if (c.services().UserHasPrivilege(u, kPrivilegeCommunications) == 0) {
      all_full = false;
      if (c.services().UserHasPrivilege(u, kPrivilegeFriendsOnly) == 0) friends_ok = false;
    }
  }
  auto& users = *c.platform().users;
  if (!all_full) {
    if (!friends_ok) return false;
    uint32_t friends = 0;
    // Friendship is looked up for the owner, whichever user lacked the privilege. A failed query
    // counts as not a friend.
    if (users.QueryUsersAreFriends(c.ownerUser, &xuid, 1, &friends, nullptr) != 0 || friends == 0) return false;
  }
  // Starts as muted, and the query must also succeed, so a failure refuses voice.
  uint32_t muted = 1;
  return users.QueryTalkerMuteFlag(c.ownerUser, xuid, &muted) == 0 && muted == 0;
}

}  // namespace

// `at` never passes the end of the payload, so the subtractions cannot wrap. Lengths 20 and 30
// make a payload of 56 bytes, with headers at 0 and 23. A chunk of length 0 still calls `take`,
// with an empty view.
bool ForEachVoiceChunk(rex::ByteView payload, const std::function<void(rex::ByteView)>& take) {
  size_t at = 0;
  while (payload.size() - at >= 3) {
    const size_t n = payload.Be16(at + 1);
    if (n > payload.size() - at - 3) return false;
    take(payload.Sub(at + 3, n));
    at += 3 + n;
  }
  return true;
}

// Voice is optional: when creation fails the engine pointer is null, and the functions that use
// the engine then return early. Without a createEngine function the pointer is left as it was.
void CreateVoiceChat(MatchSessionCore&, VoiceChatHolder& holder) {
  platform::voice::VoiceEngineParams params;
  params.max_remote_talkers = platform::voice::kMaxRemoteTalkers;
  params.max_local_talkers = platform::voice::kMaxLocalTalkers;
  params.local_modes = kVoiceModes;
  params.local_mode_count = 1;
  params.remote_modes = kVoiceModes;
  params.remote_mode_count = 1;
  params.audio_engine = sound::GetAudioEngine();
  if (holder.createEngine != nullptr && holder.createEngine(&params, nullptr, &holder.engine) != 0) {
    holder.engine = nullptr;
    rex::log::Info(kNetLog, "session: no voice engine; the session runs without voice");
  }
  // The flush interval counts from here, so the first voice is not due at once.
  holder.lastFlushMs = NowMs();
}

// Calling this again for a registered user restarts processing and drops the voice still waiting,
// but does not register the talker twice.
void VoiceRegisterLocalTalker(VoiceChatHolder& holder, uint32_t user) {
  if (holder.engine == nullptr || user >= kLocalUsers) return;
  if (holder.localTalker[user] == 0) holder.engine->RegisterLocalTalker(user);
  holder.engine->StartLocalProcessingModes(user, kVoiceModes, 1);
  holder.localTalkerReserved[user] = 0;
  holder.localTalker[user] = 1;
  holder.pendingLength[user] = 0;
}

void VoiceRegisterRemoteTalker(VoiceChatHolder& holder, uint64_t xuid) {
  if (holder.engine == nullptr) return;
  holder.engine->RegisterRemoteTalker(xuid, 0, 0, 0);
  holder.engine->StartRemoteProcessingModes(xuid, kVoiceModes, 1);
  // Priorities are set for the local talkers known at this moment, so local talkers should be
  // registered first.
  for (uint32_t u = 0; u < kLocalUsers; ++u) {
    if (holder.localTalker[u] != 0) holder.engine->SetPlaybackPriority(xuid, u, 0);
  }
}

void VoiceUnregisterRemoteTalker(VoiceChatHolder& holder, uint64_t xuid) {
  if (holder.engine != nullptr) holder.engine->UnregisterRemoteTalker(xuid);
}

// Moves ready voice from the engine into each talker's buffer and returns 1 when a message should
// go out. It sends nothing and leaves lastFlushMs alone; VoiceCollectOutgoing does the emptying.
uint32_t VoicePumpLocalData(VoiceChatHolder& holder) {
  if (holder.engine == nullptr) return 0;
  const uint32_t ready = holder.engine->GetDataReadyFlags();
  bool flush = false;
  uint32_t pending = 0;
  for (uint32_t u = 0; u < kLocalUsers; ++u) {
    if (holder.localTalker[u] == 0) continue;
    if ((ready & (1u << u)) != 0) {
      // The clamp keeps the subtraction from wrapping if a length exceeds the buffer.
      const uint32_t room = kVoiceBufferBytes - std::min<uint32_t>(holder.pendingLength[u], kVoiceBufferBytes);
      if (room < kVoiceMinRoom) {
        // Nothing is read here, so the voice stays with the engine until the buffer has been
        // emptied.
        flush = true;
      } else {
        uint32_t size = room;
        uint32_t packets = 0;
        holder.engine->GetLocalChatData(u, holder.pendingVoice[u] + holder.pendingLength[u], &size, &packets);
        // The engine writes its size back, and the count added is capped at the room that was
        // offered.
        holder.pendingLength[u] = static_cast<uint16_t>(holder.pendingLength[u] + std::min(size, room));
        if (holder.pendingLength[u] > kVoiceFlushBytes) flush = true;
      }
    }
    // Talkers with nothing new are counted too, so voice left from an earlier pump still falls due
    // by time.
    pending += holder.pendingLength[u];
  }
  if (flush) return 1;
  if (pending == 0) return 0;
  return NowMs() - holder.lastFlushMs > kVoiceFlushMs ? 1 : 0;
}

// Packs whole chunks and never splits one. With 300, 250 and 100 bytes waiting and a capacity of
// 512, the first takes 303 and leaves 209; the second needs 253 and is kept; the third takes 103,
// so 406 bytes are written.
uint16_t VoiceCollectOutgoing(VoiceChatHolder& holder, uint8_t* destination, uint16_t capacity) {
  uint32_t written = 0;
  uint32_t remaining = capacity;
  bool all_fit = true;
  for (uint32_t u = 0; u < kLocalUsers && remaining != 0; ++u) {
    const uint32_t n = std::min<uint32_t>(holder.pendingLength[u], kVoiceBufferBytes);
    if (n == 0) continue;
    if (remaining < n + 3) {
      all_fit = false;
      continue;
    }
    destination[written] = static_cast<uint8_t>(u);
    rex::StoreBe16(destination + written + 1, static_cast<uint16_t>(n));
    std::memcpy(destination + written + 3, holder.pendingVoice[u], std::min(n, remaining - 3));
    holder.pendingLength[u] = 0;
    written += n + 3;
    remaining -= n + 3;
  }
  // When a talker was passed over for lack of space, the old time stays, so the voice left behind
  // falls due sooner.
  if (all_fit) holder.lastFlushMs = NowMs();
  return static_cast<uint16_t>(written);
}

// All chunks are submitted under the message's sender, whatever index they carry. Chunks ahead of
// one that runs past the payload have already been submitted by then.
void VoiceProcessMessage(VoiceChatHolder& holder, const uint8_t* payload, uint16_t length, uint64_t sender) {
  if (holder.engine == nullptr || payload == nullptr) return;
  ForEachVoiceChunk(rex::ByteView(payload, length), [&](rex::ByteView chunk) {
    uint32_t size = static_cast<uint32_t>(chunk.size());
    holder.engine->SubmitIncomingChatData(sender, chunk.data(), &size);
  });
}

// Talkers are unregistered while the engine still exists, remote ones before local ones. Clearing
// the pointer after the release makes a second call do nothing.
void DestroyVoiceChat(VoiceChatHolder& holder) {
  if (holder.engine == nullptr) return;
  uint64_t remotes[platform::voice::kMaxRemoteTalkers] = {};
  // Goes in as the capacity of the array and comes back as the number of talkers filled in.
  uint32_t count = platform::voice::kMaxRemoteTalkers;
  holder.engine->GetRemoteTalkers(&count, remotes);
  for (uint32_t i = 0; i < count && i < platform::voice::kMaxRemoteTalkers; ++i) {
    holder.engine->UnregisterRemoteTalker(remotes[i]);
  }
  for (uint32_t u = 0; u < kLocalUsers; ++u) {
    if (holder.localTalker[u] == 0) continue;
    holder.engine->UnregisterLocalTalker(u);
    holder.localTalker[u] = 0;
  }
  holder.engine->Release();
  holder.engine = nullptr;
}

// Does not look at matchStep, so received voice can be allowed at a step where MayTalkWithPeers
// still refuses to send.
uint32_t MayTalkWithSender(MatchSessionCore& c, uint64_t xuid) { return PermissionRule(c, xuid) ? 1 : 0; }

// Sending needs permission and a far enough matchStep: below 4 it is refused, at 4 it depends on a
// non-zero gameMode, and from 5 on it is allowed.
uint32_t MayTalkWithPeers(MatchSessionCore& c, const PeerNode* peer) {
  if (peer == nullptr || !PermissionRule(c, peer->entry.xuid)) return 0;
  if (c.matchStep < 4) return 0;
  if (c.matchStep == 4) return c.sessionSettings.gameMode != 0 ? 1 : 0;
  return 1;
}

}  // namespace title::net

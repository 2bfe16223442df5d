// The peer table: which peers of the list play (at most two, team 1 first), and the queue of
// the waiting peers renumbered after a match.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "title/net/matchmaking/matchmaking_constants.h"

namespace title::net {

namespace {

// Only the key is compared, and the sort is stable, so entries with equal keys keep the order they
// were added in.
template <class T>
void SortByKey(std::vector<std::pair<uint32_t, T>>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// Each peer gets a key: its queue number in the low 24 bits, with high bits that put team 1 first,
// then team 2, then surplus team members, then peers without a team. With two places, queue 0 on
// team 2 and queues 1 and 2 on team 1 give 0x04000000, 0x00000001 and 0x40000002, so the table
// holds queue 1, then queue 0.
void AssignPeerTable(MatchSessionCore& c) {
  // The table has two places: a larger size in the match settings cannot be honoured.
  const uint32_t n = std::min<uint32_t>(c.matchSettings[kMsSlotCount], 2);
  c.peerTable.count = n;
  // With one place this is 0, so members of both teams count as surplus and queue order decides
  // among them.
  const uint32_t half = n / 2;

  std::vector<std::pair<uint32_t, PeerNode*>> queue;
  for (PeerNode* node = c.peerList.First(); node != nullptr; node = c.peerList.Next(node)) {
    queue.emplace_back(node->entry.peerIdCopy, node);
  }
  SortByKey(queue);

  std::vector<std::pair<uint32_t, uint32_t>> candidates;
  uint32_t team1 = 0, team2 = 0;
  for (const auto& [order, node] : queue) {
    uint32_t key = order & 0x00FFFFFFu;
    if (node->entry.team == 1) {
      if (team1 < half) {
        ++team1;
      } else {
        key |= 0x40000000u;
      }
    } else if (node->entry.team == 2) {
      if (team2 < half) {
        ++team2;
        key |= 0x04000000u;
      } else {
        key |= 0x40000000u;
      }
    } else {
      key |= 0x80000000u;
    }
    candidates.emplace_back(key, node->entry.peerId);
  }
  SortByKey(candidates);

  // Places left empty rank last among the table's entries.
  std::vector<std::pair<uint32_t, uint32_t>> table;
  for (uint32_t k = 0; k < n && k < candidates.size(); ++k) {
    uint32_t rank = candidates[k].first;
    // A peer that fills a place without a team claim is ranked between the teams. Beside a lone
    // team 2 peer (0x04000000), a teamless one at queue 1 goes from 0x80000001 to 0x02000001 and
    // takes the first place.
    if ((rank & 0xF0000000u) != 0) rank = 0x02000000u | (rank & 0x00FFFFFFu);
    table.emplace_back(rank, candidates[k].second);
  }
  while (table.size() < n) table.emplace_back(0xFFFFFFFFu, kNoPeerId);
  SortByKey(table);
  c.peerTable.ids[0] = c.peerTable.ids[1] = kNoPeerId;
  for (uint32_t k = 0; k < n; ++k) c.peerTable.ids[k] = table[k].second;
  std::memset(c.slotData, 0, sizeof c.slotData);
}

// Flagged table peers keep the front, waiting peers move up, and unflagged table peers go to the
// back. Suppose queue 0 and 1 sat at the table, only 0 is flagged, and 2 and 3 waited: the keys
// are 0, 0x80000200, 0x300 and 0x400, and the new numbers are 0, 3, 1 and 2.
void RenumberPeers(MatchSessionCore& c) {
  if (c.sessionSettings.gameMode != 1 || c.peerList.empty()) return;
  std::vector<std::pair<uint32_t, PeerNode*>> keys;
  const uint32_t count = std::min<uint32_t>(c.peerTable.count, 2);
  for (PeerNode* node = c.peerList.First(); node != nullptr; node = c.peerList.Next(node)) {
    const uint32_t q = node->entry.peerIdCopy;
    int32_t at = -1;
    for (uint32_t i = 0; i < count; ++i) {
      if (c.peerTable.ids[i] == node->entry.peerId) {
        at = static_cast<int32_t>(i);
        break;
      }
    }
    uint32_t key;
    if (at >= 0) {
      if ((node->entry.tableFlags & 0x80000000u) != 0) {
        node->entry.team = at == 0 ? 1 : 2;
        key = q;
      } else {
        node->entry.team = 0;
        key = 0x80000000u | (((q + 1u) << 8) & 0x0FFFFF00u);
      }
    } else {
      // Adding one before the shift makes a waiting key at least 0x100 for small queue numbers, so
      // it sorts behind a flagged table peer's plain number.
      key = ((q + 1u) << 8) & 0xFFFFFF00u;
    }
    keys.emplace_back(key, node);
  }
  SortByKey(keys);
  uint32_t rank = 0;
  // Only the queue number is rewritten. peerId stays, so the ids in the table still match, and
  // AssignPeerTable reads the new order next time.
  for (auto& [key, node] : keys) node->entry.peerIdCopy = rank++;
}

}  // namespace title::net

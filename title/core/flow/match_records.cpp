// The flow's copy of the online match's player list and of the local stats, kept up to date
// from the event channels 6 (a new player list), 7 (store the local stats) and 15 (the result).
#include <algorithm>
#include <cstring>

#include "rex/base/byte_order.h"
#include "rex/memory/guest_arena.h"
#include "title/board/board.h"
#include "title/core/flow/flow.h"
#include "title/core/flow/flow_log.h"
#include "title/live/live.h"
#include "title/net/net.h"

namespace title::core {
namespace {

// The work-RAM byte that holds the winner's slot.
constexpr uint32_t kWinnerSlotOffset = 0x65;
constexpr uint32_t kWinnerPoints = 4;
constexpr uint32_t kLoserPoints = 1;

bool StatsTracked() { return GetGameFlow().match_request[kMatchRequestStatsTrackedByte] != 0; }

rex::MutableByteView PlayerList() {
  auto& list = GetGameFlow().player_list;
  return {list.data(), list.size()};
}

// The record of a slot 0..7 in the flow's list.
rex::MutableByteView Record(uint32_t slot) {
  return PlayerList().Sub(kMatchListRecordsOffset + slot * kMatchPlayerRecordSize, kMatchPlayerRecordSize);
}

// The own slot, when it names a record of the list.
bool OwnSlotInList(uint32_t* slot) {
  const rex::MutableByteView list = PlayerList();
  *slot = list.U8(kMatchListOwnSlotOffset);
  return *slot < list.U8(kMatchListCountOffset);
}

}  // namespace

void OnPlayerListEvent(uint32_t /*context*/, uint32_t list_address) {
  if (list_address == 0) return;
  rex::memory::GuestArena* arena = rex::memory::CurrentArena();
  const rex::ByteView head = arena ? rex::ByteView(arena->View(list_address, kMatchListRecordsOffset)) : rex::ByteView();
  if (head.empty()) {
    rex::log::Warning(kFlowLog, "player list at {:#x} is not in guest memory; ignored", list_address);
    return;
  }
  // The count comes from a network message: never more records than the list holds.
  uint32_t count = head.U8(kMatchListCountOffset);
  if (count > kMatchPlayerSlots) {
    rex::log::Warning(kFlowLog, "player list of {} players; only the first {} are kept", count, kMatchPlayerSlots);
    count = kMatchPlayerSlots;
  }
  const uint32_t records_size = count * kMatchPlayerRecordSize;
  rex::ByteView records;
  if (count > 0) {
    if (list_address > UINT32_MAX - kMatchListRecordsOffset - records_size ||
        (records = arena->View(list_address + kMatchListRecordsOffset, records_size)).empty()) {
      rex::log::Warning(kFlowLog, "player list at {:#x} runs out of guest memory; ignored", list_address);
      return;
    }
  }
  const rex::MutableByteView list = PlayerList();
  list.Write(kMatchListRecordsOffset, records.data(), records_size);
  list.SetU8(kMatchListCountOffset, static_cast<uint8_t>(count));
  list.SetU8(kMatchListOwnSlotOffset, head.U8(kMatchListOwnSlotOffset));
}

void OnMatchStatsEvent(uint32_t /*context*/, uint32_t /*parameter*/) {
  uint32_t own = 0;
  if (!StatsTracked() || !OwnSlotInList(&own)) return;
  const rex::MutableByteView stats = Record(own).Sub(kMatchRecordStatsOffset, kPlayerStatsSize);
  live::StartProfileBlockWrite(stats.data(), kPlayerStatsSize, kPlayerStatsBlockId);
  std::memcpy(GetGameFlow().local_player_block.data(), stats.data(), kPlayerStatsSize);
}

void OnMatchResultEvent(uint32_t /*context*/, uint32_t work_ram) {
  if (work_ram == 0) return;
  const uint32_t winner = board::ReadEmulatedByte(work_ram + kWinnerSlotOffset);
  const bool tracked = StatsTracked();
  // Slots 0 and 1 are the two players; the others only watch.
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const rex::MutableByteView record = Record(slot);
    const rex::MutableByteView stats = record.Sub(kMatchRecordStatsOffset, kPlayerStatsSize);
    const bool won = slot == winner;
    uint32_t points = 0;
    if (tracked) {
      stats.SetBe32(kStatsMatchesOffset, stats.Be32(kStatsMatchesOffset) + 1);
      if (won) stats.SetBe32(kStatsWinsOffset, stats.Be32(kStatsWinsOffset) + 1);
      points = won ? kWinnerPoints : kLoserPoints;
      stats.SetBe32(kStatsPointsOffset, stats.Be32(kStatsPointsOffset) + points);
    }
    const uint32_t result = (points << kMatchResultPointsShift) | (won ? kMatchResultWinnerBit : 0u);
    record.SetBe32(kMatchRecordResultOffset, result);
    net::StorePeerMatchResult(static_cast<int32_t>(slot), stats.data(), result, won ? 1 : 0);
  }
}

bool IsStatsTrackedOnlineMatch() { return board::GetPlayMode() == board::kPlayModeOnline && StatsTracked(); }

}  // namespace title::core

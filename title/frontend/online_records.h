// The online records' layout: the records the game flow keeps and shares with the match
// session and the profile, which the online screens read and fill (bytes; every multi-byte
// value big-endian):
//
//   PlayerStatsBlock (24 bytes, profile block 0x0133048F)
//     +0  s32 points      +4  u32 matches     +8  u32 wins
//     +12 u32 match starts                    +16, +20 not used by the flow
//
//   local player block (128 bytes): a PlayerStatsBlock (the local stats), then 104 zero bytes
//
//   MatchPlayerList (1288 bytes)
//     +0 u8 player count (at most 8)   +1 u8 own slot   +2..+7 spare
//     +8 eight MatchPlayerRecords of 160 bytes:
//        +0 u64 player id   +8 name (16 bytes, zero-terminated)   +24 PlayerStatsBlock
//        +156 u32 result word (bit 31 winner, bits 28..30 points of the last match)
//        the other bytes belong to the match session
//
//   MatchRequest (34 bytes, all u8), made from the online play menu's choice and its match
//   settings panel:
//     +0 mode (1: the hub's online match type 1)   +1 player slots (2)
//     +2 create copy of setting 0   +3 create setting 6
//     +4..+11 values (settings 0..5; +10, +11 zero)   +12..+19 lower bounds   +20..+27 upper bounds
//     +28 create   +29 search   +30 statistics (stats-tracked play)   +31 invite join   +32 quick
//     +33 local-network search
//
// The names sit in an inline namespace, so that the game flow's header can make them its own
// (title/core/flow/flow.h).
#pragma once

#include <array>
#include <cstdint>

namespace title::frontend {
inline namespace online_records {

inline constexpr uint32_t kPlayerStatsSize = 24;
inline constexpr uint32_t kPlayerStatsBlockId = 0x0133048F;
inline constexpr uint32_t kStatsPointsOffset = 0;
inline constexpr uint32_t kStatsMatchesOffset = 4;
inline constexpr uint32_t kStatsWinsOffset = 8;
inline constexpr uint32_t kStatsMatchStartsOffset = 12;

inline constexpr uint32_t kLocalPlayerBlockSize = 128;
using LocalPlayerBlockBytes = std::array<uint8_t, kLocalPlayerBlockSize>;

inline constexpr uint32_t kMatchPlayerSlots = 8;
inline constexpr uint32_t kMatchPlayerRecordSize = 160;
inline constexpr uint32_t kMatchListCountOffset = 0;
inline constexpr uint32_t kMatchListOwnSlotOffset = 1;
inline constexpr uint32_t kMatchListRecordsOffset = 8;
inline constexpr uint32_t kMatchPlayerListSize = kMatchListRecordsOffset + kMatchPlayerSlots * kMatchPlayerRecordSize;
inline constexpr uint32_t kMatchRecordIdOffset = 0;
inline constexpr uint32_t kMatchRecordNameOffset = 8;
inline constexpr uint32_t kMatchRecordNameSize = 16;
inline constexpr uint32_t kMatchRecordStatsOffset = 24;
inline constexpr uint32_t kMatchRecordResultOffset = 156;
inline constexpr uint32_t kMatchResultWinnerBit = 0x80000000u;
inline constexpr uint32_t kMatchResultPointsShift = 28;
using MatchPlayerListBytes = std::array<uint8_t, kMatchPlayerListSize>;

inline constexpr uint32_t kMatchRequestSize = 34;
using MatchRequest = std::array<uint8_t, kMatchRequestSize>;
inline constexpr uint32_t kMatchRequestModeByte = 0;
inline constexpr uint32_t kMatchRequestSlotsByte = 1;
inline constexpr uint32_t kMatchRequestCreateSetting0Byte = 2;
inline constexpr uint32_t kMatchRequestCreateSetting6Byte = 3;
inline constexpr uint32_t kMatchRequestValuesOffset = 4;
inline constexpr uint32_t kMatchRequestLowerOffset = 12;
inline constexpr uint32_t kMatchRequestUpperOffset = 20;
inline constexpr uint32_t kMatchRequestCreateByte = 28;
inline constexpr uint32_t kMatchRequestSearchByte = 29;
inline constexpr uint32_t kMatchRequestStatsTrackedByte = 30;
inline constexpr uint32_t kMatchRequestInviteByte = 31;
inline constexpr uint32_t kMatchRequestQuickByte = 32;
inline constexpr uint32_t kMatchRequestLanByte = 33;

}  // namespace online_records
}  // namespace title::frontend

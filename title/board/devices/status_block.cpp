// The board's status block, reset once per prepared run, and the installation of the device
// windows in the page table.
#include "rex/base/log.h"
#include "title/board/bus/memory_bus.h"
#include "title/board/devices/devices.h"

namespace title::board {
namespace {

constexpr rex::log::LogCategory kBoardDevicesLog{"board.devices", "The arcade board's device windows"};

constinit BoardStatusBlock g_status{};
std::span<const uint8_t> g_config_record;

}  // namespace

BoardStatusBlock& BoardStatus() { return g_status; }

void SetBoardConfigRecord(std::span<const uint8_t> record) { g_config_record = record; }

void ResetStatusBlock() {
  g_status.area.fill(0);
  g_status.statusReturnIp = 0;
  g_status.statusMode = 2;
  // The reader takes no record that ends before its word.
  const bool has_word = g_config_record.size() >= kBoardConfigWordOffset + 4;
  g_status.configWord = has_word ? rex::LoadBe32(g_config_record.data() + kBoardConfigWordOffset) : 0;
  g_status.configRecord = g_config_record.empty() ? nullptr : g_config_record.data();
  g_status.reservedWord = 0;
  g_status.flagA = 0;
  g_status.flagB = 1;
  g_status.lastWord = 0;
}

void InstallDeviceWindows() {
  const BusPage banked{&ReadBankedRam8, &WriteBankedRam8, &ReadBankedRam16, &WriteBankedRam16,
                       &ReadBankedRam32, &WriteBankedRam32, &ReadBankedRam64, &WriteBankedRam64,
                       &ReadBankedRam96, &WriteBankedRam96, &ReadBankedRam128, &WriteBankedRam128};
  const BusPage io{&ReadIoWindow8, &WriteIoWindow8, &ReadIoWindow16, &WriteIoWindow16,
                   &ReadIoWindow32, &WriteIoWindow32, &ReadIoWindow64, &WriteIoWindow64,
                   &ReadIoWindow96, &WriteIoWindow96, &ReadIoWindow128, &WriteIoWindow128};
  const BusPage high{&ReadGeometryStatus8, &IgnoreBusWrite8, &ReadHighWindow16, &WriteHighWindow16,
                     &ReadGeometryStatus32, &WriteHighWindow32, &ReadGeometryStatus64, &WriteHighWindow64,
                     &ReadGeometryStatus96, &WriteHighWindow96, &ReadGeometryStatus128, &WriteHighWindow128};
  // Page 27 repeats the banked RAM window (its address bit 20 is ignored).
  SetBusPage(26, banked);
  SetBusPage(27, banked);
  SetBusPage(28, io);
  SetBusPage(29, io);
  SetBusPage(49, high);
  rex::log::Debug(kBoardDevicesLog, "device windows installed on pages 26-29 and 49");
}

}  // namespace title::board

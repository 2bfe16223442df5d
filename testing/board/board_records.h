// The board's records back to their state at program start, for fixtures that run one board
// after another in a process. Each reaches the records through the accessors the board uses.
#pragma once

#include "title/board/board.h"
#include "title/board/bus/board_memory.h"
#include "title/board/cpu/cpu_core.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"

namespace test::board {

// Every byte of the link record to 0 and its references empty.
inline void ClearCoproLink() { title::board::CoproLink() = title::board::CoproLinkState{}; }

// The program image, the work RAM and the latch to 0. The run loop forgets what it decoded from
// the image's old bytes, as for any write into the image from the host.
inline void ClearBoardMemory() {
  const rex::MutableByteView image = title::board::GetProgramImageBase();
  image.Fill(0, 0, image.size());
  title::board::ForgetDecodedInstructions(image.data(), image.size());
  const rex::MutableByteView work_ram = title::board::GetWorkRamBase();
  work_ram.Fill(0, 0, work_ram.size());
  title::board::LatchWord() = 0;
}

// Every byte of the devices' storage to 0: the I/O controller, the banked RAM, the geometry RAM
// and the status block.
inline void ClearDevices() {
  title::board::BoardIoController() = title::board::IoControllerState{};
  title::board::BoardBankedRam() = title::board::BankedRam{};
  title::board::GetGeometryRam().Fill(0, 0, title::board::kGeometryRamSize);
  title::board::BoardStatus() = title::board::BoardStatusBlock{};
}

}  // namespace test::board

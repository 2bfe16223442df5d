// Fixture of the coprocessor-link tests: the device-window fixture with pages 8 and 9
// installed, the board's real coprocessor set up and reset through the link, and two test
// commands that make the link's result bookkeeping easy to see.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "testing/board/board_records.h"
#include "testing/board/device_fixture.h"
#include "testing/copro/copro_numbers.h"
#include "title/board/copro/copro.h"
#include "title/board/devices/devices.h"
#include "title/board/link/link.h"
#include "testing/journal/call_journal.h"

namespace test::board {

// Command 0x01 pops n and pushes the n words 0xA0000000 + k; command 0x02 pops a word and
// pushes it back; command 0x03 pops a word and pushes nothing.
inline constexpr uint32_t kPushResultsCommand = 0x01;
inline constexpr uint32_t kEchoCommand = 0x02;
inline constexpr uint32_t kSwallowCommand = 0x03;
inline constexpr uint32_t kResultBase = 0xA0000000u;

inline void PushResults(title::board::CoproState& c) {
  const uint32_t n = title::board::PopCoproInt(c);
  for (uint32_t k = 0; k < n && k < 256; ++k) title::board::PushCoproInt(c, kResultBase + k);
}
inline void Echo(title::board::CoproState& c) { title::board::PushCoproInt(c, title::board::PopCoproInt(c)); }
inline void Swallow(title::board::CoproState& c) { (void)title::board::PopCoproInt(c); }

inline const title::board::CoproCommandTable& TestCommandTable() {
  static const title::board::CoproCommandTable table = [] {
    title::board::CoproCommandTable t{};
    t[kPushResultsCommand] = {&PushResults, 1};
    t[kEchoCommand] = {&Echo, 1};
    t[kSwallowCommand] = {&Swallow, 1};
    return t;
  }();
  return table;
}

class CoproLinkTest : public DeviceWindowsTest {
 protected:
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    test::journal::ResetJournal();
    title::board::SetUpCoprocessor();
    UseStandardCommands();  // the numbering the tests' programs use
    title::board::InstallCoproLinkWindows();
    test::board::ClearCoproLink();
    title::board::ResetGeometryRam();
    title::board::ResetCoproLink();
  }
  void TearDown() override {
    UseStandardCommands();
    test::board::ClearCoproLink();
    test::journal::ResetJournal();
    DeviceWindowsTest::TearDown();
  }

  static void UseTestCommands() { title::board::Coprocessor().commandTable = &TestCommandTable(); }
  static void UseStandardCommands() {
    title::board::Coprocessor().commandTable = &test::copro::StandardCoproCommandTable();
  }
  static title::board::CoproLinkState& Link() { return title::board::CoproLink(); }
  // The list memory word at a byte offset, and the list registers.
  static uint32_t ListWord(uint32_t offset) { return title::board::GetListMemory().Be32(offset); }
  static uint32_t ListAppendOffset() { return title::board::GeometryWord(title::board::kListAppendOffsetOffset); }
  // A command with its parameters through the command and data ports, one 32-bit store each.
  static void Command(uint32_t number, std::initializer_list<uint32_t> parameters) {
    W32(0x880000 + (number << 4), 0);
    for (uint32_t p : parameters) W32(0x884000, p);
  }
};

}  // namespace test::board

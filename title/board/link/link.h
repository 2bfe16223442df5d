// The coprocessor link of the board: the port windows of pages 8 and 9 (emulated 0x800000-
// 0x9FFFFF) through which the main CPU appends display-list words, feeds the geometry
// coprocessor and reads its results back, the frame's hand-over of the geometry RAM to the
// display-list processing, and the board operations of the title's operation table. What
// other areas call is in title/board/board.h; this header is for the board's own libraries.
//
// The window map (n = the access width in bytes; "nothing": a read leaves its destination
// untouched, a write changes nothing):
//   0x800000-0x87FFFF  list ports, n >= 4, one 32-bit access per word at address + 4i:
//                      0x801008 listBase (write: listBase = listAppendOffset = v AND 0x7FFFC),
//                      0x802008 listAppendOffset (write ignored), 0x803008 listSize (write:
//                      v AND 0x7FFFC), 0x840000-0x840108 a word of the side window; writes
//                      elsewhere below 0x804000 append a packed word, above it the word itself
//                      unless bit 31 of listGate is set; reads elsewhere give nothing
//   0x880000-0x883FFF  command port: a 32-bit write sends (address >> 4) AND 0xFF
//   0x884000-0x887FFF  data and result port, n >= 2: writes send each source word (n = 2:
//                      the whole source register), reads take the next result words
//   0x8C0000-0x8C010B  auxWindow, n = 2 (up to 0x8C010A) and n = 4 (up to 0x8C0108)
//   0x900000-0x97FFFF  the geometry RAM image from its first byte (list memory, change
//                      counters, list registers, colour and parameter blocks, texture RAM)
//   0x980000-0x980023  port words: 0 fifoControl, 4 resultsEmpty, 8 listGate, 0xC listExtra,
//                      0x10 listResult0, 0x14 listResult1, 0x20 port980020, any other offset
//                      (unaligned ones too) portSpareWord from its first byte
// Writes to the command and data ports are dropped while bit 31 of fifoControl is set (a wide
// write tests it once). Every other address of the two pages does nothing.
//
// Port words, the aux window and the result words hold plain numbers, most significant byte
// first: a 32-bit access moves a whole word, narrower accesses address its bytes from the most
// significant one. A wide access at a port word continues into the storage that follows it in
// the link record (after fifoControl: resultsEmpty, port980020, auxWindow; after portSpareWord:
// three words no window uses and resultStaging; after listResult1: the side window) and ends
// with that storage: bytes past it read 0 and are not written. A result read never reads past
// the 256th result word (words beyond it read 0).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "rex/base/byte_order.h"
#include "title/board/board_values.h"

namespace title::board {

inline constexpr uint32_t kLinkResultWords = 256;
inline constexpr uint32_t kAuxWindowSize = 268;

// The emulated address at which the main CPU sees the geometry RAM (the list memory first).
inline constexpr uint32_t kGeometryRamViewAddress = 0x900000;
inline constexpr uint32_t kGeometryRamViewSize = 0x80000;

// Byte offsets inside CoproLinkState::statusWords.
inline constexpr uint32_t kFifoControlOffset = 0;
inline constexpr uint32_t kResultsEmptyOffset = 4;
inline constexpr uint32_t kPort980020Offset = 8;
inline constexpr uint32_t kAuxWindowOffset = 12;
inline constexpr uint32_t kStatusWordsSize = kAuxWindowOffset + kAuxWindowSize;
// Byte offsets inside CoproLinkState::spareWords.
inline constexpr uint32_t kPortSpareWordOffset = 0;
inline constexpr uint32_t kResultStagingOffset = 16;
inline constexpr uint32_t kSpareWordsSize = 20;

// The link record, in field order. The three references are set by ResetCoproLink; until then
// they are empty and the port words they reach read 0.
struct CoproLinkState {
  rex::MutableByteView statusWordsRef;  // statusWords from fifoControl on (ports 0 and 4)
  rex::MutableByteView listMemoryRef;   // the geometry RAM from its list memory on
  // fifoControl, resultsEmpty, port980020 (u32 each), then auxWindow (268 bytes).
  std::array<uint8_t, kStatusWordsSize> statusWords;
  std::array<uint8_t, 4 * kLinkResultWords> results;  // written by the coprocessor's flush
  uint32_t resultCount;                               // valid words in results
  uint32_t resultReadIndex;                           // next word to serve
  rex::MutableByteView listPortsRef;  // listPorts of the geometry RAM, then its side window
  // portSpareWord, three words no window uses, resultStaging (u32 each).
  std::array<uint8_t, kSpareWordsSize> spareWords;

  uint32_t FifoControl() const { return rex::LoadBe32(statusWords.data() + kFifoControlOffset); }
  uint32_t ResultsEmpty() const { return rex::LoadBe32(statusWords.data() + kResultsEmptyOffset); }
  uint32_t ResultStaging() const { return rex::LoadBe32(spareWords.data() + kResultStagingOffset); }
  uint32_t Result(uint32_t i) const { return i < kLinkResultWords ? rex::LoadBe32(results.data() + 4 * i) : 0; }
};

CoproLinkState& CoproLink();

// The port word of a 0x980000-window address (offset below 0x24, else portSpareWord): the
// storage from that word to the end of its group.
rex::MutableByteView GetCoproPortAddress(uint32_t address);

// The link's reset: the coprocessor reset with the list memory and `results` as its link
// areas, resultCount and resultReadIndex 0, fifoControl 0, resultsEmpty 1, the three
// references set. The aux window, port980020, portSpareWord and the results keep their bytes.
void ResetCoproLink();

// One 32-bit access of the list ports 0x800000-0x87FFFF.
void ReadPortWindowWord(uint32_t address, uint32_t* dst);
void WritePortWindowWord(uint32_t address, uint32_t value);

// The handlers of pages 8 and 9, one per access width.
void ReadCoproPort8(uint8_t* dst, uint32_t a);
void ReadCoproPort16(uint16_t* dst, uint32_t a);
void ReadCoproPort32(uint32_t* dst, uint32_t a);
void ReadCoproPort64(uint32_t* dst, uint32_t a);
void ReadCoproPort96(uint32_t* dst, uint32_t a);
void ReadCoproPort128(uint32_t* dst, uint32_t a);
void WriteCoproPort8(uint32_t a, const uint8_t* src);
// `src` is the whole source register; the halfword is its low 16 bits.
void WriteCoproPort16(uint32_t a, const uint32_t* src);
void WriteCoproPort32(uint32_t a, const uint32_t* src);
void WriteCoproPort64(uint32_t a, const uint32_t* src);
void WriteCoproPort96(uint32_t a, const uint32_t* src);
void WriteCoproPort128(uint32_t a, const uint32_t* src);

// Installs the handlers on pages 8 and 9 (after ResetMemoryPageTable).
void InstallCoproLinkWindows();

// --- the frame's hand-over --------------------------------------------------------------------

// Once per drawn frame: the texture RAM offered when texels changed, the descriptor filled
// from the list registers (size = listSize, list = the list memory's first word as the CPU
// sees it, extra = listExtra), the display-list processing run over the descriptor and the
// colour and parameter blocks with the two change flags, the flags cleared, and the
// descriptor's fourth and fifth words copied back into listResult0 and listResult1.
void HandDisplayListToWorker();

// --- board operations ---------------------------------------------------------------------------

uint32_t BoardOpNone();
uint32_t BoardOpToggleFlag();    // statusToggle ^= 1
uint32_t BoardOpPokeA1();        // 16-bit 1 at work RAM 0x510DAC
uint32_t BoardOpPokeA150();      // 16-bit 150 at 0x510DAC
uint32_t BoardOpPokeB1();        // 16-bit 1 at 0x512DAC (SetWord512DacToOne)
uint32_t BoardOpPokeB150();      // 16-bit 150 at 0x512DAC
uint32_t BoardOpClearMode();     // statusMode = 0; 1
uint32_t BoardOpSetMode2();      // statusMode = 2; 2
uint32_t BoardOpSaveReturnIp();  // statusReturnIp = r2, statusMode = 2; 2
uint32_t BoardOpRestart();       // statusMode = 0, then RestartMachine; 0
uint32_t BoardOpLookUpIp();
uint32_t BoardOpTestInput();
// Walks the saved frames of the outstanding calls (at most kMaxCallChainFrames, stopping at
// the first frame outside the memory windows) and looks each return address up in the
// code-range table; keeps nothing.
uint32_t BoardOpWalkFrames();
inline uint32_t SetWord512DacToOne() { return BoardOpPokeB1(); }

// Runs entry `index` of the board's operation table; an index past the table runs nothing and
// gives 0.
uint32_t RunBoardOperation(uint32_t index);

}  // namespace title::board

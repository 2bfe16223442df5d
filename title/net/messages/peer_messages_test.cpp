/*
 * Checks reading, measuring and writing of peer messages against wire bytes put together by hand.
 * Small builders make a message object and, separately, the bytes it should become, and the golden
 * list pairs the two for the round-trip and truncation tests. The other tests build their own
 * wires to probe limits, unknown kinds, and what a message holds after a failed read. The tests
 * share a fixture that counts the blocks in use on one heap before and after, so a factory-made
 * message that is not freed fails its test.
 */
#include "title/net/messages/peer_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "testing/net_title/wire_builder.h"
#include "testing/memory/memory_fixture.h"

namespace title::net {
namespace {

using test::net_title::HexDump;
using test::net_title::Wire;

// Gives 36 bytes counting up from the seed and wrapping at 256, the object-side match of
// Ramp(seed, 36) in the expected wires. Different seeds make an address taken from the wrong place
// show up.
XnAddr Address(uint8_t seed) {
  XnAddr a;
  for (uint32_t i = 0; i < 36; ++i) a.bytes[i] = static_cast<uint8_t>(seed + i);
  return a;
}

// A member record whose fields all differ, with a name of `name_chars` letters.
PeerRecord Record(uint8_t seed, uint32_t name_chars) {
  // The name gets no terminator here, so the record relies on the rest of the array being zero
  // already. Keep name_chars at 15 or less: the array has 16 bytes and the last must stay free.
  PeerRecord r;
  r.address = Address(seed);
  r.versionMagic = kVersionMagic;
  r.rttMin = static_cast<uint16_t>(0x0100 + seed);
  r.rttMedian = static_cast<uint16_t>(0x0200 + seed);
  r.logonState = 3;
  r.playerCount = 1;
  // The two ids use different high digits, as the two probe values do, so writing one field in the
  // other's place changes the bytes.
  r.peerId = 0x10000000u + seed;
  r.userIndex = 2;
  r.xuid = 0x0009000000000000ull + seed;
  for (uint32_t i = 0; i < name_chars; ++i) r.name[i] = static_cast<uint8_t>('A' + i);
  r.privateSlot = 1;
  r.peerIdCopy = 0x20000000u + seed;
  r.countersStamp = 0x0102030405060708ull + seed;
  for (uint32_t i = 0; i < 24; ++i) r.counters[i] = static_cast<uint8_t>(0xC0 + i);
  // Entries 1 and 2 are left alone and are expected on the wire as zeros, in the run 2, 0, 0, 9.
  r.teamAndOptions[0] = 2;
  r.teamAndOptions[3] = 9;
  return r;
}

// The same record, written by hand from the record table.
void RecordBytes(Wire& w, uint8_t seed, uint32_t name_chars) {
  // The version value is spelled out instead of using kVersionMagic, so a changed constant fails
  // the golden test rather than changing both sides together.
  w.Ramp(seed, 36).Be32(0x0133054E).Be16(static_cast<uint16_t>(0x0100 + seed)).Be16(static_cast<uint16_t>(0x0200 + seed));
  w.U8(3).U8(1).Be32(0x10000000u + seed).U8(2).Be64(0x0009000000000000ull + seed);
  // The length counts the terminator: an empty name gives 1 and a single zero byte, 15 letters
  // give 16. The rest of a record takes 104 bytes, so a whole record is 104 + L.
  w.Be32(name_chars + 1);
  for (uint32_t i = 0; i < name_chars; ++i) w.U8(static_cast<uint8_t>('A' + i));
  w.U8(0);
  w.U8(1).Be32(0x20000000u + seed).Be64(0x0102030405060708ull + seed).Ramp(0xC0, 24).Bytes({2, 0, 0, 9});
}

// One expected encoding. The message is made afresh by each call of the function, while the wire
// is built without the serializer, so the two sides cannot share a mistake.
struct Golden {
  std::string what;
  std::function<std::unique_ptr<PeerMessage>()> make;
  Wire wire;
};

// Needs at least one entry for each message kind, since the round-trip test fails for a kind that
// has none. Lambdas that depend on a loop variable capture it by value, because they run after the
// loop has ended.
std::vector<Golden> Goldens() {
  std::vector<Golden> g;
  {
    Wire w;
    // The header is 6 bytes: kind, relay mark, then the send options as four bytes, most
    // significant first. Where a wire below has a mark of 0xFF, the lambda does not set it, so the
    // message has to supply it by itself.
    w.Header(0, 0, 0x11).U8(1);
    RecordBytes(w, 0x40, 0);
    w.Ramp(0x70, 28);
    g.push_back({"roster, empty name (L = 1)", [] {
                   auto m = std::make_unique<RosterMessage>();
                   m->sendOptions = 0x11;
                   m->count = 1;
                   m->records[0] = Record(0x40, 0);
                   for (int i = 0; i < 28; ++i) m->settings[i] = static_cast<uint8_t>(0x70 + i);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(0, 0).U8(1);
    RecordBytes(w, 0x50, 15);
    w.Fill(0, 28);
    g.push_back({"roster, 15-character name (L = 16)", [] {
                   auto m = std::make_unique<RosterMessage>();
                   m->count = 1;
                   m->records[0] = Record(0x50, 15);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(0, 0).U8(8);
    // Names of 0 to 7 letters give records of 105 to 112 bytes, so where a record starts depends
    // on the lengths before it: record 0 at offset 7, record 1 at 112, record 2 at 218.
    for (uint8_t i = 0; i < 8; ++i) RecordBytes(w, static_cast<uint8_t>(0x10 * i), i);
    w.Fill(0xEE, 28);
    g.push_back({"roster of 8 records", [] {
                   auto m = std::make_unique<RosterMessage>();
                   m->count = 8;
                   for (uint8_t i = 0; i < 8; ++i) m->records[i] = Record(static_cast<uint8_t>(0x10 * i), i);
                   std::memset(m->settings, 0xEE, 28);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(0, 0).U8(0).Fill(0, 28);
    g.push_back({"roster without records", [] { return std::make_unique<RosterMessage>(); }, w});
  }
  {
    Wire w;
    w.Header(1, 0).U8(2).Be16(0);
    g.push_back({"input block of length 0", [] {
                   auto m = std::make_unique<InputBlockMessage>();
                   m->peerIndex = 2;
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    // 448 is the longest input block that is accepted. The ramp wraps, so byte 256 is 0 again,
    // just as the cast in the lambda makes it.
    w.Header(1, 0).U8(1).Be16(448).Ramp(0, 448);
    g.push_back({"input block of 448 bytes", [] {
                   auto m = std::make_unique<InputBlockMessage>();
                   m->peerIndex = 1;
                   m->length = 448;
                   for (int i = 0; i < 448; ++i) m->data[i] = static_cast<uint8_t>(i);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(2, 0xFF, 1).U8(1).Be16(68).Ramp(0x30, 68);
    g.push_back({"state block of 68 bytes", [] {
                   auto m = std::make_unique<StateBlockMessage>();
                   m->sendOptions = 1;
                   m->peerIndex = 1;
                   m->length = 68;
                   for (int i = 0; i < 68; ++i) m->data[i] = static_cast<uint8_t>(0x30 + i);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(3, 0, 0x11).U8(2).Be32(7).Be32(0xFFFFFFFF);
    g.push_back({"peer table of 2", [] {
                   auto m = std::make_unique<PeerTableMessage>();
                   m->sendOptions = 0x11;
                   m->count = 2;
                   m->ids[0] = 7;
                   m->ids[1] = 0xFFFFFFFF;
                   return m;
                 },
                 w});
  }
  // These four kinds have the same 42-byte layout, the header and an address, and differ in the
  // kind byte and in the mark, which is 0xFF for kind 9 alone.
  for (uint8_t kind : {4, 9, 11, 13}) {
    Wire w;
    w.Header(kind, kind == 9 ? 0xFF : 0).Ramp(kind, 36);
    g.push_back({"address message of kind " + std::to_string(kind), [kind]() -> std::unique_ptr<PeerMessage> {
                   // A kind added to the loop's list needs its own branch here; without one the
                   // pointer stays null and the address assignment below dereferences it.
                   std::unique_ptr<AddressMessage> m;
                   if (kind == 4) m = std::make_unique<PeerTableAckMessage>();
                   if (kind == 9) m = std::make_unique<ReadyMessage>();
                   if (kind == 11) m = std::make_unique<ControlMessage>();
                   if (kind == 13) m = std::make_unique<FrameDataAckMessage>();
                   m->address = Address(kind);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    // The time starts at 6 + 36 + 1 = 43, an odd offset, so the fields follow each other on the
    // wire with no padding for alignment.
    w.Header(5, 0).Ramp(0x80, 36).U8(1).Be64(0x1122334455667788ull).Ramp(0x20, 24).Be32(0x04000001);
    g.push_back({"player status (time at 43)", [] {
                   auto m = std::make_unique<PlayerStatusMessage>();
                   m->address = Address(0x80);
                   m->relayRequest = 1;
                   m->time = 0x1122334455667788ull;
                   for (int i = 0; i < 24; ++i) m->statusBytes[i] = static_cast<uint8_t>(0x20 + i);
                   m->statusWord = 0x04000001;
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(6, 0xFF).Ramp(0x90, 36).U8(2).Ramp(0x05, 100);
    g.push_back({"player information", [] {
                   auto m = std::make_unique<PlayerInfoMessage>();
                   m->address = Address(0x90);
                   m->playerSlot = 2;
                   for (int i = 0; i < 100; ++i) m->info[i] = static_cast<uint8_t>(5 + i);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(7, 0, 0x11);
    g.push_back({"reset (header only)", [] {
                   auto m = std::make_unique<ResetMessage>();
                   m->sendOptions = 0x11;
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(8, 0xFF).Be64(0xCAFEF00DDEADBEEFull);
    g.push_back({"session nonce (at 6)", [] {
                   auto m = std::make_unique<SessionNonceMessage>();
                   m->nonce = 0xCAFEF00DDEADBEEFull;
                   return m;
                 },
                 w});
  }
  for (uint8_t count : {1, 2}) {
    Wire w;
    w.Header(10, 0xFF, 0x11).Ramp(0xA0, 16).U8(count);
    // An entry is 4 + 128 = 132 bytes. The summaries start at 0 and 7, so reading or writing the
    // same entry twice would be noticed.
    for (uint8_t i = 0; i < count; ++i) w.Be32(0x300u + i).Ramp(static_cast<uint8_t>(i * 7), 128);
    g.push_back({"match start with " + std::to_string(count) + " entries", [count] {
                   auto m = std::make_unique<MatchStartMessage>();
                   m->sendOptions = 0x11;
                   for (int i = 0; i < 16; ++i) m->config[i] = static_cast<uint8_t>(0xA0 + i);
                   m->count = count;
                   // The second condition keeps the index inside the entries array whatever count
                   // is captured.
                   for (uint8_t e = 0; e < count && e < kMaxMatchStartEntries; ++e) {
                     m->entries[e].peerId = 0x300u + e;
                     for (int i = 0; i < 128; ++i) m->entries[e].summary[i] = static_cast<uint8_t>(e * 7 + i);
                   }
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(12, 0xFF, 0x11).Be32(0x00ABCDEF).Ramp(0x33, 36);
    g.push_back({"frame data", [] {
                   auto m = std::make_unique<FrameDataMessage>();
                   m->sendOptions = 0x11;
                   m->value = 0x00ABCDEF;
                   m->address = Address(0x33);
                   return m;
                 },
                 w});
  }
  {
    Wire w;
    w.Header(14, 0xFF).Be64(0x0009000012345678ull).Be16(10).Ramp(0x61, 10);
    g.push_back({"voice of 10 bytes (user id at 6)", [] {
                   auto m = std::make_unique<VoiceDataMessage>();
                   m->userId = 0x0009000012345678ull;
                   m->length = 10;
                   for (int i = 0; i < 10; ++i) m->data[i] = static_cast<uint8_t>(0x61 + i);
                   return m;
                 },
                 w});
  }
  return g;
}

// Serializes into a buffer of exactly `capacity` bytes. The buffer is returned after a failure
// too, so its contents mean something only when the error is 0.
std::vector<uint8_t> Write(PeerMessage& m, uint32_t capacity, int32_t* error) {
  std::vector<uint8_t> out(capacity);
  MessageStream s = MakeWriteStream(out.data(), capacity);
  *error = SerializeMessage(s, m);
  return out;
}

// Fails a test that leaves a different number of blocks in use on heap 6 than it found there.
// Messages held in a test's local variables are gone by then, because the test body ends before
// TearDown runs.
class PeerMessagesTest : public memory::MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    memory::InitMemoryManager();
    // Counted after the memory manager is set up, so blocks that the set-up itself may take are
    // part of the baseline.
    blocks_before_ = BlocksInUse();
  }
  void TearDown() override {
    // Has to come before the base class's TearDown, so that both counts are made while the memory
    // set up for this test is still in place.
    EXPECT_EQ(BlocksInUse(), blocks_before_) << "a factory-made message was not freed";
    MemoryTest::TearDown();
  }
  // Walks the whole heap and checks its structure as well, so a damaged heap is reported even when
  // the block count agrees. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  static uint32_t BlocksInUse() {
    memory::HeapWalk walk;
    EXPECT_EQ(memory::GetHeap(6)->CheckInvariants(&walk), "");
    return walk.in_use_count;
  }
  uint32_t blocks_before_ = 0;
};

// Takes each golden from object to bytes and back. The message read from the wire is measured and
// written again, and those bytes are compared with the golden too, so a field lost in reading
// shows up without a comparison for each type.
TEST_F(PeerMessagesTest, EveryKindWritesItsGoldenBytesMeasuresThemAndRoundTrips) {
  const auto goldens = Goldens();
  std::vector<bool> kinds_seen(kMessageKindCount, false);
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.what);
    auto message = g.make();
    kinds_seen[message->kind] = true;
    uint32_t size = 0;
    ASSERT_EQ(MeasureMessage(*message, &size), 0);
    EXPECT_EQ(size, g.wire.size());

    int32_t error = 1;
    const auto bytes = Write(*message, size, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bytes, g.wire.bytes()) << "got\n" << HexDump(bytes) << "\nexpected\n" << HexDump(g.wire.bytes());

    // The smallest message is the 6-byte header, so the subtraction cannot wrap. Only the error
    // matters here; the partly filled buffer is dropped.
    Write(*message, size - 1, &error);
    EXPECT_EQ(error, -1) << "a buffer one byte short must fail";

    // Starts at a value that is neither success nor failure, so a call that left it unset would
    // not pass.
    int32_t r = 1;
    OwnedMessage read = ReadMessage(g.wire.data(), g.wire.size32(), &r);
    ASSERT_EQ(r, 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->kind, message->kind);
    uint32_t again = 0;
    ASSERT_EQ(MeasureMessage(*read, &again), 0);
    EXPECT_EQ(Write(*read, again, &error), g.wire.bytes());
  }
  // The goldens cover kinds 0 to 14; raising the kind count without adding a golden fails here.
  for (uint8_t k = 0; k < kMessageKindCount; ++k) EXPECT_TRUE(kinds_seen[k]) << "no golden for kind " << int(k);
}

// Checks sizes against plain numbers, on messages that have little more than a count set. One
// variable is reused throughout, which also shows that measuring replaces the old value instead of
// adding to it.
TEST_F(PeerMessagesTest, SizesOfTheKindsFollowTheirTables) {
  MatchStartMessage start;
  start.count = 1;
  uint32_t size = 0;
  MeasureMessage(start, &size);
  // 6 header + 16 configuration + 1 count + 132 for one entry = 155; a second entry brings it to
  // 287.
  EXPECT_EQ(size, 155u);
  start.count = 2;
  MeasureMessage(start, &size);
  EXPECT_EQ(size, 287u);
  ResetMessage reset;
  MeasureMessage(reset, &size);
  EXPECT_EQ(size, 6u);
  InputBlockMessage input;
  MeasureMessage(input, &size);
  EXPECT_EQ(size, 9u);
  // A roster with one empty-named record: 35 + 104 + 1.
  RosterMessage roster;
  roster.count = 1;
  MeasureMessage(roster, &size);
  EXPECT_EQ(size, 140u);
}

// Cuts each golden at every length short of the whole. A single byte is enough to know the kind,
// so from there on the caller receives an object although the read fails; with no bytes it
// receives none.
TEST_F(PeerMessagesTest, ReadsReportTruncationAtEveryOffsetOfEveryKind) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.what);
    for (uint32_t n = 0; n < g.wire.size32(); ++n) {
      // A copy of exactly n bytes, so that a read past them is seen by the address sanitizer.
      std::vector<uint8_t> cut(g.wire.data(), g.wire.data() + n);
      PeerMessage* message = nullptr;
      const int32_t r = CreateMessageFromStream(n ? cut.data() : nullptr, n, &message);
      EXPECT_EQ(r, -1) << "length " << n;
      EXPECT_EQ(message == nullptr, n == 0) << "length " << n;
      // The object belongs to the caller even after -1, so skipping this would leave blocks behind
      // for TearDown to report.
      DeleteMessage(message, 1);
    }
  }
}

// Counts and lengths beyond the limits must be refused, still handing over the message object. An
// unknown kind must be refused without one.
TEST_F(PeerMessagesTest, HostileCountsAndLengthsAndUnknownKindsGiveMinusOne) {
  struct Hostile {
    const char* what;
    Wire wire;
  };
  auto roster_with_length = [](uint32_t length) {
    Wire w;
    w.Header(0, 0).U8(1).Fill(0, 36).Be32(kVersionMagic).Fill(0, 4).U8(0).U8(1).Be32(1).U8(0).Be64(1);
    w.Be32(length).Fill('x', 64).Fill(0, 64);  // enough bytes behind for any sane length
    return w;
  };
  std::vector<Hostile> cases;
  {
    Wire w;
    w.Header(0, 0).U8(255).Fill(0, 4000);
    cases.push_back({"roster count 255", w});
  }
  {
    Wire w;
    // Nine records with zero-length names need 9 * 104 + 28 = 964 bytes, so the input does not run
    // out and it is the count that gets refused.
    w.Header(0, 0).U8(9).Fill(0, 2000);
    cases.push_back({"roster count 9", w});
  }
  cases.push_back({"name length 0xFFFFFFFF", roster_with_length(0xFFFFFFFFu)});
  cases.push_back({"name length 17", roster_with_length(17)});
  {
    Wire w;
    w.Header(1, 0).U8(1).Be16(65535).Fill(0, 70000);
    cases.push_back({"input block N 65535", w});
  }
  {
    Wire w;
    w.Header(1, 0).U8(1).Be16(449).Fill(0, 449);
    cases.push_back({"input block N 449", w});
  }
  {
    Wire w;
    w.Header(2, 0xFF).U8(1).Be16(65535).Fill(0, 70000);
    cases.push_back({"state block N 65535", w});
  }
  {
    Wire w;
    w.Header(2, 0xFF).U8(1).Be16(513).Fill(0, 513);
    cases.push_back({"state block N 513", w});
  }
  {
    Wire w;
    w.Header(14, 0xFF).Be64(1).Be16(65535).Fill(0, 70000);
    cases.push_back({"voice N 65535", w});
  }
  {
    Wire w;
    w.Header(14, 0xFF).Be64(1).Be16(519).Fill(0, 519);
    cases.push_back({"voice N 519", w});
  }
  {
    Wire w;
    w.Header(3, 0).U8(255).Fill(0, 1100);
    cases.push_back({"peer table count 255", w});
  }
  {
    Wire w;
    // Three ids of 4 bytes are all present, so this cannot fail for lack of input. The match start
    // with 3 entries works the same way: 3 * 132 = 396 of its 400 bytes.
    w.Header(3, 0).U8(3).Fill(0, 12);
    cases.push_back({"peer table count 3", w});
  }
  {
    Wire w;
    w.Header(10, 0xFF).Fill(0, 16).U8(255).Fill(0, 34000);
    cases.push_back({"match start count 255", w});
  }
  {
    Wire w;
    w.Header(10, 0xFF).Fill(0, 16).U8(3).Fill(0, 400);
    cases.push_back({"match start count 3", w});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t r = 0;
    OwnedMessage m = ReadMessage(c.wire.data(), c.wire.size32(), &r);
    EXPECT_EQ(r, -1);
    EXPECT_NE(m, nullptr);
  }
  for (uint32_t kind : {15u, 16u, 200u, 255u}) {
    SCOPED_TRACE(kind);
    Wire w;
    w.Header(static_cast<uint8_t>(kind), 0).Fill(0, 300);
    // A marker address that is compared and never dereferenced. It tells an output left alone
    // apart from one set to null, which a null start value could not.
    auto* untouched = reinterpret_cast<PeerMessage*>(uintptr_t{0x1234});
    PeerMessage* out = untouched;
    EXPECT_EQ(CreateMessageFromStream(w.data(), w.size32(), &out), -1);
    EXPECT_EQ(out, untouched);
  }
}

// Pairs the largest accepted length with the next one up. Each wire carries as many data bytes as
// its length says, so a refusal comes from the limit and not from a short input.
TEST_F(PeerMessagesTest, ReadsAcceptEachLimitAndRefuseOnePastIt) {
  // A roster record with a name length of `length` and that many bytes behind it.
  const auto roster = [](uint32_t length) {
    Wire w;
    w.Header(0, 0).U8(1).Fill(0, 36).Be32(kVersionMagic).Fill(0, 4).U8(0).U8(1).Be32(1).U8(0).Be64(1);
    // After the name come the private slot, the id copy, the stamp, 24 counter bytes with 4 option
    // bytes, and last the 28 settings bytes. With length 0 there is not even a terminator, a form
    // the reader accepts though the goldens write at least one byte.
    w.Be32(length).Fill('n', length).U8(0).Be32(0).Be64(0).Fill(0, 28).Fill(0, 28);
    return w;
  };
  const auto block = [](uint8_t kind, uint32_t length) {
    Wire w;
    // The 0xFF mark is used for kind 1 as well, whose golden has 0, so reading does not depend on
    // the mark matching the kind.
    w.Header(kind, 0xFF).U8(1).Be16(static_cast<uint16_t>(length)).Fill(0x5A, length);
    return w;
  };
  const auto voice = [](uint32_t length) {
    Wire w;
    w.Header(14, 0xFF).Be64(7).Be16(static_cast<uint16_t>(length)).Fill(0x5A, length);
    return w;
  };
  struct Case {
    const char* what;
    Wire wire;
    int32_t result;
  };
  const Case cases[] = {
      {"name length 0", roster(0), 0},    {"name length 16", roster(16), 0},   {"name length 17", roster(17), -1},
      {"input block 448", block(1, 448), 0}, {"input block 449", block(1, 449), -1},
      {"state block 512", block(2, 512), 0}, {"state block 513", block(2, 513), -1},
      {"voice 518", voice(518), 0},       {"voice 519", voice(519), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t r = 1;
    OwnedMessage m = ReadMessage(c.wire.data(), c.wire.size32(), &r);
    EXPECT_EQ(r, c.result);
    ASSERT_NE(m, nullptr);
    if (r != 0) continue;
    // What was read is whole: the last data byte, the empty name.
    if (m->Kind() == MessageKind::kStateBlock) {
      EXPECT_EQ(static_cast<StateBlockMessage&>(*m).data[511], 0x5A);
    }
    if (m->Kind() == MessageKind::kVoiceData) {
      EXPECT_EQ(static_cast<VoiceDataMessage&>(*m).data[517], 0x5A);
    }
    if (m->Kind() == MessageKind::kRoster) {
      const PeerRecord& record = static_cast<RosterMessage&>(*m).records[0];
      // The view makes this a comparison of text; comparing the two char pointers would compare
      // addresses.
      EXPECT_EQ(record.name[0], std::string_view(c.what) == "name length 0" ? 0 : 'n');
    }
  }
}

// The two 16-bit values are read as one 4-byte unit, so a cut inside it must leave both at zero.
TEST_F(PeerMessagesTest, TheTwoProbeValuesTravelAsOneBlock) {
  RosterMessage roster;
  roster.count = 1;
  roster.records[0] = Record(0x40, 3);
  roster.records[0].rttMin = 0x1234;
  roster.records[0].rttMedian = 0xABCD;
  uint32_t size = 0;
  ASSERT_EQ(MeasureMessage(roster, &size), 0);
  std::vector<uint8_t> wire(size);
  MessageStream out = MakeWriteStream(wire.data(), size);
  ASSERT_EQ(SerializeMessage(out, roster), 0);
  // Message offset 7 + 40: A then B, each most significant byte first.
  EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 47, wire.begin() + 51), (std::vector<uint8_t>{0x12, 0x34, 0xAB, 0xCD}));
  // Cut inside the block (after A, or after one byte of B), neither value arrives; cut after
  // it, both do.
  for (uint32_t cut : {48u, 49u, 50u, 51u}) {
    SCOPED_TRACE(cut);
    int32_t r = 0;
    OwnedMessage m = ReadMessage(wire.data(), cut, &r);
    // The result is -1 even at cut 51, because the rest of the record is still missing; only the
    // stored values differ.
    EXPECT_EQ(r, -1);
    ASSERT_NE(m, nullptr);
    const PeerRecord& record = static_cast<RosterMessage&>(*m).records[0];
    // At cut 49 both bytes of the first value are in the input, at offsets 47 and 48, and it still
    // has to read as 0.
    EXPECT_EQ(record.rttMin, cut == 51 ? 0x1234 : 0);
    EXPECT_EQ(record.rttMedian, cut == 51 ? 0xABCD : 0);
  }
}

TEST_F(PeerMessagesTest, ReadEdgesKeepWhatArrivedAndForceTheNameTerminator) {
  // A reset of exactly 6 bytes is whole.
  const uint8_t reset[6] = {7, 0, 0, 0, 0, 0x11};
  int32_t r = 1;
  OwnedMessage m = ReadMessage(reset, 6, &r);
  EXPECT_EQ(r, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Kind(), MessageKind::kReset);
  EXPECT_EQ(m->sendOptions, 0x11u);

  // A state block one byte short of its data keeps the header, the index and the length.
  Wire w;
  w.Header(2, 0xFF, 1).U8(2).Be16(20).Fill(0x55, 19);
  m = ReadMessage(w.data(), w.size32(), &r);
  EXPECT_EQ(r, -1);
  ASSERT_NE(m, nullptr);
  // Points into the message owned by m, so it must not be used after m is assigned again below.
  auto* block = static_cast<StateBlockMessage*>(m.get());
  EXPECT_EQ(block->relayMark, 0xFF);
  EXPECT_EQ(block->sendOptions, 1u);
  EXPECT_EQ(block->peerIndex, 2);
  EXPECT_EQ(block->length, 20);
  EXPECT_EQ(block->data[0], 0);  // the block itself never arrived

  // A 16-byte name without a terminator is stored with one in its last byte.
  Wire named;
  named.Header(0, 0).U8(1);
  named.Fill(0, 36).Be32(kVersionMagic).Fill(0, 4).U8(0).U8(1).Be32(1).U8(0).Be64(1);
  named.Be32(16).Fill('Z', 16).U8(0).Be32(0).Be64(0).Fill(0, 28).Fill(0, 28);
  m = ReadMessage(named.data(), named.size32(), &r);
  ASSERT_EQ(r, 0);
  const auto& record = static_cast<RosterMessage*>(m.get())->records[0];
  // Sixteen letters arrive; the first fifteen are kept and the last gives way to the terminator.
  EXPECT_EQ(record.name[14], 'Z');
  EXPECT_EQ(record.name[15], 0);

  // A roster record count of 0 still reads the 28 settings bytes.
  Wire empty;
  empty.Header(0, 0).U8(0).Ramp(1, 28);
  m = ReadMessage(empty.data(), empty.size32(), &r);
  ASSERT_EQ(r, 0);
  // The ramp starts at 1, so the last of the 28 bytes is 28.
  EXPECT_EQ(static_cast<RosterMessage*>(m.get())->settings[27], 28);
}

// Measuring applies the same limits as reading, so an oversized message is refused before a buffer
// is sized for it.
TEST_F(PeerMessagesTest, LimitsAreKeptWhenWritingToo) {
  InputBlockMessage input;
  input.length = 449;
  uint32_t size = 0;
  EXPECT_EQ(MeasureMessage(input, &size), -1);
  RosterMessage roster;
  roster.count = 9;
  EXPECT_EQ(MeasureMessage(roster, &size), -1);
  VoiceDataMessage voice;
  voice.length = 518;
  EXPECT_EQ(MeasureMessage(voice, &size), 0);
  // The fixed part is 6 header + 8 user id + 2 length = 16 bytes.
  EXPECT_EQ(size, 16u + 518u);
  voice.length = 519;
  EXPECT_EQ(MeasureMessage(voice, &size), -1);
}

}  // namespace
}  // namespace title::net

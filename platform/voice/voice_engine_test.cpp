/*
 * Drives the null engine through the VoiceEngine interface, from creation to Release, and checks
 * its talker limits, listing order and voice counters. A second test covers refused creation
 * records, and a third checks how the scripted engine from testing/net builds up and hands out its
 * bytes. Engines are freed with Release, since the interface's destructor is protected.
 */
#include "platform/voice/voice_engine.h"

#include <gtest/gtest.h>

#include "testing/net/scripted_voice_engine.h"

namespace platform::voice {
namespace {

VoiceEngineParams Params() {
  // Static, because the record holds pointers to this array after the function returns.
  static const uint32_t kModes[1] = {kVoiceChatMode};
  VoiceEngineParams p;
  p.max_remote_talkers = 7;
  p.max_local_talkers = 4;
  p.local_modes = kModes;
  p.local_mode_count = 1;
  p.remote_modes = kModes;
  p.remote_mode_count = 1;
  return p;
}

TEST(NullVoiceEngine, KeepsTheTalkerTableAndCountsSubmittedVoice) {
  VoiceEngineParams params = Params();
  VoiceEngine* engine = nullptr;
  ASSERT_EQ(CreateVoiceChatEngine(&params, nullptr, &engine), kVoiceOk);
  // The cast holds because CreateVoiceChatEngine makes a NullVoiceEngine; it gives access to the
  // table and counters that the interface lacks.
  auto* null = static_cast<NullVoiceEngine*>(engine);

  EXPECT_EQ(engine->RegisterLocalTalker(0), kVoiceOk);
  EXPECT_EQ(engine->RegisterLocalTalker(2), kVoiceOk);
  EXPECT_EQ(engine->RegisterLocalTalker(2), kVoiceOk);  // again: no change
  EXPECT_EQ(engine->RegisterLocalTalker(4), kVoiceInvalidArgument);
  // Bits 0 and 2: neither the repeat nor the refused user 4 left a mark.
  EXPECT_EQ(null->talkers().local_mask(), 0b101u);
  for (uint64_t x = 1; x <= 7; ++x) EXPECT_EQ(engine->RegisterRemoteTalker(x * 100, 0, 0, 0), kVoiceOk);
  // Seven are registered already, which is the limit in Params().
  EXPECT_EQ(engine->RegisterRemoteTalker(800, 0, 0, 0), kVoiceFull);
  EXPECT_EQ(engine->UnregisterRemoteTalker(300), kVoiceOk);
  EXPECT_EQ(engine->UnregisterRemoteTalker(300), kVoiceNotFound);
  uint64_t xuids[7] = {};
  uint32_t count = 7;
  EXPECT_EQ(engine->GetRemoteTalkers(&count, xuids), kVoiceOk);
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(xuids[0], 100u);
  // With 300 gone the list runs 100, 200, 400, so index 2 holds 400.
  EXPECT_EQ(xuids[2], 400u);
  // Room for two of the six: the list is cut short and the count says how many were written.
  count = 2;
  engine->GetRemoteTalkers(&count, xuids);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(engine->SetPlaybackPriority(100, 0, 0), kVoiceOk);
  EXPECT_EQ(engine->SetPlaybackPriority(300, 0, 0), kVoiceNotFound);

  // Never any voice of its own; incoming voice is counted, never played.
  EXPECT_EQ(engine->GetDataReadyFlags(), 0u);
  uint8_t buffer[64];
  uint32_t size = sizeof buffer, packets = 9;
  EXPECT_EQ(engine->GetLocalChatData(0, buffer, &size, &packets), kVoiceOk);
  EXPECT_EQ(size, 0u);
  uint32_t chunk = 20;
  EXPECT_EQ(engine->SubmitIncomingChatData(100, buffer, &chunk), kVoiceOk);
  chunk = 30;
  EXPECT_EQ(engine->SubmitIncomingChatData(100, buffer, &chunk), kVoiceOk);
  EXPECT_EQ(engine->SubmitIncomingChatData(999, buffer, &chunk), kVoiceNotFound);
  // 20 + 30; the chunk from the unregistered 999 is not counted.
  EXPECT_EQ(null->submitted_bytes(), 50u);
  EXPECT_EQ(null->submitted_chunks(), 2u);

  EXPECT_EQ(engine->UnregisterLocalTalker(0), kVoiceOk);
  EXPECT_EQ(engine->UnregisterLocalTalker(0), kVoiceNotFound);
  EXPECT_EQ(engine->Release(), 0u);
}

TEST(NullVoiceEngine, CreationChecksItsRecord) {
  VoiceEngine* engine = nullptr;
  VoiceEngineParams params = Params();
  int thread = 0;
  EXPECT_EQ(CreateVoiceChatEngine(nullptr, nullptr, &engine), kVoiceInvalidArgument);
  EXPECT_EQ(CreateVoiceChatEngine(&params, &thread, &engine), kVoiceInvalidArgument);  // no thread is made
  // One above kMaxRemoteTalkers.
  params.max_remote_talkers = 8;
  EXPECT_EQ(CreateVoiceChatEngine(&params, nullptr, &engine), kVoiceInvalidArgument);
  // No refused call wrote to the pointer.
  EXPECT_EQ(engine, nullptr);
}

TEST(ScriptedVoiceEngine, ProducesItsBytesPerFramePerLocalTalker) {
  // Held by its own type because Frame() is not part of VoiceEngine.
  test::net::ScriptedVoiceEngine* engine = new test::net::ScriptedVoiceEngine(20);
  engine->RegisterLocalTalker(1);
  engine->RegisterLocalTalker(3);
  EXPECT_EQ(engine->GetDataReadyFlags(), 0u);
  engine->Frame();
  engine->Frame();
  // Bits 1 and 3, the two registered users.
  EXPECT_EQ(engine->GetDataReadyFlags(), 0b1010u);
  uint8_t buffer[64];
  uint32_t size = 30;
  engine->GetLocalChatData(1, buffer, &size, nullptr);
  EXPECT_EQ(size, 30u);  // bounded by the room given
  EXPECT_EQ(buffer[0], 1);  // bytes carry the user's index
  size = sizeof buffer;
  engine->GetLocalChatData(1, buffer, &size, nullptr);
  // Two frames of 20 bytes make 40; the first read took 30.
  EXPECT_EQ(size, 10u);
  // User 1 is drained, so only user 3's bit is left.
  EXPECT_EQ(engine->GetDataReadyFlags(), 0b1000u);
  engine->Release();
}

}  // namespace
}  // namespace platform::voice

// Accepted-invite records and the Live listener's notifications as peers and the platform hand
// them over: the first 84 bytes of the input are the accepted-invite record the platform holds
// (each step puts its index in its first byte), then each 6-byte step is a notification (a
// selector byte choosing among the title's ids or taking the parameter as an id, a parameter)
// and one of the queue's calls, run through the notification pump. The queue stays within its
// bound, only an announced record is ever taken, and its bytes come out as they went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/xam/notifications.h"
#include "rex/base/log.h"
#include "testing/live/live_records.h"
#include "testing/memory/fuzz_heaps.h"
#include "testing/xam/fake_services.h"
#include "title/core/app/app.h"
#include "title/memory/memory.h"
#include "title/live/live.h"

namespace {

namespace xam = platform::xam;

void SetUpHeaps() {
  static bool ready = [] {
    test::memory::InstallFuzzHeaps();
    title::base::AcquireTaskManager();
    title::memory::InitEventChannels();
    title::memory::SetEventSystemReady();
    rex::log::SetThreshold(rex::log::Level::kError);
    return true;
  }();
  (void)ready;
}

constexpr uint32_t kIds[] = {xam::kNotifyLiveConnection,   xam::kNotifyInviteAccepted, xam::kNotifyNetworkLink,
                             xam::kNotifyMediaPlayerState, xam::kNotifyMediaController, xam::kNotifyBoundListChanged};
constexpr size_t kStep = 1 + 4 + 1;

uint32_t Word(const uint8_t* p) {
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace title::live;
  SetUpHeaps();
  if (size < xam::kInviteRecordSize || size > xam::kInviteRecordSize + 256 * kStep) return 0;
  std::vector<uint8_t> record(data, data + xam::kInviteRecordSize);
  data += xam::kInviteRecordSize;
  size -= xam::kInviteRecordSize;
  test::live::ResetLiveState();
  test::xam::FakeServices services(test::xam::FakeServices::DefaultConfig(), false);
  services.SignIn(0, 0x0009000000000001ull, "A");
  services.SignIn(2, 0x0009000000000003ull, "C");
  InitLiveServices();
  for (uint8_t step = 0; size >= kStep; data += kStep, size -= kStep, ++step) {
    const uint8_t selector = data[0];
    const uint32_t parameter = Word(data + 1);
    const uint32_t call = data[5];
    const uint32_t id = selector < 6 * 40 ? kIds[selector % 6] : parameter;
    record[0] = step;
    services.accepted_invites[parameter] = record;
    services.media_state = parameter;
    services.Post(id, parameter);
    PumpConsoleServices();
    ProcessSystemNotifications();
    const OnlineState& o = GetOnlineState();
    if (o.invites.size() > kInviteQueueLimit) std::abort();
    if (o.invite_announced != 0 && o.invites.empty()) std::abort();
    switch (call % 5) {
      case 0: {
        uint8_t out[xam::kInviteRecordSize] = {};
        const bool announced = o.invite_announced != 0 && !o.invites.empty();
        InviteRecord front;
        if (announced) front = o.invites.front();
        if (TakePendingInvite(out) != 0) {
          if (!announced || std::memcmp(out, front.info, sizeof out) != 0) std::abort();
        }
        break;
      }
      case 1:
        PopPendingInvite();
        break;
      case 2:
        ClaimActiveUser(static_cast<int32_t>(call >> 2) % 6 - 1);
        break;
      default:
        (void)HasPendingInviteFor(static_cast<int32_t>(call >> 2) - 8);
        (void)PeekPendingInviteUser();
        break;
    }
  }
  title::base::ClearTaskList();
  test::live::ResetLiveState();
  return 0;
}

/*
 * Checks when a request started on an XOverlapped record finishes, and what its caller can read
 * from the record until then. Time is counted in calls to Pump, so a delay of 2 means the second
 * pump after the start. Tests that only need a delay pass a lambda to StartAfterFrames; those that
 * must hold a request open hand Start a GatedWork and steer it through variables shared by
 * pointer.
 */
#include "platform/xam/overlapped.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rex/base/log.h"

namespace platform::xam {
namespace {

// A request whose work is done only when the test says so; it records what the pump did.
class GatedWork final : public SystemRequests::Work {
 public:
  GatedWork(bool* done, int* polls, bool* cancelled, uint32_t* output)
      : done_(done), polls_(polls), cancelled_(cancelled), output_(output) {}
  std::optional<RequestOutcome> Poll() override {
    ++*polls_;
    // An empty optional means not finished: the request stays pending and is polled again at a
    // later pump.
    if (!*done_) return std::nullopt;
    *output_ = 0xABCD;  // outputs before the status
    // The third value, 7, is what the record's result field must show after completion.
    return RequestOutcome{kErrorSuccess, 0, 7};
  }
  void Cancel() override { *cancelled_ = true; }

 private:
  // Pointers to the test's locals, because Start takes the object over by unique_ptr and the test
  // reads the effects from outside.
  bool* done_;
  int* polls_;
  bool* cancelled_;
  uint32_t* output_;
};

TEST(SystemRequests, ExtendedErrorWhilePendingAndWithoutRecord) {
  SystemRequests requests;
  XOverlapped record;
  ASSERT_EQ(requests.StartAfterFrames(&record, 2, [] { return RequestOutcome{kErrorFunctionFailed, HResultFromWin32(kErrorFunctionFailed), 0}; }),
            kErrorIoPending);
  // 996 while the status is 997, and the record is left as it is.
  XOverlapped before = record;
  EXPECT_EQ(record.status, kErrorIoPending);
  EXPECT_EQ(requests.GetAsyncExtendedError(&record), static_cast<int32_t>(kErrorIoIncomplete));
  EXPECT_EQ(0, std::memcmp(&before, &record, sizeof record));
  requests.Pump();
  EXPECT_EQ(record.status, kErrorIoPending);  // delay 2: not after the first pump
  requests.Pump();
  EXPECT_EQ(record.status, kErrorFunctionFailed);
  // 0x8007065B is the Win32 code 0x65B in the low half under 0x8007; the top bit is set, so the
  // signed value is negative.
  EXPECT_EQ(requests.GetAsyncExtendedError(&record), static_cast<int32_t>(0x8007065Bu));
  EXPECT_LT(requests.GetAsyncExtendedError(&record), 0);

  // With no record: the last error of a call that failed at once.
  EXPECT_EQ(requests.GetAsyncExtendedError(nullptr), 0);
  requests.SetLastError(kEFail);
  EXPECT_EQ(requests.GetAsyncExtendedError(nullptr), kEFail);
}

TEST(SystemRequests, CompletesOnlyInThePumpOutputsFirstAndNeverStaysPendingOnceDone) {
  SystemRequests requests;
  XOverlapped record;
  bool done = false, cancelled = false;
  int polls = 0;
  uint32_t output = 0;
  ASSERT_EQ(requests.Start(&record, std::make_unique<GatedWork>(&done, &polls, &cancelled, &output), 1), kErrorIoPending);
  EXPECT_EQ(polls, 0);  // not asked before the first pump
  requests.Pump();
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(record.status, kErrorIoPending);  // work not done: still pending
  done = true;
  EXPECT_EQ(record.status, kErrorIoPending);  // nothing changes between pumps
  requests.Pump();
  EXPECT_EQ(record.status, kErrorSuccess);
  EXPECT_EQ(record.result, 7u);
  EXPECT_EQ(output, 0xABCDu);
  EXPECT_EQ(requests.PendingCount(), 0u);
  requests.Pump();
  // One poll from each of the first two pumps; the third finds no request left.
  EXPECT_EQ(polls, 2);  // asked no more
  EXPECT_FALSE(cancelled);
}

TEST(SystemRequests, DelayZeroCompletesInTheCallWhenTheWorkIsReady) {
  SystemRequests requests;
  XOverlapped record;
  // With delay 0 the lambda runs inside the call, so its own status comes back instead of
  // kErrorIoPending.
  EXPECT_EQ(requests.StartAfterFrames(&record, 0, [] { return RequestOutcome{}; }), kErrorSuccess);
  EXPECT_EQ(record.status, kErrorSuccess);
  EXPECT_EQ(requests.PendingCount(), 0u);
  bool done = false, cancelled = false;
  int polls = 0;
  uint32_t output = 0;
  // The finished record can be used again. Delay 0 polls once at the start, and as the work is not
  // done the request falls back to pending.
  EXPECT_EQ(requests.Start(&record, std::make_unique<GatedWork>(&done, &polls, &cancelled, &output), 0), kErrorIoPending);
  EXPECT_EQ(polls, 1);
}

TEST(SystemRequests, CancelStopsTheWorkAndMarksTheRecord) {
  SystemRequests requests;
  XOverlapped record;
  bool done = false, cancelled = false;
  int polls = 0;
  uint32_t output = 0;
  requests.Start(&record, std::make_unique<GatedWork>(&done, &polls, &cancelled, &output), 1);
  EXPECT_EQ(requests.CancelSystemRequest(&record), kErrorSuccess);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(record.status, kErrorOperationAborted);
  EXPECT_LT(requests.GetAsyncExtendedError(&record), 0);
  // Work that was still held would now finish at the next poll, so zero polls and an untouched
  // output show that it was dropped.
  done = true;
  requests.Pump();
  EXPECT_EQ(polls, 0);
  EXPECT_EQ(output, 0u);
  EXPECT_EQ(requests.CancelSystemRequest(&record), kErrorNotFound);
  EXPECT_EQ(requests.CancelSystemRequest(nullptr), kErrorNotFound);
}

TEST(SystemRequests, ARecordCarriesOneRequestAtATime) {
  rex::log::ScopedCapture capture;
  SystemRequests requests;
  XOverlapped record;
  // Both works are ready from the start, so the separate poll counts tell which one the pump still
  // holds.
  bool done = true, first_cancelled = false, second_cancelled = false;
  int first_polls = 0, second_polls = 0;
  uint32_t output = 0;
  requests.Start(&record, std::make_unique<GatedWork>(&done, &first_polls, &first_cancelled, &output), 1);
  requests.Start(&record, std::make_unique<GatedWork>(&done, &second_polls, &second_cancelled, &output), 1);
  EXPECT_TRUE(first_cancelled);
  EXPECT_EQ(capture.sink().Count("xam", rex::log::Level::kWarning), 1u);
  requests.Pump();
  EXPECT_EQ(first_polls, 0);
  EXPECT_EQ(second_polls, 1);
  EXPECT_EQ(record.status, kErrorSuccess);
}

TEST(SystemRequests, PumpClientsRunFirstAndRequestsStartedInAPumpWaitForTheNext) {
  struct Client : PumpClient {
    SystemRequests* requests;
    XOverlapped* record;
    std::vector<std::string>* order;
    void OnPlatformPump() override {
      order->push_back("client");
      // The size check follows the push, so it is 1 only in the first callback; the late request
      // is started just once, from inside a running pump.
      if (record->status == 0 && order->size() == 1) {
        requests->StartAfterFrames(record, 1, [this] {
          order->push_back("late request");
          return RequestOutcome{};
        });
      }
    }
  };
  SystemRequests requests;
  std::vector<std::string> order;
  XOverlapped early, late;
  requests.StartAfterFrames(&early, 1, [&] {
    order.push_back("early request");
    return RequestOutcome{};
  });
  Client client;
  client.requests = &requests;
  client.record = &late;
  client.order = &order;
  requests.AddPumpClient(&client);
  requests.Pump();
  // The late request has delay 1, yet the pump that was running when it started does not count
  // towards it.
  EXPECT_EQ(order, (std::vector<std::string>{"client", "early request"}));
  EXPECT_EQ(late.status, kErrorIoPending);
  requests.Pump();
  EXPECT_EQ(late.status, kErrorSuccess);
  requests.RemovePumpClient(&client);
  requests.Pump();
  // Two client calls and two requests make four entries; the third pump adds none because the
  // client was removed.
  EXPECT_EQ(order.size(), 4u);
}

}  // namespace
}  // namespace platform::xam

/*
 * Requests wait in a list in the order they were started, and each pump counts down their delays
 * and asks the work of those that are due. An entry whose record pointer is null is finished or
 * cancelled; during a pump it stays in place so that indexes remain valid, and it is erased at the
 * end. Client and work callbacks may start or cancel requests, so the pump looks entries up again
 * after calling out.
 */
#include "platform/xam/overlapped.h"

#include <algorithm>

#include "platform/xam/xam_log.h"

namespace platform::xam {
namespace {

class FunctionWork final : public SystemRequests::Work {
 public:
  explicit FunctionWork(std::function<RequestOutcome()> finish) : finish_(std::move(finish)) {}
  // The outcome is always present, so such a request completes the first time it is asked. An
  // empty function counts as success.
  std::optional<RequestOutcome> Poll() override { return finish_ ? finish_() : RequestOutcome{}; }

 private:
  std::function<RequestOutcome()> finish_;
};

}  // namespace

SystemRequests::~SystemRequests() {
  for (auto& p : pending_) {
    // Only the work is told; the record is not written, since it belongs to the caller and may no
    // longer exist.
    if (p.record != nullptr) p.work->Cancel();
  }
}

void SystemRequests::Complete(XOverlapped* record, const RequestOutcome& outcome) {
  // The outputs were written by the work; the extended error and the result go before the
  // status, which a poller reads first.
  record->extended_error = static_cast<uint32_t>(outcome.extended_error);
  record->result = outcome.result;
  record->status = outcome.status;
}

uint32_t SystemRequests::Start(XOverlapped* record, std::unique_ptr<Work> work, uint32_t delay_frames) {
  if (record == nullptr || !work) return kErrorInvalidParameter;
  // This looks at the list, not at the status word, so a stale 997 in a reused record does not
  // count as pending.
  if (IsPending(record)) {
    rex::log::Warning(kXam, "a request was started on a record that was still pending; the older one is cancelled");
    CancelSystemRequest(record);
  }
  if (delay_frames == 0) {
    if (auto outcome = work->Poll()) {
      Complete(record, *outcome);
      work->Completed();
      return outcome->status;
    }
    // The work was not ready at once, so it is queued and asked again at the next pump.
    delay_frames = 1;
  }
  record->extended_error = 0;
  record->result = 0;
  record->status = kErrorIoPending;
  pending_.push_back(Pending{record, std::move(work), delay_frames});
  return kErrorIoPending;
}

uint32_t SystemRequests::StartAfterFrames(XOverlapped* record, uint32_t delay_frames,
                                          std::function<RequestOutcome()> finish) {
  return Start(record, std::make_unique<FunctionWork>(std::move(finish)), delay_frames);
}

int32_t SystemRequests::GetAsyncExtendedError(const XOverlapped* record) const {
  if (record == nullptr) return last_error_;
  if (record->status == kErrorIoPending) return static_cast<int32_t>(kErrorIoIncomplete);
  return static_cast<int32_t>(record->extended_error);
}

uint32_t SystemRequests::GetAsyncResult(const XOverlapped* record, uint32_t* result, uint32_t) {
  if (record == nullptr) return kErrorInvalidParameter;
  if (record->status == kErrorIoPending) return kErrorIoIncomplete;
  if (result != nullptr) *result = record->result;
  return record->status;
}

uint32_t SystemRequests::CancelSystemRequest(XOverlapped* record) {
  for (auto& p : pending_) {
    if (p.record != record || record == nullptr) continue;
    p.work->Cancel();
    p.record = nullptr;  // erased at the end of the next pump (or at once outside one)
    Complete(record, RequestOutcome{kErrorOperationAborted, HResultFromWin32(kErrorOperationAborted), 0});
    if (!pumping_) std::erase_if(pending_, [](const Pending& q) { return q.record == nullptr; });
    return kErrorSuccess;
  }
  return kErrorNotFound;
}

bool SystemRequests::IsPending(const XOverlapped* record) const {
  return record != nullptr &&
         std::any_of(pending_.begin(), pending_.end(), [record](const Pending& p) { return p.record == record; });
}

void SystemRequests::Pump() {
  pumping_ = true;
  // Requests started during this pump (by a client or by another request) wait for the next.
  size_t count = pending_.size();
  // The loop runs over a copy, so a client may add or remove clients from its callback.
  std::vector<PumpClient*> clients = clients_;
  for (PumpClient* c : clients) c->OnPlatformPump();
  for (size_t i = 0; i < count; ++i) {
    Pending& p = pending_[i];
    if (p.record == nullptr) continue;
    // With a delay of 2 the first pump lowers the count to 1 and the second asks the work.
    // Unfinished work is then asked on every later pump.
    if (p.frames_left > 1) {
      --p.frames_left;
      continue;
    }
    p.frames_left = 0;
    std::optional<RequestOutcome> outcome = pending_[i].work->Poll();
    Pending& q = pending_[i];  // Poll may have started requests and moved the vector
    // The work may have cancelled its own request while being asked; the record is then null and
    // already carries 995, so the outcome is dropped.
    if (outcome && q.record != nullptr) {
      Complete(q.record, *outcome);
      q.record = nullptr;
      pending_[i].work->Completed();
    }
  }
  std::erase_if(pending_, [](const Pending& q) { return q.record == nullptr; });
  pumping_ = false;
}

void SystemRequests::AddPumpClient(PumpClient* client) {
  if (client != nullptr && std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
    clients_.push_back(client);
  }
}

void SystemRequests::RemovePumpClient(PumpClient* client) { std::erase(clients_, client); }

}  // namespace platform::xam

// The overlapped request record of the console's system services and the per-frame platform
// pump that completes requests.
//
// A caller zeroes a record and hands it to an asynchronous call. The call returns 997 and the
// record's status reads 997 (pending) until the request completes; completion happens only
// inside `SystemRequests::Pump`, which the game application's update runs once per frame, so
// a record never changes while title code is looking at it. At completion the outputs are
// written first, then the extended error, and the status last.
//
// Requests whose work waits on something (a disk, a dialog) do that work on a platform worker
// and hand the result back through their `Work::Poll`, which the pump asks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::xam {

// Error codes of the platform's requests.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorOperationAborted = 995;
inline constexpr uint32_t kErrorIoIncomplete = 996;
inline constexpr uint32_t kErrorIoPending = 997;
inline constexpr uint32_t kErrorNotFound = 1168;
inline constexpr uint32_t kErrorFunctionFailed = 1627;

inline constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);

// The HRESULT of a platform error code: 0 stays 0, e becomes 0x80070000 | (e & 0xFFFF).
constexpr int32_t HResultFromWin32(uint32_t code) {
  return code == 0 ? 0 : static_cast<int32_t>(0x80070000u | (code & 0xFFFFu));
}

// The overlapped request record. Its first word is the status.
struct XOverlapped {
  uint32_t status = 0;          // 997 while pending, then the request's error code (0 = done)
  uint32_t result = 0;          // the count or size the request hands back, 0 when none
  uint32_t context = 0;         // the platform's own word; 0 here
  uint32_t event = 0;           // event handle to signal at completion; not used here
  uint32_t completion_routine = 0;
  uint32_t completion_context = 0;
  uint32_t extended_error = 0;  // the request's extended result (an HRESULT; negative = failed)
};
static_assert(sizeof(XOverlapped) == 28);

// How a request ended.
struct RequestOutcome {
  uint32_t status = kErrorSuccess;  // written to the record's status word
  int32_t extended_error = 0;       // HRESULT; 0 on success
  uint32_t result = 0;
};

// Something that runs at the start of every platform pump (the network stand-ins poll their
// sockets there, so results they fill are current before requests complete).
class PumpClient {
 public:
  virtual ~PumpClient() = default;
  virtual void OnPlatformPump() = 0;
};

// The requests of one instance of the system services. Used on the title's thread only.
class SystemRequests {
 public:
  // The work behind one request.
  class Work {
   public:
    virtual ~Work() = default;
    // Asked at each pump once the request's delay has passed. When the request is done it
    // writes the outputs and returns the outcome; nullopt keeps it pending.
    virtual std::optional<RequestOutcome> Poll() = 0;
    // The request was cancelled: nothing may be written for it from now on.
    virtual void Cancel() {}
    // The request has completed: its status is final. Runs after the status was written (a
    // dialog reports the system UI gone here, so that nobody sees it gone before the result).
    virtual void Completed() {}
  };

  SystemRequests() = default;
  SystemRequests(const SystemRequests&) = delete;
  SystemRequests& operator=(const SystemRequests&) = delete;
  ~SystemRequests();

  // Starts a request on `record`. It completes at the `delay_frames`-th pump from now, or later
  // if its work is not done by then. With a delay of 0 the work is asked at once and, when it is
  // done, the request completes inside this call. Returns 997 (pending) or the status of a
  // request that completed at once. A record that already carries a pending request has that
  // request cancelled first (logged): one record carries one request at a time.
  uint32_t Start(XOverlapped* record, std::unique_ptr<Work> work, uint32_t delay_frames);
  // A request whose work is one function run at completion (it writes the outputs).
  uint32_t StartAfterFrames(XOverlapped* record, uint32_t delay_frames,
                            std::function<RequestOutcome()> finish);

  // 996 while the record's status is 997; otherwise its extended error. With no record, the
  // extended error of the last call that failed at once (`SetLastError`).
  int32_t GetAsyncExtendedError(const XOverlapped* record) const;
  // XGetOverlappedResult: 996 while pending (the call never waits: `wait` is ignored), else the
  // record's status, with its result word stored in *result when given. 87 without a record.
  static uint32_t GetAsyncResult(const XOverlapped* record, uint32_t* result, uint32_t wait);
  // Cancels the pending request on the record: its status becomes 995 and nothing more is
  // written to it. 0, or 1168 when the record carries no pending request.
  uint32_t CancelSystemRequest(XOverlapped* record);

  // A call that fails at once records its extended error here.
  void SetLastError(int32_t extended_error) { last_error_ = extended_error; }
  int32_t LastError() const { return last_error_; }

  // Run by the game application's update once per frame: pump clients first, then every
  // pending request whose delay has passed is asked and completed in the order started.
  void Pump();

  // Clients pumped at the start of every pump, in the order added. Not owned.
  void AddPumpClient(PumpClient* client);
  void RemovePumpClient(PumpClient* client);

  size_t PendingCount() const { return pending_.size(); }
  bool IsPending(const XOverlapped* record) const;

 private:
  struct Pending {
    XOverlapped* record;
    std::unique_ptr<Work> work;
    uint32_t frames_left;
  };
  static void Complete(XOverlapped* record, const RequestOutcome& outcome);

  std::vector<Pending> pending_;
  std::vector<PumpClient*> clients_;
  int32_t last_error_ = 0;
  bool pumping_ = false;
};

}  // namespace platform::xam

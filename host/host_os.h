// The few operating-system calls of the entry and the overrides, behind an interface that a
// launch can replace (SetCurrentHostOs). The Linux backing has nothing to do for the timer resolution.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

inline constexpr uint32_t kHighPriorityClass = 0x80;

class HostOs {
 public:
  virtual ~HostOs() = default;
  // 0 on success, as timeBeginPeriod answers.
  virtual uint32_t TimeBeginPeriod(uint32_t ms) = 0;
  virtual uint32_t TimeEndPeriod(uint32_t ms) = 0;
  virtual bool SetPriorityClass(uint32_t priority_class) = 0;
  // Gives up the rest of the time slice.
  virtual void SwitchToThread() = 0;
  // The standard library's thread yield.
  virtual void YieldThread() = 0;
  // One spin-wait pause instruction.
  virtual void Pause() = 0;
};

class LinuxHostOs final : public HostOs {
 public:
  uint32_t TimeBeginPeriod(uint32_t) override { return 0; }
  uint32_t TimeEndPeriod(uint32_t) override { return 0; }
  // Best effort: raising the priority needs rights a user rarely has.
  bool SetPriorityClass(uint32_t priority_class) override;
  void SwitchToThread() override;
  void YieldThread() override;
  void Pause() override;
};

// The interface the overrides use; the Linux backing until set.
HostOs& CurrentHostOs();
void SetCurrentHostOs(HostOs* os);

}  // namespace host

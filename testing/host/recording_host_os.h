// A host OS for tests of the entry and the overrides, installed with host::SetCurrentHostOs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_os.h"

namespace host {

// Records every call, in order.
class RecordingHostOs final : public HostOs {
 public:
  uint32_t TimeBeginPeriod(uint32_t ms) override;
  uint32_t TimeEndPeriod(uint32_t ms) override;
  bool SetPriorityClass(uint32_t priority_class) override;
  void SwitchToThread() override { ++switches; }
  void YieldThread() override { ++yields; }
  void Pause() override { ++pauses; }

  std::vector<std::string> calls;
  uint32_t begin_period_result = 0;
  int switches = 0;
  int yields = 0;
  int pauses = 0;
};

}  // namespace host

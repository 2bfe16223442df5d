// The call journal of the recording stubs that stand in for subsystems not built yet. Each
// stub appends its function name; tests read the journal to check call orders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace title::stubs {

void RecordCall(std::string_view name);
std::vector<std::string> Journal();
void ClearJournal();
// How often a name was recorded.
size_t CallCount(std::string_view name);

}  // namespace title::stubs

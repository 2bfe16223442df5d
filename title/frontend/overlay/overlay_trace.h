// The overlay's trace of render calls (tests): a line per call while a trace is installed.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

namespace title::frontend::detail {

extern std::vector<std::string>* g_overlay_trace;

template <class... Args>
inline void TraceRenderCall(fmt::format_string<Args...> format, Args&&... args) {
  if (g_overlay_trace != nullptr) g_overlay_trace->push_back(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace title::frontend::detail

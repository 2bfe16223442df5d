// The boot table job's thread. This file holds nothing else, so that a test program that links
// its own LaunchDisplayListJobThread (testing/display/job_thread_control.cpp) never pulls it in.
#include <thread>

#include "title/display/display_list/display_list.h"

namespace title::display {

std::thread* LaunchDisplayListJobThread(void (*body)(DisplayListJob*), DisplayListJob* job) {
  return new std::thread(body, job);
}

}  // namespace title::display

/*
 * Keeps a borrowed pointer to the installed store and reads it at each call, so the store must
 * outlive its installation.
 */
#include "testing/xam/installed_content_store.h"

namespace test::xam {
namespace {
platform::xam::ContentStore* g_store = nullptr;
}  // namespace

void InstallContentStore(platform::xam::ContentStore* store) { g_store = store; }

}  // namespace test::xam

namespace platform::xam {

ContentStore& CurrentContentStore() {
  return test::xam::g_store != nullptr ? *test::xam::g_store : LocalContentStore();
}

}  // namespace platform::xam

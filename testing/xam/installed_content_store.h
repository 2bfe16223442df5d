// The content store for tests. A test program that links testing_xam_content_store gets its
// platform::xam::CurrentContentStore in place of the platform's own
// (platform/xam/current_content_store.cpp): the store installed here, else the local stand-in
// as there. TempContentStore (content_fixture.h) installs its store while it lives.
#pragma once

#include "platform/xam/content_store.h"

namespace test::xam {

// The store the content calls use (null: the local stand-in again).
void InstallContentStore(platform::xam::ContentStore* store);

}  // namespace test::xam

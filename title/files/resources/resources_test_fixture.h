// The file layer fixture with the resource tables torn down after each test.
#pragma once

#include "testing/archive/file_layer_fixture.h"
#include "testing/archive/resource_builders.h"
#include "title/files/resources/resources.h"
#include "title/files/resources/stubs/texture_services.h"

namespace zqr::resources {

class ResourcesTest : public zqr::test::FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    ResetStubTextures();
  }
  void TearDown() override {
    ShutdownBankRegistry();
    ShutdownResourceTables();
    ResetStubTextures();
    FileLayerTest::TearDown();
  }
  size_t Errors() { return capture_.sink().Count("fs", rex::log::Level::kError); }
};

}  // namespace zqr::resources

// The file layer fixture with the resource tables torn down after each test.
#pragma once

#include "testing/archive/file_layer_fixture.h"
#include "testing/archive/resource_builders.h"
#include "title/files/resources/resources.h"
#include "title/render/render.h"

namespace title::files {

class ResourcesTest : public test::archive::FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    render::ResetStubTextures();
  }
  void TearDown() override {
    ShutdownBankRegistry();
    ShutdownResourceTables();
    render::ResetStubTextures();
    FileLayerTest::TearDown();
  }
  size_t Errors() { return capture_.sink().Count("fs", rex::log::Level::kError); }
};

}  // namespace title::files

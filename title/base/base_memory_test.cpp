#include "title/base/base_memory.h"

#include <gtest/gtest.h>

#include "title/base/string_util.h"
#include "testing/memory/memory_fixture.h"

namespace title::base {
namespace {

using BaseMemoryTest = title::memory::MemoryTest;

TEST_F(BaseMemoryTest, StringResultsLiveInTheTitleHeapsOnceTheyAreUp) {
  title::memory::InitMemoryManager();
  title::memory::Heap* main = title::memory::GetHeap(6);
  ASSERT_NE(main, nullptr);
  {
    BaseString s = ReplaceCharInString(std::string(200, 'a'), 'a', 'b');
    EXPECT_EQ(std::string_view(s), std::string(200, 'b'));
    EXPECT_TRUE(arena().Contains(s.data()));
  }
  // Before the heaps are up the C++ heap serves, and each block goes back the way it came.
  title::memory::ResetMemoryManager();
  BaseString early = ReplaceCharInString(std::string(100, 'x'), 'x', 'y');
  EXPECT_FALSE(arena().Contains(early.data()));
}

}  // namespace
}  // namespace title::base

// The file layer's heap. This file holds nothing else, so a test program that links its own
// CurrentFileHeap (testing/files/file_heap.h) never pulls it in.
#include "title/files/file_heap.h"

namespace title::files {

FileHeap& CurrentFileHeap() {
  static TitleFileHeap heap;
  return heap;
}

}  // namespace title::files

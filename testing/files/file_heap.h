// The file layer's heap for tests. Every test program of the game program's code links
// testing_files_heap (zqr_link_test_doubles), whose title::files::CurrentFileHeap takes the place
// of the layer's own (title/files/current_file_heap.cpp): the heap installed here, else the
// title's heaps as there.
#pragma once

#include "title/files/file_heap.h"

namespace test::files {

// Puts `heap` (kept by the caller) in the title's heaps' place (null: the title's heaps again);
// answers the heap installed before.
title::files::FileHeap* UseFileHeap(title::files::FileHeap* heap);

}  // namespace test::files

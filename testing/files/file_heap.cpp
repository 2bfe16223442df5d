/*
 * Keeps one unguarded global pointer that CurrentFileHeap reads on each call, so a heap must be
 * taken out before it is destroyed.
 */
#include "testing/files/file_heap.h"

namespace test::files {
namespace {
title::files::FileHeap* g_heap = nullptr;
}  // namespace

title::files::FileHeap* UseFileHeap(title::files::FileHeap* heap) {
  title::files::FileHeap* old = g_heap;
  g_heap = heap;
  return old;
}

}  // namespace test::files

namespace title::files {

FileHeap& CurrentFileHeap() {
  static TitleFileHeap heap;
  return test::files::g_heap != nullptr ? *test::files::g_heap : heap;
}

}  // namespace title::files

// Recording stand-in: each call is recorded in the stub journal; polls and queries answer
// from the scripted results (default: done / nothing). The real module replaces this file.

#include <fmt/format.h>

#include "title/render/render.h"
#include "title/stubs/stub_journal.h"

#define ZQR_STUB(name) \
  void name() { ::title::stubs::RecordCall(#name); }

namespace title::render {

ZQR_STUB(CreateDisplaySingleton)
ZQR_STUB(DestroyDisplaySingleton)
ZQR_STUB(DrawDisplayPasses)

}  // namespace title::render

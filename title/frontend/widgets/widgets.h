// Inside the front-end widgets: the message file's check, shared by the loader and its fuzz
// target, and test access to the module's state. What other areas call is in
// title/frontend/screen_layer.h.
#pragma once

#include <cstdint>
#include <string>

#include "rex/base/byte_order.h"
#include "rex/base/expected.h"
#include "title/frontend/screen_layer.h"
#include "title/frontend/widgets/widgets_constants.h"

namespace title::live {
struct LiveUpperServices;
}

namespace title::frontend {

// The widgets' part of the Live layer's upper table: the message texts, the save progress window
// and the status icons (live_services.cpp).
live::LiveUpperServices LiveWidgetServices();

// The message file (every word big-endian, offsets from the file's first byte):
//
//   0        u32 offset of the text of id 0
//   4 i      u32 offset of the text of id i, i = 0 .. N-1 (N >= 5273)
//   4 N      u32 0: the end of the offset list
//   4 N + 4  the texts: NUL-terminated UTF-8 strings, each at the offset the list gives
//
// Checks the whole file: the 0 word within it, at least 5273 offsets before it, and every offset
// inside the text area at a string terminated before the file's end. The number of offsets N.
rex::Result<uint32_t> CheckMessageFile(rex::ByteView file);
// With no table loaded: checks the file, copies it into one block of heap kind 6 and turns its
// offsets into the texts' addresses; the texts of GetMessageText from then on. The number of
// offsets, or why the file or the heap refused (no table then).
rex::Result<uint32_t> InstallMessageTextTable(rex::ByteView file);

// The name of the message member for a language index (0 Japanese; 1, or anything else, every
// other language).
std::string MessageMemberName(uint32_t language_index);

// Tests: the guest address of the loaded block (0 without a table).
uint32_t MessageTextTableAddress();

// The task the core's flow task drives (null: none). It lives in an object file of its own,
// notice_slot.cpp, so that the core links it without the dialogs.
void SetNoticeDialogSlot(base::Task* task);

// The window kind table in use (the built-in one unless a test set another).
const WindowKindRow& WindowKind(int32_t kind);

}  // namespace title::frontend

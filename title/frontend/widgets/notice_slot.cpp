// The task the core's flow task drives: the save notice once it is built, or the task put in its slot.
#include "title/frontend/screen_layer.h"

namespace title::frontend {
namespace {
constinit core::Task* g_notice_task = nullptr;
}  // namespace

void SetNoticeDialogSlot(core::Task* task) { g_notice_task = task; }
core::Task* NoticeDialogTaskObject() { return g_notice_task; }

}  // namespace title::frontend

// The task the core's flow task drives: the save notice once it is built, or the task put in its slot.
#include "title/frontend/screen_layer.h"

namespace title::frontend {
namespace {
constinit base::Task* g_notice_task = nullptr;
}  // namespace

void SetNoticeDialogSlot(base::Task* task) { g_notice_task = task; }
base::Task* NoticeDialogTaskObject() { return g_notice_task; }

}  // namespace title::frontend

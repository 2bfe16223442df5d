/*
 * Keeps one process-wide pointer that Machine() looks up again on each call, so a switch applies
 * from the next call.
 */
#include "testing/board/machine_calls.h"

namespace test::board {
namespace {
title::board::MachineCalls* g_machine = nullptr;
}  // namespace

void UseMachine(title::board::MachineCalls* calls) { g_machine = calls; }

}  // namespace test::board

namespace title::board {

MachineCalls& Machine() { return test::board::g_machine != nullptr ? *test::board::g_machine : BoardsOwnMachine(); }

}  // namespace title::board

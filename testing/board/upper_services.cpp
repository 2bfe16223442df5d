/*
 * Fills the board's upward tables from the areas above it, and can replace the front end's table
 * with a copy whose two top menu answers come from bytes kept here.
 */
#include "testing/board/upper_services.h"

#include "title/board/upper/upper_services.h"
#include "title/core/flow/flow.h"
#include "title/display/display.h"
#include "title/frontend/frontend.h"
#include "title/net/net.h"

namespace test::board {
namespace {

// Kept at file level because the replacement entries are plain functions without arguments.
uint8_t g_top_menu_answers[2] = {};
title::board::BoardFrontendServices g_forced_frontend{};

uint8_t TopMenuAnswerSix() { return g_top_menu_answers[0]; }
uint8_t TopMenuAnswerSeven() { return g_top_menu_answers[1]; }

}  // namespace

void InstallUpperServices() {
  title::display::InstallBoardDisplayServices();
  title::frontend::InstallBoardFrontendServices();
  title::net::InstallBoardNetServices();
  title::core::InstallBoardFlowServices();
}

void ForceTopMenuAnswers(uint8_t code6, uint8_t code7) {
  title::frontend::InstallBoardFrontendServices();
  // Copied right after the front end's own table went in, so the other entries stay real.
  g_forced_frontend = title::board::FrontendServices();
  g_top_menu_answers[0] = code6 != 0 ? 1 : 0;
  g_top_menu_answers[1] = code7 != 0 ? 1 : 0;
  g_forced_frontend.topMenuCode6Decided = TopMenuAnswerSix;
  g_forced_frontend.topMenuCode7Decided = TopMenuAnswerSeven;
  title::board::SetBoardFrontendServices(&g_forced_frontend);
}

void ClearTopMenuAnswers() { title::frontend::InstallBoardFrontendServices(); }

}  // namespace test::board

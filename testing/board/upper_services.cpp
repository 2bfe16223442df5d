#include "testing/board/upper_services.h"

#include "title/core/flow/flow.h"
#include "title/display/display.h"
#include "title/frontend/frontend.h"
#include "title/net/net.h"

namespace test::board {

void InstallUpperServices() {
  title::display::InstallBoardDisplayServices();
  title::frontend::InstallBoardFrontendServices();
  title::net::InstallBoardNetServices();
  title::core::InstallBoardFlowServices();
}

}  // namespace test::board

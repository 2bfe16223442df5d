// The record of reported scene faults for tests. Every test program of the game program's code
// links testing_frontend_scene_faults (zqr_link_test_doubles), whose
// title::frontend::FirstSceneFaultReport takes the place of the front end's own
// (title/frontend/scene/scene_fault_record.cpp) and keeps the same record, which a test can
// forget: items of an earlier test lay at the same addresses.
#pragma once

namespace test::frontend {

// Forgets which items were reported.
void ForgetSceneDataFaults();

}  // namespace test::frontend

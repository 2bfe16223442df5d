# Adds the label nosanitize (beside the folder label) to every test zqr_test discovered from a
# target, which keeps it out of the sanitizer run. For tests that run the Vulkan driver and
# its validation layer: they leave allocations behind that LeakSanitizer reports.
include_guard(GLOBAL)
function(zqr_d3d_mark_nosanitize target)
  zqr_current_label(label)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_nosanitize.cmake)
  file(WRITE ${script}
    "foreach(t IN LISTS ${target}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};nosanitize\")\nendforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

#include "testing/d3d/lavapipe.h"

#include <cstdlib>

namespace test::d3d {

void UseLavapipe() {
  setenv("VK_ICD_FILENAMES", kLavapipeIcd, 1);
  setenv("VK_DRIVER_FILES", kLavapipeIcd, 1);
  // One software rasteriser thread keeps the pictures independent of the machine.
  setenv("LP_NUM_THREADS", "0", 0);
}

}  // namespace test::d3d

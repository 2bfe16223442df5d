// zqr_vexo_launcher_pc: the launcher window.
#include "launcher/shell/shell.h"

int main(int argc, char** argv) {
  launcher::RunLauncher(argc, argv, ZQR_LAUNCHER_DEV_BUILD, ZQR_LAUNCHER_RELEASES_URL);
}

// A stand-in for the game program. It writes what it was started with to the file named
// by ZQR_FAKE_GAME_RECORD: one line per argument ("arg ..."), the launcher's variables
// ("env NAME=value"), the working folder ("cwd ..."), whether it leads its own session
// ("session-leader 0/1") and the descriptors beyond the standard three ("extra-fd N").
// Then it waits until the file named by ZQR_FAKE_GAME_RELEASE exists (at most 20 s), and
// exits with ZQR_FAKE_GAME_EXIT or kills itself with ZQR_FAKE_GAME_SIGNAL.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* record = getenv("ZQR_FAKE_GAME_RECORD");
  if (record) {
    std::string tmp = std::string(record) + ".part";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return 90;
    for (int i = 1; i < argc; ++i) fprintf(f, "arg %s\n", argv[i]);
    const char* names[] = {"DISABLE_LAYER_NV_OPTIMUS_1", "ZQR_GUEST_WIDTH", "ZQR_GUEST_HEIGHT",
                           "ZQR_FORCE_1X_MSAA", "ZQR_SKIP_INTRO_LOGOS", "ZQR_SCREEN_MODE",
                           "ZQR_WINDOW_FULLSCREEN", "ZQR_FAKE_INHERITED"};
    for (const char* n : names) {
      if (const char* v = getenv(n)) fprintf(f, "env %s=%s\n", n, v);
    }
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) fprintf(f, "cwd %s\n", cwd);
    fprintf(f, "session-leader %d\n", getsid(0) == getpid() ? 1 : 0);
    if (DIR* d = opendir("/proc/self/fd")) {
      int own = dirfd(d);
      while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        int fd = atoi(e->d_name);
        if (fd > 2 && fd != own && fd != fileno(f)) fprintf(f, "extra-fd %d\n", fd);
      }
      closedir(d);
    }
    fclose(f);
    rename(tmp.c_str(), record);
  }
  if (const char* release = getenv("ZQR_FAKE_GAME_RELEASE")) {
    for (int i = 0; i < 2000 && access(release, F_OK) != 0; ++i) usleep(10000);
  }
  if (const char* sig = getenv("ZQR_FAKE_GAME_SIGNAL")) {
    signal(atoi(sig), SIG_DFL);
    raise(atoi(sig));
  }
  const char* code = getenv("ZQR_FAKE_GAME_EXIT");
  return code ? atoi(code) : 0;
}

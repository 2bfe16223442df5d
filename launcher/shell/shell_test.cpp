// The real window under X: it opens with its configuration, serves the embedded files,
// answers bridge calls, delivers events and exits 0 when closed. Without an X server
// (no DISPLAY and no Xvfb) these tests are skipped.
#include "launcher/shell/shell.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/process.h"
#include "launcher/shell/assets.h"
#include "testing/launcher/temp_tree.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// GTK, GLib, D-Bus, fontconfig and WebKit keep one-time allocations for the life of the
// process, and without frame pointers their stacks cannot be told apart from ours; the
// sanitizer build checks these window tests for memory errors but not for leaks (the
// core's tests keep the leak check).
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

pid_t g_xvfb = 0;

// Starts Xvfb when there is no display; the server ends with the test program.
bool EnsureDisplay() {
  // The static runs the search once, and later tests reuse its result, so at most one server is
  // started.
  static const bool ok = [] {
    if (const char* d = std::getenv("DISPLAY"); d && d[0]) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // also when the test program dies
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      // The pipe's write end stays open across execlp, and its number is passed as text; with
      // -displayfd the server picks a free display and writes the number there.
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
             "1600x1000x24", static_cast<char*>(nullptr));
      // Reached only when Xvfb could not be started. _exit skips the exit handlers and buffered
      // output copied from the test program.
      _exit(127);
    }
    // The parent's copy must be closed before the read loop, or the end of the pipe would not be
    // seen when Xvfb fails.
    close(fds[1]);
    if (pid < 0) return false;
    std::string number;
    char c;
    // Xvfb writes the display number once it accepts clients; an absent Xvfb closes the
    // pipe at once.
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // No number means that the server did not start; the child is reaped so that no zombie stays
    // behind.
    if (number.empty()) {
      waitpid(pid, nullptr, 0);
      return false;
    }
    // A number 99 becomes DISPLAY ":99". It must be set before GTK is initialised in this process.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    g_xvfb = pid;
    std::atexit([] {
      kill(g_xvfb, SIGTERM);
      waitpid(g_xvfb, nullptr, 0);
    });
    return true;
  }();
  return ok;
}

// Steps the main loop without blocking until done holds, sleeping 2 ms when nothing was pending,
// and returns false after the deadline. done may itself call Js, which pumps in turn. A done that
// is always false turns the call into a fixed wait during which events are still handled.
bool Pump(const std::function<bool()>& done, double seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

class LauncherShell : public ::testing::Test {
 protected:
  // The display is found first because GTK needs it, and GTK is initialised once for the whole
  // process. A skip here leaves shell null, and the test body does not run.
  void SetUp() override {
    setenv("GSETTINGS_BACKEND", "memory", 0);  // no settings daemon under Xvfb
    if (!EnsureDisplay()) GTEST_SKIP() << "no X display and no Xvfb";
    static bool gtk_ok = gtk_init_check(nullptr, nullptr);
    if (!gtk_ok) GTEST_SKIP() << "GTK cannot open the display";
    ShellOptions options;
    options.releases_url = "https://example.org/releases";
    shell = std::make_unique<Shell>(options);
    shell->Open();
    ASSERT_TRUE(Pump([&] {
      const char* uri = webkit_web_view_get_uri(shell->view());
      return !webkit_web_view_is_loading(shell->view()) && uri && std::string(uri) == kEntryUri;
    })) << "the entry page did not load";
  }

  // Runs an async function body in the page and returns its value as JSON.
  std::string Js(const std::string& body) {
    // The body is the inside of an async function, so it may use await and gives its value with
    // return. The result is JSON text: a string arrives with its quotes, a value without a JSON
    // form as the word undefined, and a thrown error as text starting with "error: ".
    struct Result {
      bool done = false;
      std::string json;
    } result;
    webkit_web_view_call_async_javascript_function(
        shell->view(), body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* obj, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(obj), res, &error);
          if (v) {
            char* json = jsc_value_to_json(v, 0);
            r->json = json ? json : "undefined";
            g_free(json);
            g_object_unref(v);
          } else {
            r->json = std::string("error: ") + (error ? error->message : "?");
            if (error) g_error_free(error);
          }
          r->done = true;
        },
        &result);
    EXPECT_TRUE(Pump([&] { return result.done; })) << body;
    return result.json;
  }

  // Members are destroyed in reverse order, so the shell goes first, while its data folder still
  // exists.
  test::launcher::TempDir tmp;
  test::launcher::ScopedEnv data_home{"XDG_DATA_HOME", tmp.path().string()};
  std::unique_ptr<Shell> shell;
};

TEST_F(LauncherShell, WindowHasItsConfiguration) {
  GtkWindow* w = shell->window();
  EXPECT_STREQ(gtk_window_get_title(w), "Quorvane");
  EXPECT_STREQ(gtk_widget_get_name(GTK_WIDGET(w)), "main");
  int width = 0, height = 0;
  gtk_window_get_default_size(w, &width, &height);
  EXPECT_EQ(width, 1080);
  EXPECT_EQ(height, 640);
  EXPECT_TRUE(gtk_window_get_resizable(w));
  GdkRGBA bg;
  webkit_web_view_get_background_color(shell->view(), &bg);
  // The blue part is 36 / 255, about 0.141, which tells the launcher's colour from WebKit's
  // default white with its 1.0.
  EXPECT_NEAR(bg.blue, 0x24 / 255.0, 1e-6);
  EXPECT_EQ(bg.alpha, 1.0);
}

// Fetches each file of the front end's build output through the scheme and compares it with the
// one on disk, so a missing, stale or wrongly typed asset fails here.
TEST_F(LauncherShell, SchemeServesTheEmbeddedFilesUnchanged) {
  size_t checked = 0;
  for (auto& entry : fs::recursive_directory_iterator(ZQR_LAUNCHER_UI_DIST)) {
    if (!entry.is_regular_file()) continue;
    // The key has the form that FindAsset compares with: assets/a.js under the output folder
    // becomes /assets/a.js.
    std::string key = "/" + fs::relative(entry.path(), ZQR_LAUNCHER_UI_DIST).generic_string();
    // The bytes come back as base64, since JSON text cannot carry arbitrary bytes. apply passes
    // each byte as an argument, and engines limit their number, hence the slices: 20000 bytes take
    // three rounds of 8192, 8192 and 3616.
    std::string answer = Js(
        "const r = await fetch(" + nlohmann::json(key).dump() + ");"
        "const bytes = new Uint8Array(await r.arrayBuffer());"
        "let bin = ''; for (let i = 0; i < bytes.length; i += 8192) "
        "bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));"
        "return { status: r.status, type: r.headers.get('content-type'), "
        "csp: r.headers.get('content-security-policy'), data: btoa(bin) };");
    auto j = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(j.is_object()) << key << ": " << answer.substr(0, 200);
    EXPECT_EQ(j["status"], 200) << key;
    EXPECT_EQ(j["type"], std::string(MimeTypeFor(key))) << key;
    EXPECT_NE(j["csp"].get<std::string>().find("default-src 'self'"), std::string::npos);
    gsize len = 0;
    guchar* raw = g_base64_decode(j["data"].get<std::string>().c_str(), &len);
    std::string served(reinterpret_cast<char*>(raw), len);
    g_free(raw);
    EXPECT_TRUE(served == test::launcher::ReadFile(entry.path())) << key << " differs";
    ++checked;
  }
  // Without this an empty output folder would pass with nothing compared.
  EXPECT_GE(checked, 1u);
  EXPECT_EQ(Js("const r = await fetch('/assets/missing.js'); return r.status;"), "404");
}

TEST_F(LauncherShell, BridgeAnswersCallsAndDeliversEvents) {
  auto same = [](const std::string& a, const std::string& b) {
    return nlohmann::json::parse(a, nullptr, false) == nlohmann::json::parse(b, nullptr, false);
  };
  EXPECT_TRUE(same(Js("return await window.__ZQR__.invoke('get_game_status', {});"),
                   R"({"running":false,"pid":null,"exitCode":null,"message":""})"));
  // Names are case-sensitive, so the capital L makes this one unknown. typeof shows that the
  // failure is a plain string and not an Error object; the outer quotes come from Js returning
  // JSON.
  EXPECT_EQ(Js("try { await window.__ZQR__.invoke('Launch_game'); return 'resolved'; }"
               " catch (e) { return typeof e + ':' + e; }"),
            "\"string:Command Launch_game not found\"");
  EXPECT_EQ(Js("try { await window.__ZQR__.invoke('validate_game_dir', {}); return 'resolved'; }"
               " catch (e) { return e; }"),
            "\"invalid args `path` for command `validate_game_dir`: command validate_game_dir "
            "missing required key path\"");
  // A blank path is still a complete call, so the promise resolves and the result's message tells
  // the problem.
  EXPECT_EQ(Js("const v = await window.__ZQR__.invoke('validate_game_dir', {path: '  '});"
               " return v.message;"),
            "\"No game data folder configured.\"");

  Js("window.__seen = []; window.__unlisten = await window.__ZQR__.listen('game-status',"
     " (e) => window.__seen.push(e.payload)); return 0;");
  std::thread([s = shell.get()] {
    s->SendEvent("game-status", R"({"running":true,"pid":7,"exitCode":null,"message":"m"})");
  }).join();
  ASSERT_TRUE(Pump([&] { return Js("return window.__seen.length;") == "1"; }, 10));
  EXPECT_TRUE(same(Js("return window.__seen[0];"),
                   R"({"running":true,"pid":7,"exitCode":null,"message":"m"})"));
  // There is no event to wait for after unlistening, so the loop runs for 0.2 seconds to let a
  // wrong delivery show before the count is checked.
  Js("window.__unlisten(); return 0;");
  shell->SendEvent("game-status", "{}");
  Pump([] { return false; }, 0.2);
  EXPECT_EQ(Js("return window.__seen.length;"), "1");
}

// Finds an open dialog window of the given type.
template <class Pred>
GtkWidget* FindToplevel(Pred pred) {
  // The list must be freed, but its widgets are not ours. Windows that exist without being shown
  // are passed over, and the last match wins.
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next) {
    if (pred(GTK_WIDGET(l->data)) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

TEST_F(LauncherShell, DialogsAnswerThroughTheirOwnChannel) {
  // confirm: Ok gives true, Cancel false.
  for (auto [response, expected] : {std::pair{GTK_RESPONSE_OK, "true"}, std::pair{GTK_RESPONSE_CANCEL, "false"}}) {
    // The answer is stored, not awaited: Js returns only when its function ends, and the dialog is
    // answered after that, so awaiting it here would run into Js's time limit.
    Js("window.__answer = undefined; window.__ZQR__.dialog.confirm('Delete the imported copy?',"
       " { title: 'Delete', kind: 'warning' }).then((v) => { window.__answer = v; }); return 0;");
    GtkWidget* box = nullptr;
    ASSERT_TRUE(Pump([&] { return (box = FindToplevel([](GtkWidget* w) { return GTK_IS_MESSAGE_DIALOG(w); })); }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Delete");
    gtk_dialog_response(GTK_DIALOG(box), response);
    ASSERT_TRUE(Pump([&] { return Js("return window.__answer;") == expected; }, 10));
  }
  // open: the chosen folder, or null when cancelled.
  for (bool accept : {true, false}) {
    // The marker is 'pending' because null is a real answer here and must differ from no answer
    // yet.
    Js("window.__answer = 'pending'; window.__ZQR__.dialog.open({ directory: true, multiple: false,"
       " title: 'Select your _unpacked folder' }).then((v) => { window.__answer = v; }); return 0;");
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(Pump([&] { return (chooser = FindToplevel([](GtkWidget* w) { return GTK_IS_FILE_CHOOSER(w); })); }));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // The folder is set in both rounds, so the cancelled one shows that a selection alone does not
    // reach the page.
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), tmp.path().c_str());
    // The chooser selects the folder once it has loaded the folder's parent, which takes a
    // while on a loaded machine: answer only when the selection is there.
    if (accept) {
      EXPECT_TRUE(Pump([&] {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        const bool there = chosen != nullptr && tmp.path() == chosen;
        g_free(chosen);
        return there;
      }, 20));
    }
    Pump([] { return false; }, 0.1);
    gtk_dialog_response(GTK_DIALOG(chooser), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(Pump([&] { return Js("return window.__answer;") != "\"pending\""; }, 10));
    if (accept) {
      EXPECT_EQ(Js("return window.__answer;"), nlohmann::json(tmp.path().string()).dump());
    } else {
      EXPECT_EQ(Js("return window.__answer;"), "null");
    }
  }
}

TEST_F(LauncherShell, StaysOnItsOwnPages) {
  // This is refused for its target, and the next call because it asks for a new window, although
  // its address is the launcher's own. The half second of pumping gives a wrongly allowed load
  // time to change the view's address.
  Js("location.href = 'https://example.org/'; return 0;");
  Js("window.open('zqr://app/index.html'); return 0;");
  Pump([] { return false; }, 0.5);
  EXPECT_STREQ(webkit_web_view_get_uri(shell->view()), kEntryUri);
}

TEST_F(LauncherShell, ClosingTheWindowEndsTheLoopWithStatusZero) {
  gtk_window_close(shell->window());
  // Keeps the test from hanging when the window does not close. RunUntilClosed returns 0 either
  // way, so closed() tells the cases apart. A guard that has fired has removed its own source, so
  // it is removed below only after a real close.
  guint guard = g_timeout_add_seconds(20, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  EXPECT_EQ(shell->RunUntilClosed(), 0);
  EXPECT_TRUE(shell->closed());
  if (shell->closed()) g_source_remove(guard);
}

}  // namespace
}  // namespace launcher

namespace launcher {
namespace {

// Runs the window program with a shell command line; returns its exit status and output.
std::pair<int, std::string> RunProgram(const std::string& env_and_args) {
  std::string cmd = env_and_args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // pclose gives a wait status, not an exit code: a program that exits with 2 is decoded to 2, and
  // one ended by a signal becomes -1.
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Arguments are checked before the display, so the first run ends with 2 on any machine. The
// second drops both display variables, so GTK cannot start even where a display exists.
TEST(LauncherProgram, StartFailures) {
  auto bad = RunProgram(std::string(ZQR_LAUNCHER_PROGRAM) + " --no-such-option");
  EXPECT_EQ(bad.first, 2);
  EXPECT_NE(bad.second.find("unknown option '--no-such-option'"), std::string::npos) << bad.second;
  auto no_display = RunProgram(std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") + ZQR_LAUNCHER_PROGRAM);
  EXPECT_EQ(no_display.first, 101);
  EXPECT_NE(no_display.second.find("error while running Quorvane PC Launcher: "), std::string::npos)
      << no_display.second;
}

// The real program: its page starts up and asks for the settings through the bridge,
// which creates the app data folder.
TEST(LauncherProgram, PageReachesTheCommandsThroughTheRealWindow) {
  if (ZQR_LAUNCHER_UI_PLACEHOLDER) {
    GTEST_SKIP() << "the launcher embeds the placeholder page, which calls no command (the front end's npm "
                    "packages are not installed)";
  }
  if (!EnsureDisplay()) GTEST_SKIP() << "no X display and no Xvfb";
  test::launcher::TempDir home;
  SpawnRequest request;
  request.program = ZQR_LAUNCHER_PROGRAM;
  // XDG_DATA_HOME is the temporary folder itself, so the app data folder is expected directly
  // under it.
  request.env = {{"HOME", (home / "home").string()},     {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()}, {"XDG_DATA_HOME", home.path().string()},
                 {"GSETTINGS_BACKEND", "memory"}};
  auto spawned = SpawnProcess(request);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  pid_t pid = *spawned;
  const fs::path app_data = home / "com.zqrvexo.launcher";
  bool created = false;
  // Waits up to 600 times 50 ms, which is 30 seconds, and stops once the folder exists.
  for (int i = 0; i < 600 && !created; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    created = fs::is_directory(app_data);
  }
  int status = 0;
  // With WNOHANG, 0 means that the child is still running; its pid would mean that it has already
  // ended.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the launcher ended early";
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  EXPECT_TRUE(created) << "the page never called a command";
}

}  // namespace
}  // namespace launcher

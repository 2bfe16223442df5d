// The command interface driven through the dispatcher, as the front end and the
// command-line tool drive it, on temporary app data folders.
#include "launcher/launcher.h"

#include <pthread.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "launcher/fs_util.h"
#include "launcher/records.h"
#include "launcher/settings_file.h"
#include "launcher/title_folder.h"
#include "testing/launcher/fault_injection.h"
#include "testing/launcher/job_thread.h"
#include "testing/launcher/temp_tree.h"

namespace launcher {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::launcher::ReadFile;
using test::launcher::ScopedEnv;
using test::launcher::TempDir;
using test::launcher::WriteFile;

class TestHost : public LauncherHost {
 public:
  Outcome<fs::path> AppDataFolder() override {
    if (!resolver_error.empty()) return Failure{resolver_error};
    return app_data;
  }
  void SendEvent(std::string_view name, const std::string& payload) override {
    std::lock_guard lock(mutex);
    events.push_back(std::string(name) + " " + payload);
    changed.notify_all();
  }
  std::optional<fs::path> OwnExecutable() override { return own_executable; }
  std::optional<fs::path> WorkingFolder() override { return std::nullopt; }
  std::string OpenerProgram() override { return opener; }

  std::vector<std::string> WaitForEvents(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= n; });
    return events;
  }

  fs::path app_data;
  std::string resolver_error;
  std::optional<fs::path> own_executable;
  std::string opener = "xdg-open";
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
};

using test::launcher::AllocationFault;
using test::launcher::FaultScope;
using test::launcher::OsCall;
using test::launcher::OsFault;

class LauncherCommands : public ::testing::Test {
 protected:
  LauncherCommands() {
    host->app_data = tmp / "appdata";
    host->own_executable = tmp / "bin" / "zqr_vexo_launcher_pc";
    options.releases_url = "https://example.org/releases";
    launcher = std::make_unique<Launcher>(host, options);
  }

  Reply Call(const std::string& name, const std::string& args = "{}") {
    return launcher->Call(name, Json::parse(args));
  }
  std::string Ok(const std::string& name, const std::string& args = "{}") {
    Reply r = Call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.text;
    return r.text;
  }
  std::string Err(const std::string& name, const std::string& args = "{}") {
    Reply r = Call(name, args);
    EXPECT_FALSE(r.ok) << name << ": " << r.text;
    return r.text;
  }
  static std::string Quote(const fs::path& p) { return Json(p.string()).dump(); }

  // Makes the launcher again with one blocking thread and answers that thread, on which a
  // job's allocation can then be made to fail.
  std::thread::id OneJobThread() {
    options.blocking_threads = 1;
    launcher = std::make_unique<Launcher>(host, options);
    MakeGame(tmp / "probe");
    return test::launcher::JobThread(*launcher, tmp / "probe");
  }

  void MakeGame(const fs::path& folder) {
    WriteFile(folder / "default.xex", "XEX2");
    WriteFile(folder / "data/a.bin", "abc");
  }

  TempDir tmp;
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  LauncherOptions options;
  std::unique_ptr<Launcher> launcher;
};

TEST_F(LauncherCommands, UnknownNamesAreNotFound) {
  for (const char* name : {"launch", "LAUNCH_GAME", "launch_game ", "", "Load_settings"}) {
    Reply r = Call(name);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, std::string("Command ") + name + " not found");
  }
  EXPECT_FALSE(PathExists(host->app_data));
}

TEST_F(LauncherCommands, ArgumentErrors) {
  struct Case {
    const char* name;
    const char* args;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"validate_game_dir", "{}",
       "invalid args `path` for command `validate_game_dir`: command validate_game_dir missing "
       "required key path"},
      {"validate_game_dir", "[]",
       "invalid args `path` for command `validate_game_dir`: command validate_game_dir missing "
       "required key path"},
      {"validate_game_dir", R"({"path":5})",
       "invalid args `path` for command `validate_game_dir`: invalid type: integer `5`, expected "
       "a string"},
      {"validate_game_dir", R"({"path":null})",
       "invalid args `path` for command `validate_game_dir`: invalid type: null, expected a "
       "string"},
      {"import_game_dir", R"({"source_path":"/x"})",
       "invalid args `sourcePath` for command `import_game_dir`: command import_game_dir missing "
       "required key sourcePath"},
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      {"save_settings", R"({"settings":"text"})",
       "invalid args `settings` for command `save_settings`: invalid type: string \"text\", "
       "expected struct AppSettings"},
      {"save_settings", R"({"settings":{"skipIntroLogos":null}})",
       "invalid args `settings` for command `save_settings`: invalid type: null, expected a "
       "boolean"},
      {"save_settings", R"({"settings":[1,2,3,4,5,6,7,8,9,10]})",
       "invalid args `settings` for command `save_settings`: invalid type: integer `1`, expected "
       "a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(Err(c.name, c.args), c.text) << c.name << " " << c.args;
  EXPECT_FALSE(PathExists(host->app_data / kSettingsFileName));
}

TEST_F(LauncherCommands, AppDataFolderFailuresReachEveryCommandThatNeedsIt) {
  WriteFile(host->app_data, "a file where the folder belongs");
  MakeGame(tmp / "game");
  const std::string created = "Failed to create app data directory " + host->app_data.string() + ": ";
  for (auto [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"load_settings", "{}"},
           {"save_settings", R"({"settings":{}})"},
           {"import_game_dir", R"({"sourcePath":)" + Quote(tmp / "game") + "}"},
           {"delete_game_data", "{}"},
           {"clear_shader_cache", "{}"},
           {"launch_game", "{}"},
           {"list_mods", "{}"},
           {"open_mods_folder", "{}"}}) {
    EXPECT_THAT(Err(name, args), StartsWith(created)) << name;
  }
  EXPECT_EQ(Ok("get_game_status"), R"({"running":false,"pid":null,"exitCode":null,"message":""})");
  EXPECT_THAT(Ok("validate_game_dir", R"({"path":)" + Quote(tmp / "game") + "}"),
              StartsWith(R"({"valid":true)"));
  EXPECT_FALSE(launcher->LaunchInProgress());

  host->resolver_error = "no home directory found";
  EXPECT_EQ(Err("load_settings"), "Failed to resolve app data directory: no home directory found");
}

TEST_F(LauncherCommands, SettingsLoadAndSave) {
  const fs::path file = host->app_data / kSettingsFileName;
  EXPECT_EQ(Ok("load_settings"), ToCompactJson(AppSettings{}));
  EXPECT_FALSE(PathExists(file));  // a load never writes

  WriteFile(file, ToPrettyJson(AppSettings{"1080p", "1x", true, true, false, "original", "/g",
                                           true, false}));
  std::string saved = Ok("save_settings", R"({"settings":{"msaaMode":"1x","extra":1}})");
  AppSettings expected;
  expected.msaaMode = "1x";
  EXPECT_EQ(saved, ToCompactJson(expected));
  EXPECT_EQ(ReadFile(file), ToPrettyJson(expected));
  EXPECT_EQ(Ok("load_settings"), ToCompactJson(expected));
  EXPECT_EQ(Ok("save_settings", R"({"settings":{}})").size(), 212u);
  EXPECT_EQ(ReadFile(file).size(), 249u);

  // Broken files load as the defaults, whole.
  for (std::string broken :
       {std::string(R"({"gameDataPath":"/kept?","skipIntroLogos":null})"),
        std::string(R"({"gameDataPath":"/kept?","skipIntroLogos":"yes"})"),
        std::string("\xEF\xBB\xBF{\"gameDataPath\":\"/kept?\"}"),
        std::string("{\"gameDataPath\":\"/kept?\xff\"}"),
        std::string(R"({"gameDataPath":"/kept?","gameDataPath":"/kept?"})"),
        std::string(R"({"gameDataPath":"/kept?"} trailing)")}) {
    WriteFile(file, broken);
    EXPECT_EQ(Ok("load_settings"), ToCompactJson(AppSettings{})) << broken;
    EXPECT_EQ(ReadFile(file), broken);  // and stay as they are until the next save
  }
  WriteFile(file, R"({"gameDataPath":"/only"})");
  EXPECT_THAT(Ok("load_settings"), HasSubstr(R"("gameDataPath":"/only")"));

  // Neither a FIFO (which would block a plain open) nor an oversized file is read.
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(Ok("load_settings"), ToCompactJson(AppSettings{}));
  fs::remove(file);
  WriteFile(file, R"({"gameDataPath":")" + std::string(kMaxSettingsFileBytes, 'x') + "\"}");
  EXPECT_EQ(Ok("load_settings"), ToCompactJson(AppSettings{}));

  fs::remove(file);
  fs::create_directories(file);
  EXPECT_EQ(Ok("load_settings"), ToCompactJson(AppSettings{}));
  fs::remove(file);

  {
    FaultScope full(OsFault{.call = OsCall::kWrite, .path = host->app_data, .below = true, .error = ENOSPC});
    EXPECT_EQ(Err("save_settings", R"({"settings":{}})"),
              "Failed to write " + file.string() + ": No space left on device (os error 28)");
  }
  {
    AllocationFault job(OneJobThread());
    job.Arm();
    EXPECT_EQ(Err("save_settings", R"({"settings":{}})"),
              "Failed to write " + file.string() + ": background task failed");
    job.Arm();
    EXPECT_EQ(Ok("load_settings"), ToCompactJson(AppSettings{}));
    EXPECT_TRUE(job.happened());
  }
  // Nothing but the settings file is left in the folder (no temporary files).
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(host->app_data)) names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::IsEmpty());
}

TEST_F(LauncherCommands, ASaveKeepsABrokenFileOnceBesideIt) {
  using namespace std::string_literals;
  const fs::path file = host->app_data / kSettingsFileName;
  const fs::path bad = host->app_data / (std::string(kSettingsFileName) + kBrokenSettingsSuffix);
  fs::create_directories(host->app_data);
  AppSettings one;
  one.msaaMode = "1x";
  for (std::string broken :
       {std::string("\xEF\xBB\xBF{\"gameDataPath\":\"/mine\"}"),
        std::string(R"({"gameDataPath":"/mine"} trailing)"),
        std::string(R"({"gameDataPath":"/mine",)"),
        "{\"gameDataPath\":\"/mine\"}\0junk"s,
        std::string("{\"gameDataPath\":\"/mine\xff\"}"),
        std::string(R"({"gameDataPath":")") + std::string(kMaxSettingsFileBytes, 'x') + "\"}"}) {
    fs::remove(bad);
    WriteFile(file, broken);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Ok("save_settings", R"({"settings":{"msaaMode":"1x"}})"), ToCompactJson(one));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(file), ToPrettyJson(one));
    EXPECT_EQ(ReadFile(bad), broken) << broken.substr(0, 40);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_THAT(log, HasSubstr(bad.string()));
    // Once: the next save replaces a good file and leaves the kept one alone.
    ::testing::internal::CaptureStderr();
    Ok("save_settings", R"({"settings":{}})");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadFile(bad), broken);
    EXPECT_EQ(ReadFile(file), ToPrettyJson(AppSettings{}));
  }
  // A good file, or none, leaves no copy.
  fs::remove(bad);
  Ok("save_settings", R"({"settings":{}})");
  fs::remove(file);
  Ok("save_settings", R"({"settings":{}})");
  EXPECT_FALSE(PathExists(bad));
}

// A folder in the settings file's place is set aside as a broken file is, so that saves and
// imports work again; a second one finds the first name taken and takes the next.
TEST_F(LauncherCommands, AFolderInTheSettingsPlaceIsSetAside) {
  const fs::path file = host->app_data / kSettingsFileName;
  const std::string bad = file.string() + kBrokenSettingsSuffix;
  MakeGame(tmp / "game");
  struct Case {
    const char* command;
    std::string args;
    std::string aside;
  };
  const Case cases[] = {
      {"save_settings", R"({"settings":{"msaaMode":"1x"}})", bad},
      {"import_game_dir", R"({"sourcePath":)" + Quote(tmp / "game") + "}", bad + ".1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(file);
    WriteFile(file / "note", "mine");
    ::testing::internal::CaptureStderr();
    Ok(c.command, c.args);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(fs::path(c.aside) / "note"), "mine");
    EXPECT_EQ(log, "launcher: " + file.string() + " was a folder, not the settings; set aside as " + c.aside + "\n");
    ASSERT_TRUE(IsRegularFile(file));
    EXPECT_EQ(ReadFile(file), ToPrettyJson(LoadSettingsFromFolder(host->app_data)));
  }
  EXPECT_EQ(LoadSettingsFromFolder(host->app_data).gameDataPath, (host->app_data / kUnpackedName).string());
  EXPECT_TRUE(IsRegularFile(host->app_data / kUnpackedName / "default.xex"));
}

TEST_F(LauncherCommands, ValidateImportAndDelete) {
  MakeGame(tmp / "pick" / "_unpacked");
  EXPECT_EQ(Ok("validate_game_dir", R"({"path":" \t "})"),
            R"({"valid":false,"resolvedPath":"","fileCount":0,"totalBytes":0,"message":"No game data folder configured."})");
  EXPECT_EQ(Ok("validate_game_dir", R"({"path":)" + Quote(tmp / "nothing") + "}"),
            R"({"valid":false,"resolvedPath":)" + Quote(tmp / "nothing") +
                R"(,"fileCount":0,"totalBytes":0,"message":"default.xex was not found in the selected folder or its _unpacked subfolder."})");
  EXPECT_EQ(Ok("validate_game_dir", R"({"path":)" + Quote("  " + (tmp / "pick").string() + " \n") + "}"),
            R"({"valid":true,"resolvedPath":)" + Quote(tmp / "pick/_unpacked") +
                R"(,"fileCount":2,"totalBytes":7,"message":"Valid Quorvane VEXO folder (2 files)."})");

  EXPECT_EQ(Err("import_game_dir", R"({"sourcePath":""})"), "No game data folder configured.");
  EXPECT_FALSE(PathExists(host->app_data));

  const fs::path stored = host->app_data / "_unpacked";
  EXPECT_EQ(Ok("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "pick") + "}"),
            R"({"valid":true,"resolvedPath":)" + Quote(stored) +
                R"(,"fileCount":2,"totalBytes":7,"message":"Imported 2 files into launcher storage."})");
  EXPECT_EQ(ReadFile(stored / "data/a.bin"), "abc");
  AppSettings s = LoadSettingsFromFolder(host->app_data);
  EXPECT_EQ(s.gameDataPath, stored.string());
  EXPECT_TRUE(s.onboardingCompleted);

  AppSettings after = s;
  after.gameDataPath.clear();
  EXPECT_EQ(Ok("delete_game_data"), ToCompactJson(after));
  EXPECT_FALSE(PathExists(stored));
  EXPECT_EQ(Ok("delete_game_data"), ToCompactJson(after));  // nothing imported: still fine
}

// A socket bound at `path`, its name left behind when the test closes it.
void BindSocket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::copy(path.native().begin(), path.native().end(), address.sun_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// Anything but a regular file in the storage lock's place (a folder, a link, a FIFO, a socket)
// would refuse every import and delete for good: it is set aside whole under the first free
// "_storage.lock.bad" name, with one line saying so, and the command goes on with a lock file
// of its own. What a link points to is never touched, nor what a folder holds.
TEST_F(LauncherCommands, AnOddEntryInTheStorageLocksPlaceIsSetAside) {
  MakeGame(tmp / "game");
  const fs::path lock = host->app_data / kStorageLockName;
  WriteFile(tmp / "mine/saved.txt", "the player's");
  WriteFile(tmp / "mine.txt", "the player's file");
  struct Case {
    const char* what;
    const char* says;  // how the line names it
    std::function<void()> make;
    std::function<void(const fs::path& aside)> check;
  };
  const Case cases[] = {
      {"a folder", "a folder",
       [&] { WriteFile(lock / "note", "inside"); },
       [&](const fs::path& aside) { EXPECT_EQ(ReadFile(aside / "note"), "inside"); }},
      {"a link to a folder", "a link",
       [&] { fs::create_symlink(tmp / "mine", lock); },
       [&](const fs::path& aside) { EXPECT_EQ(fs::read_symlink(aside), tmp / "mine"); }},
      {"a link to a file", "a link",
       [&] { fs::create_symlink(tmp / "mine.txt", lock); },
       [&](const fs::path& aside) { EXPECT_EQ(fs::read_symlink(aside), tmp / "mine.txt"); }},
      {"a link to the stored copy", "a link",
       [&] { fs::create_symlink(kUnpackedName, lock); },
       [&](const fs::path& aside) { EXPECT_EQ(fs::read_symlink(aside), kUnpackedName); }},
      {"a link to nothing", "a link",
       [&] { fs::create_symlink(tmp / "nothing", lock); },
       [&](const fs::path& aside) { EXPECT_EQ(fs::read_symlink(aside), tmp / "nothing"); }},
      {"a FIFO", "a FIFO",
       [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
       [&](const fs::path& aside) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(aside))); }},
      {"a socket", "a socket",
       [&] { BindSocket(lock); },
       [&](const fs::path& aside) { EXPECT_TRUE(fs::is_socket(fs::symlink_status(aside))); }},
  };
  int set_aside = 0;
  for (const Case& c : cases) {
    for (const char* command : {"import_game_dir", "delete_game_data"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + command);
      fs::create_directories(host->app_data);
      fs::remove_all(lock);  // a link goes as a link
      c.make();
      const std::string args =
          command == std::string("import_game_dir") ? R"({"sourcePath":)" + Quote(tmp / "game") + "}" : "{}";
      ::testing::internal::CaptureStderr();
      Ok(command, args);
      const std::string log = ::testing::internal::GetCapturedStderr();
      const fs::path aside = lock.string() + (set_aside == 0 ? ".bad" : ".bad." + std::to_string(set_aside));
      ++set_aside;
      EXPECT_EQ(log, "launcher: " + lock.string() + " was " + c.says + ", not the storage lock; set aside as " +
                         aside.string() + "\n");
      EXPECT_TRUE(PathExists(aside));
      if (PathExists(aside)) c.check(aside);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
      EXPECT_EQ(IsRegularFile(host->app_data / kUnpackedName / "default.xex"), command == std::string("import_game_dir"));
    }
  }
  EXPECT_EQ(ReadFile(tmp / "mine/saved.txt"), "the player's");
  EXPECT_EQ(ReadFile(tmp / "mine.txt"), "the player's file");
  EXPECT_FALSE(PathExists(tmp / "nothing"));
  // A lock file in its place is kept as it is, and nothing more is set aside.
  ::testing::internal::CaptureStderr();
  Ok("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "game") + "}");
  Ok("delete_game_data");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(PathExists(lock.string() + ".bad." + std::to_string(set_aside)));
}

// The settings keep the stored copy's path as UTF-8 text: a storage folder whose path is not
// valid UTF-8 could not be found again from them, so the import is refused before it copies.
TEST_F(LauncherCommands, AStorageFolderWhosePathIsNotUtf8IsRefusedBeforeTheCopy) {
  MakeGame(tmp / "pick");
  host->app_data = tmp / "data\xff" / "com.zqrvexo.launcher";
  EXPECT_EQ(Err("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "pick") + "}"),
            "The launcher's storage folder " + PathText(host->app_data) +
                " has a path that is not valid UTF-8, which its settings cannot keep; set "
                "XDG_DATA_HOME (or HOME) to a folder whose path is valid UTF-8.");
  EXPECT_FALSE(PathExists(host->app_data / kUnpackedName));
  EXPECT_FALSE(PathExists(host->app_data / kStagingName));
  EXPECT_EQ(LoadSettingsFromFolder(host->app_data).gameDataPath, "");
}

// A job ends abnormally when it throws: when memory runs out, the only way the jobs' code throws.
// Each command's first job has its first allocation fail.
TEST_F(LauncherCommands, BackgroundJobFailures) {
  MakeGame(tmp / "game");
  AllocationFault job(OneJobThread());
  const std::string why = "background job ended abnormally: std::bad_alloc";
  struct Case {
    const char* name;
    const char* args;
    std::string text;
  };
  const Case cases[] = {
      {"validate_game_dir", R"({"path":"/x"})", "Validation task failed: " + why},
      {"import_game_dir", R"({"sourcePath":"/x"})", "Validation task failed: " + why},
      {"clear_shader_cache", "{}", "Cache clear task failed: " + why},
      {"list_mods", "{}", "Failed to create mods directory: background task failed"},
      {"open_mods_folder", "{}", "Failed to create mods directory: background task failed"},
  };
  for (const Case& c : cases) {
    job.Arm();
    EXPECT_EQ(Err(c.name, c.args), c.text) << c.name;
    EXPECT_TRUE(job.happened()) << c.name;
  }
}

// The validation job passes; the job that starts once the storage folder is locked fails.
TEST_F(LauncherCommands, ImportAndDeleteJobFailures) {
  MakeGame(tmp / "game");
  AllocationFault job(OneJobThread());
  FaultScope locked(OsFault{.call = OsCall::kOpenFile, .path = host->app_data / kStorageLockName,
                            .then = [&job] { job.Arm(); }});
  EXPECT_EQ(Err("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "game") + "}"),
            "Import task failed: background job ended abnormally: std::bad_alloc");
  EXPECT_EQ(Err("delete_game_data"),
            "Delete task failed: background job ended abnormally: std::bad_alloc");
  EXPECT_EQ(locked.fired(), 2);
}

// The descriptors this process holds open on `folder` or below it.
int OpenBelow(const fs::path& folder) {
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.native().starts_with(folder.native())) ++count;
  }
  return count;
}

// Memory that runs out in the middle of a job (here: right after the job's named call) ends it
// abnormally with nothing left open: not the mods folder being listed, not a folder being
// emptied, not the files of a copy (one that had to fall back from copy_file_range).
TEST_F(LauncherCommands, AJobWhoseMemoryRunsOutLeavesNothingOpen) {
  MakeGame(tmp / "game");
  WriteFile(host->app_data / "mods/m1/mod.json", R"({"name":"Mod"})");
  WriteFile(host->app_data / kUnpackedName / "default.xex", "XEX2");
  const fs::path data = tmp.path();
  AllocationFault job(OneJobThread());
  const std::string why = "background job ended abnormally: std::bad_alloc";
  struct Case {
    const char* name;
    std::string args;
    OsFault after;
    std::string text;
  };
  const Case cases[] = {
      {"list_mods", "{}", {.call = OsCall::kOpenFolder, .path = host->app_data / "mods"}, "Mod scan failed: " + why},
      {"delete_game_data", "{}", {.call = OsCall::kOpenFolder, .path = host->app_data / kUnpackedName},
       "Delete task failed: " + why},
      {"import_game_dir", R"({"sourcePath":)" + Quote(tmp / "game") + "}",
       {.call = OsCall::kCopyData, .nth = 1, .error = EXDEV}, "Import task failed: " + why},
  };
  for (const Case& c : cases) {
    OsFault after = c.after;
    after.then = [&job] { job.Arm(); };
    FaultScope scope(after);
    EXPECT_EQ(Err(c.name, c.args), c.text) << c.name;
    EXPECT_TRUE(job.happened()) << c.name;
    EXPECT_EQ(OpenBelow(data), 0) << c.name;
  }
}

TEST_F(LauncherCommands, ClearShaderCacheCounts) {
  WriteFile(host->app_data / "cache/a", "1234");
  WriteFile(host->app_data / "vk_cache/b/c", "12");
  EXPECT_EQ(Ok("clear_shader_cache"), R"({"deletedFiles":2,"freedBytes":6})");
  EXPECT_EQ(Ok("clear_shader_cache"), R"({"deletedFiles":0,"freedBytes":0})");
  EXPECT_FALSE(PathExists(host->app_data / "shadercache"));
  // Beside a located game program too.
  fs::create_directories(tmp / "bin");
  WriteFile(tmp / "bin/zqr_vexo", "");
  WriteFile(tmp / "bin/shadercache/x", "123");
  EXPECT_EQ(Ok("clear_shader_cache"), R"({"deletedFiles":1,"freedBytes":3})");
}

TEST_F(LauncherCommands, ModsListing) {
  const fs::path mods = host->app_data / "mods";
  EXPECT_EQ(Ok("list_mods"), R"({"modsDir":)" + Quote(mods) + R"(,"mods":[]})");
  EXPECT_TRUE(IsFolder(mods));
  WriteFile(mods / "m1/mod.json", R"({"name":"Mod"})");
  EXPECT_EQ(Ok("list_mods"),
            R"({"modsDir":)" + Quote(mods) + R"(,"mods":[{"id":"m1","name":"Mod","version":"0.1.0","author":"Community","description":"","path":)" +
                Quote(mods / "m1") + "}]}");
  fs::remove_all(mods);
  WriteFile(mods, "file");
  EXPECT_THAT(Err("list_mods"), StartsWith("Failed to create mods directory: "));
  EXPECT_THAT(Err("open_mods_folder"), StartsWith("Failed to create mods directory: "));
}

TEST_F(LauncherCommands, OutsideOpeners) {
  const fs::path record = tmp / "opened.txt";
  const fs::path opener = tmp / "opener.sh";
  // One write per call, so that openers running at the same time cannot interleave their lines.
  WriteFile(opener, "#!/bin/sh\nline=$(printf '%s|' \"$@\")\nprintf '%s\\n' \"$line\" >> " + record.string() + "\n");
  fs::permissions(opener, fs::perms::owner_all);
  host->opener = opener.string();
  const fs::path mods = host->app_data / "mods";
  EXPECT_EQ(Ok("open_mods_folder"), Quote(mods));
  EXPECT_TRUE(IsFolder(mods));
  EXPECT_EQ(Ok("open_mods_folder"), Quote(mods));
  EXPECT_EQ(Ok("open_releases_page"), "null");
  // The openers run on their own, in any order.
  auto lines = [&] {
    std::vector<std::string> out;
    std::string text = ReadFile(record);
    for (size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (int i = 0; i < 500 && lines().size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{mods.string() + "|", mods.string() + "|",
                                               "https://example.org/releases|"}));

  host->opener = (tmp / "no_such_opener").string();
  EXPECT_EQ(Err("open_mods_folder"), "Failed to open Explorer: No such file or directory (os error 2)");
  EXPECT_EQ(Err("open_releases_page"), "Failed to open browser: No such file or directory (os error 2)");
}

TEST_F(LauncherCommands, OverlappingCallsAllAnswer) {
  MakeGame(tmp / "g1");
  MakeGame(tmp / "g2");
  WriteFile(tmp / "g2/extra", "e");
  std::vector<std::future<Reply>> replies;
  for (int i = 0; i < 6; ++i) {
    fs::path source = tmp / (i % 2 ? "g1" : "g2");
    auto promise = std::make_shared<std::promise<Reply>>();
    replies.push_back(promise->get_future());
    launcher->DispatchCommand("import_game_dir", Json{{"sourcePath", source.string()}},
                              [promise](Reply r) { promise->set_value(std::move(r)); });
    auto p2 = std::make_shared<std::promise<Reply>>();
    replies.push_back(p2->get_future());
    launcher->DispatchCommand("list_mods", Json::object(),
                              [p2](Reply r) { p2->set_value(std::move(r)); });
  }
  for (auto& f : replies) {
    Reply r = f.get();
    EXPECT_TRUE(r.ok) << r.text;
  }
  // The imports ran one after another: the stored copy is one whole source tree.
  uint64_t files = MeasureFolder(host->app_data / "_unpacked").files;
  EXPECT_TRUE(files == 2 || files == 3) << files;
  EXPECT_FALSE(PathExists(host->app_data / "_unpacked_staging"));
}

// ---- launch and watch ----

class LauncherGame : public LauncherCommands {
 protected:
  void SetUp() override {
    fs::create_directories(tmp / "bin");
    fs::create_symlink(ZQR_FAKE_GAME, tmp / "bin/zqr_vexo");
    MakeGame(tmp / "game");
    AppSettings s;
    s.gameDataPath = " " + (tmp / "game").string() + " ";
    s.guestResolution = "480p";
    s.screenMode = "wide16_9";
    s.msaaMode = "1X";
    ASSERT_TRUE(SaveSettingsToFolder((fs::create_directories(host->app_data), host->app_data), s).ok());
  }

  std::vector<std::string> RecordLines() {
    std::vector<std::string> lines;
    std::string text = ReadFile(record);
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    return lines;
  }

  fs::path record = tmp / "record.txt";
  ScopedEnv record_env{"ZQR_FAKE_GAME_RECORD", record.string()};
  ScopedEnv inherited{"ZQR_FAKE_INHERITED", "yes"};
  ScopedEnv stale{"ZQR_GUEST_WIDTH", "stale"};
};

TEST_F(LauncherGame, StartsWithArgumentsEnvironmentAndWatchesTheExit) {
  ScopedEnv release("ZQR_FAKE_GAME_RELEASE", (tmp / "release").string());
  ScopedEnv code("ZQR_FAKE_GAME_EXIT", "3");
  std::string started = Ok("launch_game");
  EXPECT_THAT(started, StartsWith(R"({"running":true,"pid":)"));
  EXPECT_THAT(started, HasSubstr(R"x("exitCode":null,"message":"Running Quorvane (800×480)"})x"));
  EXPECT_EQ(host->WaitForEvents(1).at(0), "game-status " + started);

  // While it runs: a second launch and the storage commands are refused.
  EXPECT_EQ(Err("launch_game"), "Quorvane is already starting or running.");
  EXPECT_EQ(Err("delete_game_data"),
            "Quorvane is starting or running; close the game before changing its files.");
  EXPECT_EQ(Err("clear_shader_cache"),
            "Quorvane is starting or running; close the game before changing its files.");
  EXPECT_EQ(Err("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "game") + "}"),
            "Quorvane is starting or running; close the game before changing its files.");
  EXPECT_THAT(Ok("get_game_status"), StartsWith(R"({"running":true,"pid":)"));

  WriteFile(tmp / "release", "");
  auto events = host->WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"(game-status {"running":false,"pid":null,"exitCode":3,"message":"Game exited with code 3."})");
  EXPECT_EQ(Ok("get_game_status"),
            R"({"running":false,"pid":null,"exitCode":null,"message":"Game exited with code 3."})");
  EXPECT_FALSE(launcher->LaunchInProgress());

  const fs::path a = host->app_data;
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{
                               "arg --title.game_root=" + (tmp / "game").string(),
                               "arg --app.root=" + a.string(),
                               "arg --app.user_root=" + (a / "user").string(),
                               "arg --app.cache_root=" + (a / "cache").string(),
                               "arg --gpu.driver=vulkan",
                               "arg --gpu.xenos.present_letterbox=true",
                               "arg --ui.fullscreen=true",
                               "arg --ui.fullscreen_exclusive=false",
                               "arg --log.level=error",
                               "env DISABLE_LAYER_NV_OPTIMUS_1=1",
                               "env ZQR_GUEST_WIDTH=800",
                               "env ZQR_GUEST_HEIGHT=480",
                               "env ZQR_FORCE_1X_MSAA=0",
                               "env ZQR_SKIP_INTRO_LOGOS=1",
                               "env ZQR_SCREEN_MODE=wide16_9",
                               "env ZQR_WINDOW_FULLSCREEN=1",
                               "env ZQR_FAKE_INHERITED=yes",
                               "cwd " + (tmp / "bin").string(),
                               "session-leader 1",
                           }));
  EXPECT_TRUE(IsFolder(a / "user"));
  EXPECT_TRUE(IsFolder(a / "cache"));
}

TEST_F(LauncherGame, ExitCodesAndSignals) {
  struct Case {
    const char* exit;
    const char* signal;
    const char* event;
  };
  const std::vector<Case> cases = {
      {"0", nullptr, R"({"running":false,"pid":null,"exitCode":0,"message":"Game exited cleanly."})"},
      {"1", nullptr, R"({"running":false,"pid":null,"exitCode":1,"message":"Game exited with code 1."})"},
      {nullptr, "9", R"({"running":false,"pid":null,"exitCode":137,"message":"Game exited with code 137."})"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    std::optional<ScopedEnv> exit, sig;
    if (c.exit) exit.emplace("ZQR_FAKE_GAME_EXIT", c.exit);
    if (c.signal) sig.emplace("ZQR_FAKE_GAME_SIGNAL", c.signal);
    Ok("launch_game");
    auto events = host->WaitForEvents(seen + 2);
    ASSERT_EQ(events.size(), seen + 2);
    EXPECT_EQ(events[seen + 1], std::string("game-status ") + c.event);
    seen += 2;
    for (int i = 0; i < 200 && launcher->LaunchInProgress(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

TEST_F(LauncherGame, FailedLaunchesLeaveNoFlagAndNoEvent) {
  AppSettings s = LoadSettingsFromFolder(host->app_data);
  s.gameDataPath = "";
  ASSERT_TRUE(SaveSettingsToFolder(host->app_data, s).ok());
  EXPECT_EQ(Err("launch_game"),
            "Game data folder is missing or invalid. Please select your _unpacked folder in "
            "Settings → Data.");

  s.gameDataPath = (tmp / "game").string();
  s.screenMode = std::string("full\0screen", 11);
  ASSERT_TRUE(SaveSettingsToFolder(host->app_data, s).ok());
  EXPECT_EQ(Err("launch_game"), "Failed to launch " + (tmp / "bin/zqr_vexo").string() +
                                    ": the value of ZQR_SCREEN_MODE holds a NUL byte");

  s.screenMode = "fullscreen";
  ASSERT_TRUE(SaveSettingsToFolder(host->app_data, s).ok());
  // The launches above made both folders; each is made again, and cannot be.
  for (const char* folder : {"user", "cache"}) {
    fs::path blocked = host->app_data / folder;
    fs::remove_all(blocked);
    FaultScope f(OsFault{.call = OsCall::kMakeFolder, .path = blocked, .error = EACCES});
    EXPECT_EQ(Err("launch_game"), std::string("Failed to create ") + folder +
                                      " directory: Permission denied (os error 13)");
  }

  fs::remove(tmp / "bin/zqr_vexo");
  fs::create_directories(tmp / "bin/zqr_vexo");  // a folder of that name is not taken
  EXPECT_EQ(Err("launch_game"),
            "Could not locate zqr_vexo. Build the Linux Release target (cmake --build --preset "
            "linux-amd64-release) or place zqr_vexo beside the launcher.");

  fs::remove(tmp / "bin/zqr_vexo");
  WriteFile(tmp / "bin/zqr_vexo", "not a program");
  chmod((tmp / "bin/zqr_vexo").c_str(), 0644);
  EXPECT_EQ(Err("launch_game"), "Failed to launch " + (tmp / "bin/zqr_vexo").string() +
                                    ": Permission denied (os error 13)");

  EXPECT_FALSE(launcher->LaunchInProgress());
  EXPECT_TRUE(host->events.empty());
  EXPECT_EQ(Ok("get_game_status"), R"({"running":false,"pid":null,"exitCode":null,"message":""})");
}

// Threads made while this lives cannot be made: their stacks are larger than any address space.
class NoNewThreads {
 public:
  NoNewThreads() {
    pthread_attr_t current;
    pthread_getattr_default_np(&current);
    pthread_attr_getstacksize(&current, &stack_);
    pthread_attr_destroy(&current);
    SetDefaultStack(size_t{1} << 50);
  }
  ~NoNewThreads() { SetDefaultStack(stack_); }

 private:
  static void SetDefaultStack(size_t bytes) {
    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setstacksize(&a, bytes);
    pthread_setattr_default_np(&a);
    pthread_attr_destroy(&a);
  }
  size_t stack_ = 0;
};

TEST_F(LauncherGame, AWatcherThatCannotBeMadeFailsTheLaunchAndLeavesNothingSet) {
  {
    NoNewThreads no_threads;
    EXPECT_EQ(Err("launch_game"), "Failed to launch " + (tmp / "bin/zqr_vexo").string() +
                                      ": the launcher cannot watch the game: Resource temporarily "
                                      "unavailable (os error 11)");
  }
  EXPECT_FALSE(launcher->LaunchInProgress());
  EXPECT_EQ(Ok("get_game_status"), R"({"running":false,"pid":null,"exitCode":null,"message":""})");
  EXPECT_FALSE(PathExists(record)) << "no game was started";
  EXPECT_TRUE(host->events.empty());
  // The next launch starts and is watched to its end.
  ScopedEnv code("ZQR_FAKE_GAME_EXIT", "0");
  Ok("launch_game");
  auto events = host->WaitForEvents(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], R"(game-status {"running":false,"pid":null,"exitCode":0,"message":"Game exited cleanly."})");
}

TEST(LauncherCmdTool, PrintsRepliesAndExitStatus) {
  TempDir t;
  auto run = [&](const std::string& args) {
    // The data folder and the home are the test's: the developer's settings cannot answer.
    std::string cmd = "HOME=" + t.path().string() + " XDG_DATA_HOME=" + t.path().string() + " " + ZQR_LAUNCHER_CMD + " " +
                      args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    int status = pclose(p);
    return std::make_pair(WEXITSTATUS(status), out);
  };
  EXPECT_EQ(run("nope"), std::make_pair(1, std::string("error Command nope not found\n")));
  EXPECT_EQ(run("load_settings"), std::make_pair(0, "ok " + ToCompactJson(AppSettings{}) + "\n"));
  EXPECT_EQ(run("validate_game_dir '{}'").first, 1);
  EXPECT_EQ(run("validate_game_dir '{'").first, 2);
  EXPECT_EQ(run("").first, 2);
  EXPECT_TRUE(IsFolder(t / "com.zqrvexo.launcher"));
}

// ---- two launcher processes on one storage folder ----

// Runs the command-line tool `program` with the data folder and home of `home` and any extra
// environment settings; popen's stream of its output and its end.
class ToolRun {
 public:
  // `shell` runs in the shell first, `env` goes before the program.
  ToolRun(const fs::path& home, const std::string& program, const std::string& args, const std::string& env = "",
          const std::string& shell = "") {
    const std::string cmd = shell + " HOME=" + home.string() + " XDG_DATA_HOME=" + home.string() + " " + env + " " +
                            program + " " + args + " 2>&1";
    pipe_ = popen(cmd.c_str(), "r");
  }
  ~ToolRun() {
    if (pipe_) Finish();
  }
  // Its exit status and everything it printed.
  std::pair<int, std::string> Finish() {
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, pipe_)) out.append(buf, n);
    const int status = pclose(pipe_);
    pipe_ = nullptr;
    return {WEXITSTATUS(status), out};
  }

 private:
  FILE* pipe_ = nullptr;
};

std::string ImportArgs(const fs::path& source) {
  return "import_game_dir '" + Json{{"sourcePath", source.string()}}.dump() + "'";
}

// A title folder of `files` files of 4 KiB below three sub-folders, each file's bytes naming
// the folder `tag`, so that a copy mixed from two of them shows.
void MakeTaggedGame(const fs::path& folder, char tag, int files) {
  WriteFile(folder / "default.xex", std::string(4096, tag));
  for (int i = 1; i < files; ++i) {
    WriteFile(folder / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".bin"), std::string(4096, tag));
  }
}

// Every regular file below `folder` by its path inside it, with its bytes.
std::map<std::string, std::string> TreeContents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) out[fs::relative(it->path(), folder).string()] = ReadFile(it->path());
  }
  return out;
}

// While one launcher process is in the middle of an import's copy, a second process (another
// window, or the command-line tool) can neither import nor delete the stored copy: it is told
// so at once, and the first import ends with its own source stored whole.
TEST(LauncherTwoProcesses, ASecondImportOrDeleteIsRefusedWhileAnImportCopies) {
  TempDir t;
  MakeTaggedGame(t / "one", 'a', 30);
  MakeTaggedGame(t / "two", 'b', 30);
  const fs::path app = t / "com.zqrvexo.launcher";
  const fs::path stored = app / kUnpackedName;
  // An earlier import, so that a deletion has something to remove.
  ASSERT_EQ(ToolRun(t.path(), ZQR_LAUNCHER_CMD, ImportArgs(t / "two")).Finish().first, 0);

  const fs::path gate = t / "gate";
  ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
  ToolRun first(t.path(), ZQR_LAUNCHER_CMD_HELD, ImportArgs(t / "one"), "ZQR_TEST_COPY_GATE=" + gate.string());
  // The gate opens for writing once the first import waits at it, inside its copy.
  int gate_fd = -1;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       gate_fd < 0 && std::chrono::steady_clock::now() < until;) {
    gate_fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (gate_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(gate_fd, 0) << "the first import never reached its copy";

  EXPECT_EQ(ToolRun(t.path(), ZQR_LAUNCHER_CMD, ImportArgs(t / "two")).Finish(),
            std::make_pair(1, std::string("error ") + kStorageInUseText + "\n"));
  EXPECT_EQ(ToolRun(t.path(), ZQR_LAUNCHER_CMD, "delete_game_data").Finish(),
            std::make_pair(1, std::string("error ") + kStorageInUseText + "\n"));
  close(gate_fd);

  auto [status, out] = first.Finish();
  EXPECT_EQ(status, 0) << out;
  EXPECT_THAT(out, HasSubstr("Imported 30 files into launcher storage."));
  EXPECT_EQ(TreeContents(stored), TreeContents(t / "one"));
  EXPECT_EQ(LoadSettingsFromFolder(app).gameDataPath, stored.string());
  EXPECT_FALSE(PathExists(app / kStagingName));
}

// An import whose settings cannot be written afterwards leaves the stored copy as it was: the
// check comes before the copy replaces anything. The tool runs with no room for any byte of a
// file (RLIMIT_FSIZE 0, SIGXFSZ ignored), and the new source's files are empty, so that only
// the settings write can fail.
TEST(LauncherTwoProcesses, AnImportWhoseSettingsCannotBeWrittenKeepsTheStoredCopy) {
  TempDir t;
  MakeTaggedGame(t / "one", 'a', 3);
  WriteFile(t / "empty/default.xex", "");
  WriteFile(t / "empty/data/a.bin", "");
  const fs::path app = t / "com.zqrvexo.launcher";
  const fs::path stored = app / kUnpackedName;
  const fs::path file = app / kSettingsFileName;
  ASSERT_EQ(ToolRun(t.path(), ZQR_LAUNCHER_CMD, ImportArgs(t / "one")).Finish().first, 0);
  const std::string settings = ReadFile(file);

  const auto [status, out] = ToolRun(t.path(), ZQR_LAUNCHER_CMD, ImportArgs(t / "empty"), "", "trap '' XFSZ; ulimit -f 0;").Finish();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "error Failed to write " + file.string() + ": File too large (os error 27)\n");
  EXPECT_EQ(TreeContents(stored), TreeContents(t / "one"));
  EXPECT_EQ(ReadFile(file), settings);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(app)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre(kStorageLockName, kUnpackedName, kSettingsFileName));
}

// An import or a delete whose settings could not record it afterwards changes nothing: the check
// before the stored copy is touched goes the whole way a save goes, a temporary file renamed over
// the settings. Here that rename fails as it does over a file made immutable (chattr +i).
TEST_F(LauncherCommands, AnImportOrDeleteWhoseSettingsCannotBeReplacedKeepsTheStoredCopy) {
  MakeGame(tmp / "one");
  WriteFile(tmp / "one/tag", "one");
  MakeGame(tmp / "two");
  WriteFile(tmp / "two/tag", "two");
  const fs::path file = host->app_data / kSettingsFileName;
  const fs::path stored = host->app_data / kUnpackedName;
  Ok("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "one") + "}");
  const std::string settings = ReadFile(file);
  const std::string refused = "Failed to write " + file.string() + ": Operation not permitted (os error 1)";
  {
    FaultScope immutable(OsFault{.call = OsCall::kRename, .path = file.string() + ".", .prefix = true, .error = EPERM});
    EXPECT_EQ(Err("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "two") + "}"), refused);
    EXPECT_EQ(Err("delete_game_data"), refused);
    EXPECT_GE(immutable.fired(), 2);
  }
  EXPECT_EQ(ReadFile(stored / "tag"), "one");
  EXPECT_EQ(ReadFile(file), settings);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host->app_data)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::ElementsAre(kStorageLockName, kUnpackedName, kSettingsFileName));
  // The check leaves the settings as they were: the next import records its copy.
  Ok("import_game_dir", R"({"sourcePath":)" + Quote(tmp / "two") + "}");
  EXPECT_EQ(ReadFile(stored / "tag"), "two");
  EXPECT_EQ(LoadSettingsFromFolder(host->app_data).gameDataPath, stored.string());
}

// Two imports started together, as a player starting two launchers would: whatever the timing,
// each either imports or is refused, and the stored copy is one of the two sources whole.
TEST(LauncherTwoProcesses, TwoImportsStartedTogetherStoreOneWholeSource) {
  TempDir t;
  MakeTaggedGame(t / "one", 'a', 300);
  MakeTaggedGame(t / "two", 'b', 300);
  const fs::path stored = t / "com.zqrvexo.launcher" / kUnpackedName;
  const auto one = TreeContents(t / "one"), two = TreeContents(t / "two");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ToolRun a(t.path(), ZQR_LAUNCHER_CMD, ImportArgs(t / "one"));
    ToolRun b(t.path(), ZQR_LAUNCHER_CMD, ImportArgs(t / "two"));
    const auto [a_status, a_out] = a.Finish();
    const auto [b_status, b_out] = b.Finish();
    for (const auto& [s, out] : {std::pair{a_status, a_out}, std::pair{b_status, b_out}}) {
      if (s != 0) {
        EXPECT_EQ(out, std::string("error ") + kStorageInUseText + "\n");
      }
    }
    EXPECT_TRUE(a_status == 0 || b_status == 0) << a_out << b_out;
    const auto copy = TreeContents(stored);
    EXPECT_TRUE(copy == one || copy == two) << "a copy of " << copy.size() << " files mixed from both";
    if (b_status != 0) {
      EXPECT_TRUE(copy == one);
    }
    if (a_status != 0) {
      EXPECT_TRUE(copy == two);
    }
  }
}

// The app data folder follows the XDG rules: an absolute $XDG_DATA_HOME, else ~/.local/share;
// relative values do not count.
TEST(AppDataFolder, FollowsTheXdgRules) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* want;  // nullptr: a failure
  };
  const Case cases[] = {
      {"/x/data", "/h", "/x/data/com.zqrvexo.launcher"},
      {"relative", "/h", "/h/.local/share/com.zqrvexo.launcher"},
      {"", "/h", "/h/.local/share/com.zqrvexo.launcher"},
      {"", "relative", nullptr},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto folder = FindAppDataFolder();
    if (c.want == nullptr) {
      EXPECT_FALSE(folder) << c.home;
    } else {
      ASSERT_TRUE(folder) << c.xdg;
      EXPECT_EQ(folder->string(), c.want);
    }
  }
}

}  // namespace
}  // namespace launcher

/*
 * Drives RunEntry with a fake application and a recording host OS, then checks the function table
 * and descriptor of the guest image. Harness packs both fakes into the hooks, FakeApp writes its
 * calls into the Trace it was given, and the tests compare that record with the expected order.
 * Tests that run the entry finish with SetCurrentHostOs(nullptr), which brings back the Linux
 * backing. The test that builds tables itself empties the registry of replaced functions before
 * and after, since that registry outlives a table.
 */
#include "host/entry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "host/guest_image.h"
#include "host/overrides.h"
#include "host/zqr_vexo_app.h"
#include "rex/base/log.h"
#include "rex/ppc/function_table.h"
#include "testing/host/recording_host_os.h"
#include "testing/host/replaced_functions.h"

namespace host {
namespace {

// Lives outside the application because RunEntry destroys the FakeApp before the tests read the
// record; the destructor itself still writes here.
struct Trace {
  std::vector<std::string> calls;
  bool fail_init = false;
  bool fail_launch = false;
  int throw_in_init = 0;  // 1: a standard exception, 2: something else
  rex::CLIArgList seen_args;
};

class FakeApp final : public EntryApp {
 public:
  explicit FakeApp(Trace* t) : t_(t) {}
  ~FakeApp() override { t_->calls.push_back("destroy"); }
  rex::Result<void> Init(const rex::CLIArgList& args) override {
    // Recorded before the throws and failures below, so a failed Init still shows in the record.
    t_->calls.push_back("Init");
    t_->seen_args = args;
    if (t_->throw_in_init == 1) throw std::runtime_error("bad things");
    // An int is not a std::exception, so only a catch-all handler can turn it into a report.
    if (t_->throw_in_init == 2) throw 42;
    if (t_->fail_init) return rex::MakeError(rex::ErrorKind::kFailed, "no");
    return {};
  }
  rex::Result<void> LaunchTitle() override {
    t_->calls.push_back("LaunchTitle");
    if (t_->fail_launch) return rex::MakeError(rex::ErrorKind::kFailed, "no");
    return {};
  }
  void Run() override { t_->calls.push_back("Run"); }
  int Shutdown() override {
    t_->calls.push_back("Shutdown");
    // Differs from the 99 of the failure report, so RunEntry's result tells which way a run ended.
    return 17;
  }

 private:
  Trace* t_;
};

struct Harness {
  Trace trace;
  RecordingHostOs os;
  std::string reported;
  // Two of the lambdas hold this and h.os points at a member, so the harness must outlive the
  // RunEntry call.
  EntryHooks hooks() {
    EntryHooks h;
    h.get_command_line = [] {
      std::vector<std::string> a = {"--zqr.skip_intro_logos", "--gpu.vsync=false"};
      return rex::CLIArgList::Parse(a);
    };
    h.make_app = [this] { return std::make_unique<FakeApp>(&trace); };
    h.report_entry_failure = [this](const char* m) {
      reported = m;
      return 99;
    };
    h.os = &os;
    return h;
  }
};

TEST(Entry, RunsTheLifeCycleInOrder) {
  Harness h;
  EXPECT_EQ(RunEntry(h.hooks()), 17);
  EXPECT_EQ(h.trace.calls, (std::vector<std::string>{"Init", "LaunchTitle", "Run", "Shutdown", "destroy"}));
  EXPECT_EQ(h.os.calls, (std::vector<std::string>{"timeBeginPeriod(1)", "SetPriorityClass(0x80)", "timeEndPeriod(1)"}));
  auto all = h.trace.seen_args.GetAll();
  ASSERT_GE(all.size(), 1u);
  EXPECT_EQ(all[0], "--gpu.vsync=false");  // the program's own option is consumed
  EXPECT_EQ(all.size(), 2u);               // and one default added
  SetCurrentHostOs(nullptr);
}

TEST(Entry, FailuresStillShutDownOnce) {
  for (int which = 0; which < 2; ++which) {
    Harness h;
    // Round 0 fails Init and round 1 fails LaunchTitle; both expect Shutdown's 17, not the
    // report's 99.
    h.trace.fail_init = which == 0;
    h.trace.fail_launch = which == 1;
    h.os.begin_period_result = 5;  // the timer call fails: no end call
    EXPECT_EQ(RunEntry(h.hooks()), 17);
    EXPECT_EQ(std::count(h.trace.calls.begin(), h.trace.calls.end(), "Shutdown"), 1);
    EXPECT_EQ(std::count(h.trace.calls.begin(), h.trace.calls.end(), "Run"), 0);
    // A good run records three calls; without timeEndPeriod two are left.
    EXPECT_EQ(h.os.calls.size(), 2u);
  }
  SetCurrentHostOs(nullptr);
}

TEST(Entry, ExceptionsReachTheFailureReport) {
  Harness std_ex;
  std_ex.trace.throw_in_init = 1;
  EXPECT_EQ(RunEntry(std_ex.hooks()), 99);
  EXPECT_EQ(std_ex.reported, "bad things");
  Harness other;
  other.trace.throw_in_init = 2;
  EXPECT_EQ(RunEntry(other.hooks()), 99);
  EXPECT_EQ(other.reported, "unknown exception");
  SetCurrentHostOs(nullptr);
}

// Only its address matters here: the table test compares pointers and never calls it.
void TitleFunction(rex::ppc::PPCContext& ctx, uint8_t*) { ctx.r[3] = 5; }

TEST(GuestImage, TableIsAscendingAndOverridesStandInFront) {
  test::host::ForgetReplacedFunctions();
  // Listed in descending order, so the ascending result has to come from the sort.
  static const rex::ppc::FuncMapping module[] = {
      {0x82198590, 0, TitleFunction},  // the boot update, which an override replaces
      {0x82100000, 0, TitleFunction},
      {0, 0, nullptr}};
  std::vector<std::span<const rex::ppc::FuncMapping>> modules = {module};
  auto table = BuildFunctionTable(modules);
  ASSERT_TRUE(table);
  ASSERT_TRUE(rex::ppc::ValidateFunctionTable(table->data()));
  // Of the nine overrides one takes over the entry at 0x82198590 and eight are inserted: 2 module
  // entries + 8 + the end entry = 11, which is 2 + 9.
  EXPECT_EQ(table->size(), 2 + Overrides().size());  // overrides + one title function + end entry
  EXPECT_EQ(table->back().guest_address, 0u);
  for (const auto& o : Overrides()) {
    auto it = std::find_if(table->begin(), table->end(), [&](auto& e) { return e.guest_address == o.address; });
    ASSERT_NE(it, table->end());
    EXPECT_EQ(it->host_function, o.override_function);
  }
  EXPECT_EQ(ReplacedFunction(0x82198590), &TitleFunction);

  // The same module given twice repeats 0x82100000, which must fail the build.
  static const rex::ppc::FuncMapping twice[] = {{0x82100000, 0, TitleFunction}, {0, 0, nullptr}};
  std::vector<std::span<const rex::ppc::FuncMapping>> dup = {twice, twice};
  EXPECT_FALSE(BuildFunctionTable(dup));
  test::host::ForgetReplacedFunctions();
}

TEST(GuestImage, DescriptorAndApplication) {
  const auto& image = GuestImageDescriptor();
  EXPECT_EQ(image.code_base, 0x820F0000u);
  EXPECT_EQ(image.code_size, 0x003A9B74u);
  EXPECT_EQ(image.image_base, 0x82000000u);
  EXPECT_EQ(image.image_size, 0x014C0000u);
  EXPECT_EQ(image.reserved0, nullptr);
  EXPECT_EQ(image.code_section, &GetGuestCodeSection);
  ASSERT_TRUE(rex::ppc::ValidateFunctionTable(image.functions));
  EXPECT_FALSE(GetGuestCodeSection().empty());  // the overrides' code
  EXPECT_EQ(NvOptimusEnablement, 1u);
  EXPECT_EQ(AmdPowerXpressRequestHighPerformance, 1u);

  ZqrVexoApp app;
  EXPECT_EQ(app.name(), "zqr_vexo");
  rex::log::ScopedCapture capture;
  std::vector<std::string> args = {"--log.level=error"};
  ASSERT_TRUE(app.Init(rex::CLIArgList::Parse(args)));
  // The start key's default reaches the program layer through Init; the command line here sets
  // only the log level.
  EXPECT_EQ(app.settings().GetLayerText(rex::SettingLayer::kProgram, "hid.keybind_start"), "Return");
}

}  // namespace
}  // namespace host

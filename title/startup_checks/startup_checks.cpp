/*
 * Runs the start-up checks through functions that fit a table of static initialisers. Each
 * InitSelfTest function instantiates RunCheck for one check class, whose constructor does the
 * work. The table pairs each function with its name, and StartupCheckInitializers hands it to the
 * caller that runs the entries. No check runs until its function is called.
 */
#include "title/startup_checks/startup_checks.h"

#include <array>
#include <new>

#include "title/startup_checks/checks.h"

namespace title::startup_checks {
namespace {

// One byte of static storage per check class; constructing the instance runs the check.
template <class Check>
void RunCheck() {
  // Zero-initialised static storage needs no guard and is ready before any static constructor
  // runs.
  alignas(Check) static unsigned char instance[sizeof(Check)];
  // Placement new runs the constructor at every call, so a check can be repeated; no destructor is
  // called here.
  new (instance) Check();
}

}  // namespace

void InitSelfTestDateTime() { RunCheck<SelfTestDateTime>(); }
void InitSelfTestCompression() { RunCheck<SelfTestCompression>(); }
void InitSelfTestTextParsers() { RunCheck<SelfTestTextParsers>(); }
void InitSelfTestStringUtilities() { RunCheck<SelfTestStringUtilities>(); }
void InitSelfTestNarrowIntegerParse() { RunCheck<SelfTestNarrowIntegerParse>(); }
void InitSelfTestWideIntegerParse() { RunCheck<SelfTestWideIntegerParse>(); }
void InitSelfTestNarrowFloatParse() { RunCheck<SelfTestNarrowFloatParse>(); }
void InitSelfTestWideFloatParse() { RunCheck<SelfTestWideFloatParse>(); }
void InitSelfTestStringStream() { RunCheck<SelfTestStringStream>(); }
void InitSelfTestTimeConversion() { RunCheck<SelfTestTimeConversion>(); }
void InitSelfTestPrintFormatting() { RunCheck<SelfTestPrintFormatting>(); }
void InitSelfTestScanFormatting() { RunCheck<SelfTestScanFormatting>(); }
void InitSelfTestUnicodeConversion() { RunCheck<SelfTestUnicodeConversion>(); }

namespace {

// The size is fixed at 13, so a new check needs both its line here and a larger number.
constexpr std::array<rex::app::StaticInitializer, 13> kInitializers = {{
    {"SelfTestDateTime", &InitSelfTestDateTime},
    {"SelfTestCompression", &InitSelfTestCompression},
    {"SelfTestTextParsers", &InitSelfTestTextParsers},
    {"SelfTestStringUtilities", &InitSelfTestStringUtilities},
    {"SelfTestNarrowIntegerParse", &InitSelfTestNarrowIntegerParse},
    {"SelfTestWideIntegerParse", &InitSelfTestWideIntegerParse},
    {"SelfTestNarrowFloatParse", &InitSelfTestNarrowFloatParse},
    {"SelfTestWideFloatParse", &InitSelfTestWideFloatParse},
    {"SelfTestStringStream", &InitSelfTestStringStream},
    {"SelfTestTimeConversion", &InitSelfTestTimeConversion},
    {"SelfTestPrintFormatting", &InitSelfTestPrintFormatting},
    {"SelfTestScanFormatting", &InitSelfTestScanFormatting},
    {"SelfTestUnicodeConversion", &InitSelfTestUnicodeConversion},
}};

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const rex::app::StaticInitializer> StartupCheckInitializers() { return kInitializers; }

}  // namespace title::startup_checks

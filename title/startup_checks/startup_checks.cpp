#include "title/startup_checks/startup_checks.h"

#include <array>
#include <new>

#include "title/startup_checks/checks.h"

namespace zqr::checks {
namespace {

// One byte of static storage per check class; constructing the instance runs the check.
template <class Check>
void RunCheck() {
  alignas(Check) static unsigned char instance[sizeof(Check)];
  new (instance) Check();
}

constexpr std::array<rex::app::StaticInitializer, 13> kInitializers = {{
    {"SelfTestDateTime", &RunCheck<SelfTestDateTime>},
    {"SelfTestCompression", &RunCheck<SelfTestCompression>},
    {"SelfTestTextParsers", &RunCheck<SelfTestTextParsers>},
    {"SelfTestStringUtilities", &RunCheck<SelfTestStringUtilities>},
    {"SelfTestNarrowIntegerParse", &RunCheck<SelfTestNarrowIntegerParse>},
    {"SelfTestWideIntegerParse", &RunCheck<SelfTestWideIntegerParse>},
    {"SelfTestNarrowFloatParse", &RunCheck<SelfTestNarrowFloatParse>},
    {"SelfTestWideFloatParse", &RunCheck<SelfTestWideFloatParse>},
    {"SelfTestStringStream", &RunCheck<SelfTestStringStream>},
    {"SelfTestTimeConversion", &RunCheck<SelfTestTimeConversion>},
    {"SelfTestPrintFormatting", &RunCheck<SelfTestPrintFormatting>},
    {"SelfTestScanFormatting", &RunCheck<SelfTestScanFormatting>},
    {"SelfTestUnicodeConversion", &RunCheck<SelfTestUnicodeConversion>},
}};

}  // namespace

std::span<const rex::app::StaticInitializer> StartupCheckInitializers() { return kInitializers; }

}  // namespace zqr::checks

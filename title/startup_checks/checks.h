// The thirteen start-up check classes. Each has no data; constructing one runs its check,
// which exercises one family of routines on fixed inputs and drops every outcome.
#pragma once

namespace title::startup_checks {

struct SelfTestDateTime { SelfTestDateTime(); };
struct SelfTestCompression { SelfTestCompression(); };
struct SelfTestTextParsers { SelfTestTextParsers(); };
struct SelfTestStringUtilities { SelfTestStringUtilities(); };
struct SelfTestNarrowIntegerParse { SelfTestNarrowIntegerParse(); };
struct SelfTestWideIntegerParse { SelfTestWideIntegerParse(); };
struct SelfTestNarrowFloatParse { SelfTestNarrowFloatParse(); };
struct SelfTestWideFloatParse { SelfTestWideFloatParse(); };
struct SelfTestStringStream { SelfTestStringStream(); };
struct SelfTestTimeConversion { SelfTestTimeConversion(); };
struct SelfTestPrintFormatting { SelfTestPrintFormatting(); };
struct SelfTestScanFormatting { SelfTestScanFormatting(); };
struct SelfTestUnicodeConversion { SelfTestUnicodeConversion(); };

}  // namespace title::startup_checks

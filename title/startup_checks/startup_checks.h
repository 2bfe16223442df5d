// The title's start-up checks as entries of its table of static initialisers.
//
// Thirteen checks exercise the title's string, number, formatting, Unicode, date, text-parser
// and compression routines on fixed inputs before main. No code reads what they compute, so
// their place in the table does not matter as long as all run before main. The text-parser
// check builds two tokeniser strings that register their exit functions (the exit list runs
// them at process exit, the one-character string first).
#pragma once

#include <span>

#include "rex/app/app.h"

namespace title::startup_checks {

// The thirteen initialisers in the order in which they lie in the title image.
std::span<const rex::app::StaticInitializer> StartupCheckInitializers();

// The same initialisers one by one, for a table that places them among other entries. Each
// constructs its check's one-byte instance, which runs the check.
void InitSelfTestDateTime();
void InitSelfTestCompression();
void InitSelfTestTextParsers();
void InitSelfTestStringUtilities();
void InitSelfTestNarrowIntegerParse();
void InitSelfTestWideIntegerParse();
void InitSelfTestNarrowFloatParse();
void InitSelfTestWideFloatParse();
void InitSelfTestStringStream();
void InitSelfTestTimeConversion();
void InitSelfTestPrintFormatting();
void InitSelfTestScanFormatting();
void InitSelfTestUnicodeConversion();

// The exit functions of the two tokeniser strings.
void DestroyPlaceholderOpenToken();
void DestroyPlaceholderCloseToken();

}  // namespace title::startup_checks

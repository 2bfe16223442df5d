// Literals that more than one check (or a check and a library) share. The formats are
// macros too: the formatted-output engine takes its formats only as literals.
#pragma once

namespace zqr::checks {

// The integer format of the print-formatting check's first case, also the scan-formatting
// check's first format.
#define ZQR_CHECKS_INTEGER_FORMAT "%i"
inline constexpr char kIntegerFormatText[] = ZQR_CHECKS_INTEGER_FORMAT;
// The decimal format of the second print case, also the date reader's digit-run format.
#define ZQR_CHECKS_DECIMAL_FORMAT "%d"
inline constexpr char kDecimalFormatText[] = ZQR_CHECKS_DECIMAL_FORMAT;
// The expected text of the first print case (1234), also the first scan input.
inline constexpr char kFormattedIntegerText[] = "1234";
// The expected text of the character cases (97), also the second scan input.
inline constexpr char kFormattedCharacterText[] = "a";

}  // namespace zqr::checks

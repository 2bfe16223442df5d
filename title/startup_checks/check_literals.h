// Literals that more than one check (or a check and a library) share.
#pragma once

namespace zqr::checks {

// The integer format of the print-formatting check's first case, also the scan-formatting
// check's first format.
inline constexpr char kIntegerFormatText[] = "%i";
// The decimal format of the second print case, also the date reader's digit-run format.
inline constexpr char kDecimalFormatText[] = "%d";
// The expected text of the first print case (1234), also the first scan input.
inline constexpr char kFormattedIntegerText[] = "1234";
// The expected text of the character cases (97), also the second scan input.
inline constexpr char kFormattedCharacterText[] = "a";

}  // namespace zqr::checks

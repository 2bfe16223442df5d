// The start-up check of the text parsers.
#include <initializer_list>

#include "title/startup_checks/check_observer.h"
#include "title/startup_checks/checks.h"
#include "title/startup_checks/startup_checks_constants.h"
#include "title/startup_checks/text_parsers.h"

namespace title::startup_checks {

using namespace text_parser_check;
namespace {

// Runs key/value and property texts through their readers and writers, then tries placeholder
// expansion and the two pattern matchers. ReadWritePass covers groups 1 to 6 by reading a text
// into a map, writing the map out and comparing the output with the expected text. Group 7 fills
// one map and uses it for three expansions, and group 8 does a round trip through PropertyText.
// Each comparison goes to the observer, with the group or a larger offset as its number.
constexpr const char* kCheck = "SelfTestTextParsers";


constexpr size_t Len(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}
// The constructor passes these lengths as plain numbers. Editing a constant without its count
// fails here instead of silently cutting the text or reading past it.
static_assert(Len(kA) == 14 && Len(kB) == 13 && Len(kC) == 20 && Len(kD) == 31);
static_assert(Len(kE1) == 57 && Len(kE2) == 60 && Len(kE3) == 46 && Len(kF) == 64);
static_assert(Len(kG) == 8 && Len(kH) == 9 && Len(kJ1) == 14 && Len(kJ2) == 26 && Len(kJ3) == 32);
static_assert(Len(kK) == 17 && Len(kL) == 10 && Len(kM) == 7);

void ReadWritePass(int32_t group, const TitleString& input_text, const char* expected, size_t expected_length) {
  TitleIStringStream in(input_text);
  KeyValueMap map;
  ReadKeyValueMap(&map, in, 0);
  TitleOStringStream out;
  WriteKeyValueMap(&map, out);
  const TitleString text = out.str();
  const TitleString want(expected, expected_length);
  ZQR_CHECK_OBSERVE(kCheck, group, text.compare(0, text.size(), want) == 0);
}

}  // namespace

SelfTestTextParsers::SelfTestTextParsers() {
  // The first three passes share the expected text kB: three different inputs must be written out
  // identically.
  ReadWritePass(1, TitleString(kA, 14), kB, 13);
  ReadWritePass(2, TitleString(kC, 20), kB, 13);
  ReadWritePass(3, TitleString(kD, 31), kB, 13);
  {
    TitleString built;
    built.append(kE1, 57);
    built.append(kE2, 60);
    built.append(kE3, 46);
    ReadWritePass(4, built, kF, 64);
  }
  ReadWritePass(5, TitleString(kG, 8), kH, 9);
  // Feeds the expected output of the pass before back in as input; it must come out unchanged.
  ReadWritePass(6, TitleString(kH, 9), kH, 9);

  // Group 7: lookups and expansion.
  {
    TitleString built;
    built.append(kJ1, 14);
    built.append(kJ2, 26);
    built.append(kJ3, 32);
    TitleIStringStream in(built);
    KeyValueMap map;
    ReadKeyValueMap(&map, in, 0);
    {
      const TitleString templ(kK, 17);
      const TitleString result = ExpandPlaceholders(templ, &map);
      ZQR_CHECK_OBSERVE(kCheck, 7, result.compare(0, result.size(), kL, 10) == 0);
    }
    {
      const TitleString key(kM, 7);
      const TitleString empty(kN);
      const TitleString* found = LookupValue(&map, key);
      // A missing key gives a null pointer, so the value is dereferenced only when found. Copying
      // it also gives the expansion a string separate from the map's own.
      const TitleString copy = found != nullptr ? *found : empty;
      const TitleString result = ExpandPlaceholders(copy, &map);
      // Expanding the stored value must give the same text as expanding the template kK in step 7.
      ZQR_CHECK_OBSERVE(kCheck, 1007, result == kL);
    }
    {
      const TitleString key(kP);
      const TitleString empty(kN);
      const TitleString value = GetValue(&map, key, empty);
      const TitleString result = ExpandPlaceholders(value, &map);
      ZQR_CHECK_OBSERVE(kCheck, 2007, result == kQ);
    }
  }

  // Group 8: the property reader and writer on the key/value writer's output.
  {
    TitleString built;
    built.append(kF, 64);
    TitleIStringStream in(built);
    PropertyText record;
    ReadPropertyText(&record, in);
    TitleOStringStream out;
    WritePropertyText(&record, out);
    const TitleString text = out.str();
    // kF is both input and expected output, so the round trip must reproduce it in full.
    const TitleString expected(kF);
    ZQR_CHECK_OBSERVE(kCheck, 8, text == expected);
  }

  // Groups 9 and 10: the matchers.
  {
    const TitleString name(kR);
    // Incremented before use, giving steps 901 to 904; every pattern here is expected to match.
    int32_t step = 900;
    for (const char* pattern : {kR, kS1, kS2, kS3}) {
      const TitleString p(pattern);
      ZQR_CHECK_OBSERVE(kCheck, ++step, MatchWildcardPattern(p, name));
    }
  }
  {
    const TitleString name(kR);
    // Gives steps 1001 to 1004. Three more patterns would reach 1007, which group 7 already uses.
    int32_t step = 1000;
    for (const char* pattern : {kT1, kT2, kT3, kT4}) {
      const TitleString p(pattern);
      // Compares addresses, not text. It works because the list holds the pointer to kT4 itself,
      // the one pattern that must not match.
      const bool expected = pattern != kT4;
      ZQR_CHECK_OBSERVE(kCheck, ++step, MatchPathPattern(p, name) == expected);
    }
  }
}

}  // namespace title::startup_checks

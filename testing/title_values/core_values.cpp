/*
 * Builds one set of core title values and offers it in two forms: the structure itself, and a JSON
 * document with the same values. The structure is made once, on first request, and the document is
 * derived from it at each call, so a value changed in MakeStandard changes both. A new field has
 * to be added to the document by hand.
 */
#include "testing/title_values/core_values.h"

#include "testing/memory/standard_heaps.h"

namespace test::title_values {
namespace {

title::memory::CoreTitleValues MakeStandard() {
  title::memory::CoreTitleValues v;
  v.stopwatchFallbackScale = 0.02;
  v.frameClockSnap = 0.001f;
  v.optionPrefix = '/';
  // Each text includes the prefix character set above; the usage lines below repeat these
  // spellings by hand, so change both together.
  v.optionTexts = {"/usage", "/debug", "/x",     "/y",     "/vs",   "/fc",       "/ow",
                   "/480",   "/480w",  "/576",   "/576w",  "/720p", "/768p",     "/1080i",
                   "/1080",  "/1080only", "/1080p", "/wxga60", "/wuxga60p", "/lt", "/ltdf"};
  v.usageLines = {
      "usage: %s [options]\n",
      "  /usage        print this text and quit\n",
      "  /debug        debug flag\n",
      "  /x <n>        first integer option\n",
      "  /y <n>        second integer option\n",
      "  /vs           flag B\n",
      "  /fc           flag C\n",
      "  /ow           option word\n",
      "  /480          video mode 1\n",
      "  /480w         video mode 2\n",
      "  /576          video mode 3\n",
      "  /576w         video modes 4 and 3\n",
      "  /720p         video mode 6\n",
      "  /768p         video mode 7\n",
      "  /1080i        video mode 8\n",
      "  /1080         video mode 9\n",
      "  /1080only     video modes 9 and 9\n",
      "  /1080p, /wxga60, /wuxga60p   video modes 10, 14, 15\n",
      "  /lt <text>    text option\n",
      "  /ltdf <text>  text option with flag D\n",
  };
  v.bootTaskName = "boot sequence";
  v.bootCueName = "title_jingle";
  v.bootCueIdleTime = -1.0f;
  v.bootCueTimeA = 2.5f;
  v.bootCueTimeB = 3.5f;
  v.bootTextHeight = 24.0f;
  v.bootTextCentring = 0.5f;
  v.bootTextOpacityScale = 255.0f;
  v.bootTextOrigin = 0.0f;
  v.bootTextFormat = "%s";
  // The heaps the game program has run with: 16, 64, 16 and 96 MB.
  for (size_t i = 0; i < v.heaps.size(); ++i) {
    // The copy brings the source's name with it, so the name must be cleared after this line. The
    // loop needs an entry in kStandardHeaps for each heap.
    v.heaps[i] = test::memory::kStandardHeaps[i];
    v.heapNames[i] = test::memory::kStandardHeaps[i].name;
    v.heaps[i].name = nullptr;  // named by heapNames
  }
  return v;
}

}  // namespace

const title::memory::CoreTitleValues& StandardCoreTitleValues() {
  static const title::memory::CoreTitleValues kStandard = MakeStandard();
  return kStandard;
}

nlohmann::json StandardCoreValuesDocument() {
  const title::memory::CoreTitleValues& v = StandardCoreTitleValues();
  // Widening a float to double is exact: 0.001f goes out as about 0.0010000000475 and narrows back
  // to the same float.
  auto number = [](float f) { return static_cast<double>(f); };
  // The option prefix is wrapped in a string to be stored as the text "/"; a bare character would
  // become the number 47.
  return {
      {"stopwatch_fallback_scale", v.stopwatchFallbackScale},
      {"frame_clock_snap", number(v.frameClockSnap)},
      {"options", {{"prefix", std::string(1, v.optionPrefix)}, {"texts", v.optionTexts}, {"usage", v.usageLines}}},
      {"boot",
       {{"task_name", v.bootTaskName},
        {"cue_name", v.bootCueName},
        {"cue_idle_time", number(v.bootCueIdleTime)},
        {"cue_time_a", number(v.bootCueTimeA)},
        {"cue_time_b", number(v.bootCueTimeB)},
        {"text_height", number(v.bootTextHeight)},
        {"text_centring", number(v.bootTextCentring)},
        {"text_opacity_scale", number(v.bootTextOpacityScale)},
        {"text_origin", number(v.bootTextOrigin)},
        {"text_format", v.bootTextFormat}}},
      {"heaps", [&v] {
         // Started as an explicit array, since a default json value is null and would stay null
         // with no heaps.
         nlohmann::json rows = nlohmann::json::array();
         for (size_t i = 0; i < v.heaps.size(); ++i) {
           // The name comes from heapNames because MakeStandard sets the heap's own name to null.
           rows.push_back({{"kind", v.heaps[i].kind},
                           {"size", v.heaps[i].size},
                           {"alignment", v.heaps[i].default_alignment},
                           {"name", v.heapNames[i]}});
         }
         return rows;
       }()},
  };
}

}  // namespace test::title_values

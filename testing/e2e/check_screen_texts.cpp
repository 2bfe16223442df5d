// Checks one screen from the texts the front end drew (a pad script's `texts FILE`: one line per
// text, "x y width height slot", a tab and the text, in a 1280 x 720 screen):
//   zqr_check_screen_texts FILE [--scrolling] TITLE [TEXT...]
// - the screen shows texts at all, and TITLE is among them, with no text above it;
// - every further TEXT is shown;
// - no placeholder: no "T" followed by digits only, and no bare number unless a text that is
//   not a number stands on the same line (a value beside its label);
// - every text lies inside the screen (with --scrolling, a screen whose lines roll through it
//   from the bottom, such as the credits: inside its left and right edges);
// - no two texts overlap (the same text drawn again a few pixels off is its shadow).
// Prints one line per fault, with the screen's texts after them; exit code 1 on any fault.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Text {
  float x = 0, y = 0, w = 0, h = 0;
  int slot = 0;
  std::string text;
};

bool AllDigits(const std::string& s, size_t from) {
  if (s.size() <= from) return false;
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsPlaceholder(const std::string& s) { return s.size() > 1 && s[0] == 'T' && AllDigits(s, 1); }
bool IsNumber(const std::string& s) { return AllDigits(s, 0); }

bool SameLine(const Text& a, const Text& b) { return a.y < b.y + b.h && b.y < a.y + a.h; }

// Overlap by more than a pixel both ways.
bool Overlap(const Text& a, const Text& b) {
  const float ox = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const float oy = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return ox > 1.0f && oy > 1.0f;
}

bool IsShadow(const Text& a, const Text& b) {
  return a.text == b.text && std::fabs(a.x - b.x) <= 4.0f && std::fabs(a.y - b.y) <= 4.0f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zqr_check_screen_texts FILE TITLE [TEXT...]\n");
    return 2;
  }
  const std::string file = argv[1];
  int first = 2;
  const bool scrolling = std::string(argv[first]) == "--scrolling";
  if (scrolling) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "no title given\n");
    return 2;
  }
  const std::string title = argv[first++];
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "%s: no texts were written\n", file.c_str());
    return 1;
  }
  std::vector<Text> texts;
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Text t;
    std::istringstream head(line.substr(0, tab));
    head >> t.x >> t.y >> t.w >> t.h >> t.slot;
    t.text = line.substr(tab + 1);
    texts.push_back(t);
  }
  std::vector<std::string> faults;
  auto fault = [&](std::string s) { faults.push_back(std::move(s)); };
  if (texts.empty()) fault("the screen shows no text");
  const auto title_at = std::find_if(texts.begin(), texts.end(), [&](const Text& t) { return t.text == title; });
  if (title_at == texts.end()) {
    fault("no title \"" + title + "\"");
  } else if (!scrolling) {
    for (const Text& t : texts)
      if (t.y + t.h <= title_at->y) fault("\"" + t.text + "\" stands above the title \"" + title + "\"");
  }
  for (int i = first; i < argc; ++i) {
    const std::string want = argv[i];
    if (std::none_of(texts.begin(), texts.end(), [&](const Text& t) { return t.text == want; }))
      fault("no text \"" + want + "\"");
  }
  for (const Text& t : texts) {
    if (IsPlaceholder(t.text)) fault("a placeholder \"" + t.text + "\"");
    if (IsNumber(t.text) && std::none_of(texts.begin(), texts.end(), [&](const Text& o) {
          return !IsNumber(o.text) && SameLine(t, o);
        })) {
      fault("a bare number \"" + t.text + "\" with no label beside it");
    }
    if (t.x < -0.5f || t.x + t.w > 1280.5f || (!scrolling && (t.y < -0.5f || t.y + t.h > 720.5f)))
      fault("\"" + t.text + "\" reaches outside the screen");
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i + 1; j < texts.size(); ++j) {
      if (Overlap(texts[i], texts[j]) && !IsShadow(texts[i], texts[j]))
        fault("\"" + texts[i].text + "\" and \"" + texts[j].text + "\" overlap");
    }
  }
  if (faults.empty()) return 0;
  std::fprintf(stderr, "%s (title \"%s\"):\n", file.c_str(), title.c_str());
  for (const std::string& f : faults) std::fprintf(stderr, "  %s\n", f.c_str());
  std::fprintf(stderr, "  the screen's texts:\n");
  for (const Text& t : texts)
    std::fprintf(stderr, "    %7.1f %6.1f %6.1f %5.1f  %s\n", t.x, t.y, t.w, t.h, t.text.c_str());
  return 1;
}

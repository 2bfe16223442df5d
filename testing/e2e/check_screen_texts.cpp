// Checks one screen from the texts the front end drew (a pad script's `texts FILE`: one line per
// text, "x y width height slot", a tab and the text, in a 1280 x 720 screen) and, with a picture
// of the same frame (a pad script's `capture PNG`), from what the player sees:
//   zqr_check_screen_texts FILE [--picture PNG] [--over SLOT] [--no-board] [--scrolling] TITLE [TEXT...]
// - the screen shows texts at all, and TITLE is among them, with no text above it;
// - every further TEXT is shown;
// - no placeholder: no "T" followed by digits only, and no bare number unless a text that is
//   not a number stands on the same line (a value beside its label) or it stands under a line of
//   headings;
// - values under a line of headings (a text of numbers only, the line above it within
//   kHeadingReach holding texts that are not): each stands under one of the headings;
// - every text lies inside the screen (with --scrolling, a screen whose lines roll through it
//   from the bottom, such as the credits: inside its left and right edges);
// - no two texts overlap (the same text drawn again a few pixels off is its shadow).
// With a picture (the demo title's colours: the board's black background and green score line,
// the menus' cursor, a light blue triangle):
// - no patch of the board's pixels lies inside a text: every text stands on a backdrop;
// - no text runs past its panel: neither end of a text stands on the board where the text's
//   middle stands on a backdrop;
// - with --no-board (a screen that covers the whole picture: the online screens, the lobby, a
//   notice over them), no patch of the board's pixels anywhere on the screen;
// - every text shows: its place holds pixels unlike the ones around them (a text drawn under a
//   box shows none);
// - at most one cursor is shown, and it stands apart from every text (kCursorGap).
// Prints one line per fault, with the screen's texts after them; exit code 1 on any fault.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "testing/d3d/png.h"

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
bool IsNumber(const std::string& s) { return AllDigits(s, 0) || (s.size() > 1 && s[0] == '-' && AllDigits(s, 1)); }
// Numbers only, one or more, apart by spaces ("0  12  3").
bool IsValues(const std::string& s) {
  std::istringstream in(s);
  std::string word;
  int n = 0;
  while (in >> word) {
    if (!IsNumber(word)) return false;
    ++n;
  }
  return n > 0;
}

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

bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// --- the picture ---------------------------------------------------------------------------------

// How far above a line of values its headings may stand (from their bottom to its top).
constexpr float kHeadingReach = 24.0f;

// The headings a text of values stands under: the texts of the nearest line above it, within
// kHeadingReach, that are not values themselves; empty when there is no such line.
std::vector<const Text*> HeadingsOf(const Text& v, const std::vector<Text>& texts) {
  float nearest = -1.0f;
  for (const Text& t : texts) {
    if (IsValues(t.text) || t.y + t.h > v.y + 0.5f || v.y - (t.y + t.h) > kHeadingReach) continue;
    nearest = std::max(nearest, t.y);
  }
  std::vector<const Text*> headings;
  if (nearest < 0.0f) return headings;
  for (const Text& t : texts) {
    if (!IsValues(t.text) && std::fabs(t.y - nearest) < 1.0f) headings.push_back(&t);
  }
  return headings;
}

// The space the texts' places are given in.
constexpr float kScreenWidth = 1280.0f, kScreenHeight = 720.0f;
// How far a cursor keeps from every text, in that space.
constexpr float kCursorGap = 4.0f;
// A cursor's pixels that count: fewer together are the blend of its edge with something else.
constexpr int kCursorMinPixels = 12;
// The side of a square of the board's pixels, in the picture's pixels, that shows the board
// under a text (a text's shadow leaves thinner slivers of black beside its letters).
constexpr int kBoardPatch = 4;

using test::d3d::RgbaImage;

const uint8_t* Pixel(const RgbaImage& p, int x, int y) { return &p.rgba[(size_t(y) * p.width + size_t(x)) * 4]; }

// The board's background (black) and its score line (a light green); no text colour of the
// demo's screens blended over a backdrop comes out as either.
bool IsBoardPixel(const uint8_t* c) {
  const bool black = c[0] <= 8 && c[1] <= 8 && c[2] <= 8;
  const bool score = std::abs(c[0] - 99) <= 24 && c[1] >= 224 && std::abs(c[2] - 99) <= 24;
  return black || score;
}

// The cursor's light blue: far more blue than red, which neither a white, grey or green text nor
// the dark blue backdrop nor the board has.
bool IsCursorPixel(const uint8_t* c) { return c[2] >= 200 && c[1] >= 150 && c[0] + 100 <= c[2]; }

struct Box {
  float x0, y0, x1, y1;  // in the texts' space
};

// A text's place in the picture's pixels, held inside the picture.
void PixelSpan(const RgbaImage& p, const Text& t, int* x0, int* y0, int* x1, int* y1) {
  const float sx = float(p.width) / kScreenWidth, sy = float(p.height) / kScreenHeight;
  *x0 = std::clamp(int(std::ceil(t.x * sx)), 0, int(p.width));
  *y0 = std::clamp(int(std::ceil(t.y * sy)), 0, int(p.height));
  *x1 = std::clamp(int(std::floor((t.x + t.w) * sx)), 0, int(p.width));
  *y1 = std::clamp(int(std::floor((t.y + t.h) * sy)), 0, int(p.height));
}

// The cursors the picture shows: each group of touching cursor pixels, as its box in the texts'
// space.
std::vector<Box> FindCursors(const RgbaImage& p) {
  const int w = int(p.width), h = int(p.height);
  std::vector<uint8_t> seen(size_t(w) * size_t(h), 0);
  std::vector<Box> cursors;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (seen[size_t(y) * size_t(w) + size_t(x)] != 0 || !IsCursorPixel(Pixel(p, x, y))) continue;
      int n = 0, bx0 = x, by0 = y, bx1 = x, by1 = y;
      stack.assign(1, {x, y});
      seen[size_t(y) * size_t(w) + size_t(x)] = 1;
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        ++n;
        bx0 = std::min(bx0, cx), by0 = std::min(by0, cy), bx1 = std::max(bx1, cx), by1 = std::max(by1, cy);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = cx + dx, ny = cy + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          uint8_t& s = seen[size_t(ny) * size_t(w) + size_t(nx)];
          if (s != 0 || !IsCursorPixel(Pixel(p, nx, ny))) continue;
          s = 1;
          stack.push_back({nx, ny});
        }
      }
      if (n < kCursorMinPixels) continue;
      const float sx = kScreenWidth / float(p.width), sy = kScreenHeight / float(p.height);
      cursors.push_back({float(bx0) * sx, float(by0) * sy, float(bx1 + 1) * sx, float(by1 + 1) * sy});
    }
  }
  return cursors;
}

std::string Where(float x, float y) {
  char b[48];
  std::snprintf(b, sizeof b, "%.0f,%.0f", x, y);
  return b;
}

void CheckPicture(const RgbaImage& p, const std::vector<Text>& texts, bool whole_screen,
                  const std::function<void(std::string)>& fault) {
  for (const Text& t : texts) {
    if (IsBlank(t.text)) continue;
    int x0, y0, x1, y1;
    PixelSpan(p, t, &x0, &y0, &x1, &y1);
    if (x0 >= x1 || y0 >= y1) continue;
    // The board shows as a patch of its pixels: a black shadow beside a letter is thinner.
    const auto board_patch = [&](int x, int y) {
      if (x + kBoardPatch > x1 || y + kBoardPatch > y1) return false;
      for (int dy = 0; dy < kBoardPatch; ++dy)
        for (int dx = 0; dx < kBoardPatch; ++dx)
          if (!IsBoardPixel(Pixel(p, x + dx, y + dy))) return false;
      return true;
    };
    int board = 0, bx = 0, by = 0;
    // The place's most common colour is what the text stands on; its ink is unlike it.
    std::unordered_map<uint32_t, int> counts;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint8_t* c = Pixel(p, x, y);
        if (IsBoardPixel(c) && board_patch(x, y) && board++ == 0) bx = x, by = y;
        const uint32_t key = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        ++counts[key];
      }
    }
    if (board > 0) {
      const float sx = kScreenWidth / float(p.width), sy = kScreenHeight / float(p.height);
      fault("\"" + t.text + "\" stands on the board: " + std::to_string(board) + " squares of its place are the board's (the first at " +
            Where(float(bx) * sx, float(by) * sy) + ")");
    }
    // Past its panel: the end columns of the text's place are mostly the board's while its middle
    // is not (a text that leaves its backdrop runs onto the board around it).
    const auto board_share = [&](int from, int to) {
      int n = 0, all = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = std::max(from, x0); x < std::min(to, x1); ++x, ++all) n += IsBoardPixel(Pixel(p, x, y)) ? 1 : 0;
      return all == 0 ? 0.0 : double(n) / double(all);
    };
    const int mid = (x0 + x1) / 2, edge = std::max(4, (x1 - x0) / 16);
    if (board_share(mid - edge, mid + edge) < 0.5 && (board_share(x0, x0 + edge) > 0.5 || board_share(x1 - edge, x1) > 0.5))
      fault("\"" + t.text + "\" runs past its panel onto the board");
    const auto ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const int gr = int(ground->first >> 16), gg = int(ground->first >> 8 & 255), gb = int(ground->first & 255);
    int ink = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint8_t* c = Pixel(p, x, y);
        if (std::abs(c[0] - gr) + std::abs(c[1] - gg) + std::abs(c[2] - gb) >= 96) ++ink;
      }
    }
    if (ink < 4) fault("\"" + t.text + "\" does not show: its place is all one colour (something is drawn over it)");
  }
  if (whole_screen) {
    // The board anywhere: a patch of its pixels (a text's shadow leaves thinner slivers).
    int patches = 0, fx = 0, fy = 0;
    for (int y = 0; y + kBoardPatch <= int(p.height); y += kBoardPatch) {
      for (int x = 0; x + kBoardPatch <= int(p.width); x += kBoardPatch) {
        bool all = true;
        for (int dy = 0; dy < kBoardPatch && all; ++dy)
          for (int dx = 0; dx < kBoardPatch && all; ++dx) all = IsBoardPixel(Pixel(p, x + dx, y + dy));
        if (all && patches++ == 0) fx = x, fy = y;
      }
    }
    if (patches > 0) {
      const float sx = kScreenWidth / float(p.width), sy = kScreenHeight / float(p.height);
      fault("the board shows on the screen: " + std::to_string(patches) + " squares of it (the first at " +
            Where(float(fx) * sx, float(fy) * sy) + ")");
    }
  }
  const std::vector<Box> cursors = FindCursors(p);
  if (cursors.size() > 1) {
    std::string at;
    for (const Box& c : cursors) at += " " + Where(c.x0, c.y0);
    fault(std::to_string(cursors.size()) + " cursors are shown at once, at" + at);
  }
  for (const Box& c : cursors) {
    for (const Text& t : texts) {
      if (IsBlank(t.text)) continue;
      if (c.x0 < t.x + t.w + kCursorGap && t.x < c.x1 + kCursorGap && c.y0 < t.y + t.h && t.y < c.y1)
        fault("the cursor at " + Where(c.x0, c.y0) + " touches \"" + t.text + "\"");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zqr_check_screen_texts FILE [--picture PNG] [--over SLOT] [--no-board] [--scrolling] TITLE [TEXT...]\n");
    return 2;
  }
  const std::string file = argv[1];
  int first = 2;
  std::string picture;
  if (std::string(argv[first]) == "--picture" && first + 1 < argc) {
    picture = argv[first + 1];
    first += 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "no title given\n");
    return 2;
  }
  // --over SLOT: a box laid over the screen; the texts of the screen under it (lower draw slots)
  // are hidden by it and left out.
  int over = -1;
  if (argc > first + 1 && std::string(argv[first]) == "--over") {
    over = std::atoi(argv[first + 1]);
    first += 2;
  }
  if (argc <= first) {
    std::fprintf(stderr, "no title given\n");
    return 2;
  }
  const bool no_board = std::string(argv[first]) == "--no-board";
  if (no_board) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "no title given\n");
    return 2;
  }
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
    if (t.slot < over) continue;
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
    const std::vector<const Text*> headings = IsValues(t.text) ? HeadingsOf(t, texts) : std::vector<const Text*>{};
    if (IsNumber(t.text) && headings.empty() && std::none_of(texts.begin(), texts.end(), [&](const Text& o) {
          return !IsNumber(o.text) && SameLine(t, o);
        })) {
      fault("a bare number \"" + t.text + "\" with no label beside it");
    }
    // Values under headings: each value's middle under one heading (a text of several values
    // spans its headings' columns: its ends under the first and the last).
    if (!headings.empty() && std::none_of(texts.begin(), texts.end(), [&](const Text& o) { return !IsValues(o.text) && SameLine(t, o); })) {
      const auto under = [&](float x) {
        return std::any_of(headings.begin(), headings.end(), [&](const Text* h) { return x >= h->x - 2.0f && x <= h->x + h->w + 2.0f; });
      };
      const bool one = IsNumber(t.text);
      if (one ? !under(t.x + t.w / 2.0f) : !(under(t.x + 2.0f) && under(t.x + t.w - 2.0f)))
        fault("the values \"" + t.text + "\" do not stand under their headings (\"" + headings.front()->text + "\" ...)");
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
  if (!picture.empty()) {
    auto image = test::d3d::ReadPng(picture);
    if (!image) fault("the picture " + picture + " cannot be read: " + image.error().message);
    else CheckPicture(*image, texts, no_board, fault);
  }
  if (faults.empty()) return 0;
  std::fprintf(stderr, "%s (title \"%s\"):\n", file.c_str(), title.c_str());
  for (const std::string& f : faults) std::fprintf(stderr, "  %s\n", f.c_str());
  std::fprintf(stderr, "  the screen's texts:\n");
  for (const Text& t : texts)
    std::fprintf(stderr, "    %7.1f %6.1f %6.1f %5.1f  %s\n", t.x, t.y, t.w, t.h, t.text.c_str());
  return 1;
}

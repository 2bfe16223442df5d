// The four draw methods of the online screens: the status box, the session search list, the
// lobby (message and list layouts) and the one-to-one match screen. Each rebuilds its texts,
// icons and bars from the session every frame and queues them into the 2D draw queue; the only
// lasting effects are `promptDrawn`, the windows' cursors and the marks' scene objects.
// Every message text is read through MessageTextOrEmpty and every alpha through PartAlpha, so a
// missing text draws as empty and an opacity above 1 saturates.
#include <algorithm>
#include <cstring>
#include <vector>

#include "title/base/tasks.h"
#include "title/frontend/frontend.h"
#include "title/net/lobby/online_lobby.h"
#include "title/net/net_constants.h"
#include "title/net/net_values.h"
#include "title/sound/sound.h"

namespace title::net {

namespace {

using frontend::MessageTextOrEmpty;
using frontend::PartAlpha;

// Pens, placed texts and bars share this mode, so positions taken from the same window parts line
// up.
constexpr int32_t kScreen = 13;
constexpr int32_t kSlotTexts = 6;
// Prompts use their own draw slot. Code that goes on to draw ordinary text after PromptPen has to
// set the slot back to kSlotTexts.
constexpr int32_t kSlotPrompt = 12;
constexpr uint32_t kIconAnchor = 0x400000;

// The settings rows: label message; the value message is label + 1 + the setting's value.
constexpr int32_t kSettingLabels[4] = {223, 246, 271, 371};

const char* Msg(int32_t id) { return MessageTextOrEmpty(id); }
const NetTitleValues& Net() { return CurrentNetTitleValues(); }

// True for steps 5 to 17. Step 4 is still the open lobby, and step 18, the wait after a match, is
// excluded as well.
bool Linking(const MatchSessionCore& c) {
  const auto step = static_cast<int32_t>(c.matchStep);
  return step >= 5 && step < 18;
}

// The records of one draw call.
struct Drawer {
  frontend::TextStyle style;
  frontend::TextElement element;
  frontend::SpriteDrawParams sprite;
  // The last part looked up: x, y and, in the third place, its opacity, which callers hand to
  // White.
  float pos[3] = {0.0f, 0.0f, 0.0f};

  Drawer() {
    frontend::InitTextStyle(style);
    frontend::InitTextElement(element);
    // The style points into this same object, so a copied Drawer would still refer to the element
    // of the one it was copied from.
    style.element = &element;
  }
  void Standard(float height) { ApplyOnlineTextFont(style, element, height); }
  void Font2() {
    frontend::ApplyTextFont(element, 2);
    style.element = &element;
  }
  void Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    style.textColour[0] = r;
    style.textColour[1] = g;
    style.textColour[2] = b;
    style.textColour[3] = a;
  }
  void White(float opacity) { Colour(255, 255, 255, PartAlpha(opacity)); }
  void At(float x, float y) {
    // Pen and line origin move together; otherwise the line origin would stay at the place of the
    // previous text.
    style.pen[0] = style.lineOrigin[0] = x;
    style.pen[1] = style.lineOrigin[1] = y;
    style.screenMode = kScreen;
  }
  // A failed lookup leaves the position as it was.
  void Part(frontend::MenuWindow& w, uint32_t part, bool refresh) { frontend::GetWindowPartPosition(w, pos, part, refresh); }
  void Icon(uint32_t id, float x, float y) {
    // The record is set up afresh for each icon, so nothing carries over from the one before.
    frontend::InitOnlineSpriteParams(sprite);
    sprite.resourceId = id;
    sprite.flags = kIconAnchor;
    sprite.translation = {x, y, 0.0f};
    frontend::QueueSpriteItem(sprite, kSlotTexts, 0, -1);
  }
  // The name in the row's fixed-advance setting: at most 16 units, up to its zero.
  void Name(const char16_t* name, float x, float y) {
    // These settings stay in the element after the call, so the player count that follows a name
    // in the search list is drawn with them too.
    frontend::SetTextLayoutMode(element, 0);
    element.spacingX = 0.0f;
    // The length is counted here because a name that fills all 16 units need not have a
    // terminating zero.
    int32_t n = 0;
    while (n < 16 && name[n] != u'\0') ++n;
    At(x, y);
    frontend::LayoutTextString(style, frontend::kTextAdvancePen, name, n);
  }
  // The wrapped, vertically centred text of a text area between two parts.
  void CentredInArea(const float* first, const float* second, const char* text) {
    const float w = second[0] - first[0];
    const float h = second[1] - first[1];
    frontend::TextExtent extent;
    // The text is measured at the width it will wrap to, so the height covers all its lines. With
    // a centring value of 0.5, an area from y 100 to 200 and a text 40 high, the text starts at
    // 100 + 50 - 20 = 130.
    frontend::MeasureTextString(extent, style, text, static_cast<int32_t>(std::strlen(text)), w);
    const float y = (first[1] + h * Net().centring) - extent.height * Net().centring;
    frontend::SetTextPlacement(style, first[0], y, w, h, kScreen);
    Colour(255, 255, 255, PartAlpha(first[2]));
    frontend::FormatText(style, frontend::kTextWrap, kOnlinePlainFormat, text);
    style.boxFlag = 0;
  }
  // The screen's title, message `message`, centred on the window's header part (refreshed).
  void Header(frontend::MenuWindow& w, int32_t message) {
    // The first lookup in a window asks for a refresh and later ones do not. The search, list and
    // match screens call Header first and rely on this for their other parts of the same window.
    Part(w, 32, true);
    Font2();
    White(pos[2]);
    At(pos[0], pos[1]);
    style.drawSlot = kSlotTexts;
    frontend::FormatText(style, frontend::kTextCenterOnPen, kOnlinePlainFormat, Msg(message));
  }
  // The standard text in slot `slot`, wrapped and centred in the text area of `w` (parts 282
  // to 283).
  void CentredInTextArea(frontend::MenuWindow& w, int32_t slot, const char* text) {
    // Starting from zero matters because a failed lookup leaves the array unchanged.
    float first[3] = {0.0f, 0.0f, 0.0f};
    float second[3] = {0.0f, 0.0f, 0.0f};
    frontend::GetWindowPartPosition(w, first, 282, true);
    frontend::GetWindowPartPosition(w, second, 283, false);
    Standard(Net().textHeight);
    style.drawSlot = slot;
    CentredInArea(first, second, text);
  }
  // The standard text placed in the details box of `box` (parts 91 to 92), white at the first
  // part's opacity.
  void DetailsBox(frontend::MenuWindow& box) {
    float first[3] = {0.0f, 0.0f, 0.0f};
    float second[3] = {0.0f, 0.0f, 0.0f};
    frontend::GetWindowPartPosition(box, first, 91, true);
    frontend::GetWindowPartPosition(box, second, 92, false);
    Standard(Net().textHeight);
    // Part 91 is the top left corner and part 92 the bottom right one, so the size is their
    // difference.
    frontend::SetTextPlacement(style, first[0], first[1], second[0] - first[0], second[1] - first[1], kScreen);
    White(first[2]);
  }
  // The opaque bottom prompt's pen.
  void PromptPen(const MatchSession& s) {
    Colour(255, 255, 255, 255);
    // Taking y from anchor B puts this right-aligned prompt on the same line as the second prompt,
    // which starts at anchor B.
    At(s.promptAnchorA[0], s.promptAnchorB[1]);
    style.drawSlot = kSlotPrompt;
  }
};

// The lobby lists store untyped pointers, so this is right only for lists whose elements are peer
// descriptions. Callers check the result for null.
PeerDescription* Entry(void* p) { return static_cast<PeerDescription*>(p); }

// The first node of the peer list stands for this console. The result is null while the list is
// empty.
PeerDescription* LocalEntry(MatchSessionCore& c) {
  PeerNode* n = c.peerList.First();
  return n != nullptr ? &n->entry : nullptr;
}

// The latency shown for a roster entry: none for the local one; a joining console shows its own
// link to the host on the host's row.
bool RowLatency(MatchSession& s, const PeerDescription* e, uint32_t* latency) {
  MatchSessionCore& c = s.core;
  const PeerDescription* local = LocalEntry(c);
  // The output is left untouched here, so callers may read it only after a true result.
  if (e == local) return false;
  *latency = e->rttMedian;
  if (c.isHost == 0 && local != nullptr && e == GetHostPeerRecord(c)) *latency = local->rttMedian;
  return true;
}

bool HasRowMark(const MatchSession& s, uint64_t xuid) {
  return std::any_of(s.rowMarks.begin(), s.rowMarks.end(), [&](const RowMark& m) { return m.key == xuid; });
}

// The object is moved before it is unhidden, so it does not appear at its old place.
void ShowObjectAt(uint32_t handle, float x, float y, float z) {
  const base::Vector3 at = {x, y, z};
  frontend::SetSceneObjectPosition(handle, &at);
  frontend::SetSceneObjectHidden(handle, false);
}

int32_t InvitationText(MatchSession& s) {
  SessionServices& sv = s.core.services();
  // Message 391 needs the user to be in the bound list and that list's count to differ from 1. A
  // count of exactly 1 gives 392 even for a user who is in it.
  return sv.IsUserInBoundList(-1) != 0 && sv.GetActiveUserBoundListCount() != 1 ? 391 : 392;
}

// The four settings rows of the label column (the line format, one line each).
void SettingsLabels(Drawer& d) {
  for (const int32_t label : kSettingLabels) frontend::FormatTextV(d.style, kOnlineLineFormat, Msg(label));
}

void SettingsValues(Drawer& d, const uint8_t* values) {
  for (uint32_t i = 0; i < 4; ++i) {
    // For the label 223, value 0 reads message 224 and value 2 reads 226. A value of 22 would
    // already reach 246, the next row's label, so values must stay below the gap between labels.
    const int32_t id = kSettingLabels[i] + 1 + values[i];
    frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineLineFormat, Msg(id));
  }
}

void Values(Drawer& d, frontend::MenuWindow& w) {
  d.Part(w, 93, false);
  d.Standard(Net().valuesTextHeight);
  // The font is applied first and the spacing after it. This column has its own line spacing,
  // separate from the labels' one, and the two have to match for values to sit beside their
  // labels.
  d.element.spacingY = Net().valueLineSpacing;
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
}

}  // namespace

void DrawOnlineStatusBox(MatchSession& s) {
  frontend::MenuWindow& w = s.lobbyWindows[kWindowStatus];
  if (!frontend::IsWindowOpen(w)) return;
  const MatchSessionCore& c = s.core;
  const uint8_t* ms = c.matchSettings;
  int32_t id = 727;
  // A LAN session keeps 727 whatever its step. Online, steps 1 and 3 or a quick match give 677, or
  // 678 when this console hosts and searches in the background at the same time.
  if (ms[kMsLan] == 0 && (c.matchStep == 1 || c.matchStep == 3 || ms[kMsQuickMatch] != 0)) {
    id = ms[kMsHost] != 0 && ms[kMsBackgroundSearch] != 0 ? 678 : 677;
  }
  Drawer d;
  d.CentredInTextArea(w, kSlotPrompt, Msg(id));
  // The message above is drawn in any case. The prompt is left out when the frame's prompt is
  // already settled or when joining through an invite.
  if (s.promptDrawn != 0 || c.inviteJoin != 0) return;
  d.Standard(Net().textHeight);
  d.PromptPen(s);
  frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlinePlainFormat, Msg(6));
  s.promptDrawn = 1;
}

void DrawSessionSearchScreen(MatchSession& s) {
  frontend::MenuWindow& w = s.lobbyWindows[kWindowSearchList];
  if (!frontend::IsWindowOpen(w)) return;
  MatchSessionCore& c = s.core;
  Drawer d;
  for (uint32_t i = 0; i < 9; ++i) {
    // These nine slots belong to the search windows; CloseSearchWindows releases the same range.
    if (s.lobbySceneObjects[i] != 0) frontend::SetSceneObjectHidden(s.lobbySceneObjects[i], true);
  }
  const bool lan = c.matchSettings[kMsLan] != 0;
  const std::vector<SessionAdvert>& results = lan ? c.lanBeacon.results : c.searchResults;
  const auto n = static_cast<int32_t>(results.size());
  // An index that outlived its entry (LAN results expire on every pump) selects nothing drawn.
  const int32_t cursor = c.searchCursor;
  const SessionAdvert* selected = cursor >= 0 && cursor < n ? &results[static_cast<size_t>(cursor)] : nullptr;

  d.Header(w, 344);
  d.Standard(Net().textHeight);

  if (s.promptDrawn == 0) {
    d.PromptPen(s);
    if (selected != nullptr && lan) {
      frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlinePlainFormat, Msg(3));
    } else if (selected != nullptr) {
      // 0xFFFF counts as no measurement even when the latency is marked as settled, so such an
      // entry gets message 6 in place of 3.
      const bool measured = selected->latencySettled != 0 && selected->rttMedian != 0xFFFF;
      frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineTwoTextFormat, Msg(378), Msg(measured ? 3 : 6));
    } else {
      frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlinePlainFormat, Msg(6));
    }
    // The second prompt is offered online only, once no search is pending and the QoS lookup is
    // either inactive or done.
    if (!lan && c.searchPending == 0 && (c.qosLookupActive == 0 || c.qosLookupDone != 0)) {
      d.At(s.promptAnchorB[0], s.promptAnchorB[1]);
      frontend::FormatTextV(d.style, kOnlinePlainFormat, Msg(382));
    }
    s.promptDrawn = 1;
  }
  frontend::SetTextHeight(d.element, Net().smallTextHeight);
  // PromptPen may have switched to the prompt slot, so the slot is set back before the window's
  // own texts.
  d.style.drawSlot = kSlotTexts;
  // A host gets the title and the prompt but none of the search contents below.
  if (c.isHost != 0) return;

  d.Part(w, 607, false);
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
  d.element.spacingY = Net().searchLineSpacing;
  const int32_t value = c.matchSettings[25] == 1 ? 376 : 375;
  frontend::FormatText(d.style, frontend::kTextCenterOnPen | frontend::kTextMiddleOnPen, kOnlineTwoTextFormat, Msg(374),
                       Msg(value));

  d.Part(w, 91, false);
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
  d.element.spacingY = Net().labelLineSpacing;
  SettingsLabels(d);
  // With no cursor the labels stay on screen, but details, rows and values are left out.
  if (cursor < 0) return;
  // With entries present, a cursor past the end stops here. An empty list goes on, so that the
  // details box can report it. Past the empty-list return below, `selected` is therefore never
  // null, which the last line of this function depends on.
  if (n > 0 && selected == nullptr) return;

  frontend::MenuWindow& box = s.lobbyWindows[kWindowSearchDetails];
  d.DetailsBox(box);
  if (n == 0) {
    // The empty-list message waits until the search has finished; until then the box stays blank.
    if (c.searchPending == 0) frontend::FormatText(d.style, frontend::kTextWrap, kOnlinePlainFormat, Msg(679));
    return;
  }
  frontend::FormatText(d.style, frontend::kTextWrap, kOnlinePlainFormat, Msg(110));

  d.style.boxFlag = 0;
  float top[3] = {0.0f, 0.0f, 0.0f};
  float next[3] = {0.0f, 0.0f, 0.0f};
  frontend::GetWindowPartPosition(w, top, 611, false);
  frontend::GetWindowPartPosition(w, next, 612, false);
  // Row spacing comes from the first two row parts: with those at y 100 and 130, the third row is
  // drawn at 160.
  const float pitch = next[1] - top[1];
  float y = top[1];
  for (int32_t i = 0; i < n; ++i) {
    const SessionAdvert& r = results[static_cast<size_t>(i)];
    if (i == cursor) frontend::PlaceWindowCursor(w, top[0], y);
    d.White(top[2]);
    d.Name(r.hostName, top[0] + Net().rowNameX, y + Net().rowTextY);
    d.At(top[0] + Net().rowCountX, y + Net().rowTextY);
    // Shows filled slots against all slots, public and private together: 2 filled with 6 public
    // and 2 private gives 2 and 8.
    frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineCountFormat, r.filledSlots,
                         r.publicSlots + r.privateSlots);
    if (!lan && r.latencySettled != 0) {
      d.Icon(SelectOnlineMenuGlyph(r.rttMedian), top[0] + Net().rowIconOffset, y + Net().rowIconOffset);
    }
    y += pitch;
  }
  // Values sets font, spacing and pen for the column, so it has to run before SettingsValues.
  Values(d, w);
  SettingsValues(d, &selected->options[1]);
}

namespace {

void DrawLobbyMessageLayout(MatchSession& s, Drawer& d, bool linking) {
  MatchSessionCore& c = s.core;
  frontend::MenuWindow& w = s.lobbyWindows[kWindowLobbyList];
  d.CentredInTextArea(w, 9, Msg(116));
  if (s.promptDrawn != 0) return;
  d.PromptPen(s);
  // After a match this console waits for the other players' answer, where confirm does nothing:
  // only back (leave) is offered.
  const int32_t hint = s.core.matchStep == 18 ? 6 : 12;
  // Message 379 is added in front of the hint when a match card is available.
  if (s.matchCardAvailable == 0) {
    frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlinePlainFormat, Msg(hint));
  } else {
    frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineTwoTextFormat, Msg(379), Msg(hint));
  }
  const uint32_t total = c.maxPublicSlots + c.maxPrivateSlots;
  // Inviting is offered in game mode 1 while a slot is free and no linking is under way. With 2
  // slots and 2 listed players the prompt disappears.
  if (!linking && c.sessionSettings.gameMode == 1 && s.lobbyListA.count < total) {
    d.At(s.promptAnchorB[0], s.promptAnchorB[1]);
    frontend::FormatTextV(d.style, kOnlineLeadFormat, Msg(160));
    frontend::FormatTextV(d.style, kOnlinePlainFormat, Msg(InvitationText(s)));
  }
  s.promptDrawn = 1;
}

void DrawLobbyPlayerRow(MatchSession& s, Drawer& d, int32_t r, const float* top, float y, bool linking) {
  MatchSessionCore& c = s.core;
  frontend::MenuWindow& w = s.lobbyWindows[kWindowLobbyList];
  // The cursor is placed before the entry is checked, so it follows the selected row even when
  // that row has no entry.
  if (r == s.lobbyCursor) frontend::PlaceWindowCursor(w, top[0], y);
  PeerDescription* e = Entry(s.lobbyListA.storage[static_cast<uint32_t>(r)]);
  if (e == nullptr) return;
  // The font is set again for every row, because a row with a label leaves the second font and a
  // smaller size behind.
  d.Standard(Net().textHeight);
  d.White(top[2]);
  d.Name(e->playerName, top[0] + Net().rowNameX, y + Net().rowTextY);
  if (uint32_t latency = 0; RowLatency(s, e, &latency)) {
    d.Icon(SelectOnlineMenuGlyph(latency), top[0] + Net().rowIconOffset, y + Net().rowIconOffset);
  }
  const uint32_t mark = s.lobbySceneObjects[kFirstRowObject + static_cast<uint32_t>(r)];
  if (mark != 0 && HasRowMark(s, e->xuid)) ShowObjectAt(mark, top[0] + Net().rowMarkX, y + Net().rowMarkY, 0.0f);

  const char* label = nullptr;
  bool first = false;
  if (linking) {
    // While linking, the label follows the peer index: 0 has none, 1 gets the first label in red,
    // and higher ones the second in blue. Otherwise the team value below decides in the same way.
    const uint32_t index = FindPeerIndex(c, e->peerId);
    if (index != 0) {
      first = index == 1;
      label = (first ? Net().firstLinkedLabel : Net().secondLinkedLabel).c_str();
    }
  } else {
    // The signed cast makes bytes from 128 up negative, so 255 becomes -1 and gets no label, just
    // like 0.
    const auto status = static_cast<int8_t>(e->team);
    if (status > 0) {
      first = status == 1;
      label = (first ? Net().firstStatusLabel : Net().secondStatusLabel).c_str();
    }
  }
  if (label == nullptr) return;
  d.Font2();
  // rowIconOffset is used here as a text width and also as the offset of icon and label, so
  // changing it affects all of them.
  frontend::SetTextSize(d.element, Net().rowIconOffset, Net().smallTextHeight);
  d.At(top[0] + Net().statusLabelX, y + Net().rowIconOffset);
  if (first) d.Colour(255, 0, 0, 255);
  else d.Colour(0, 0, 255, 255);
  frontend::FormatText(d.style, frontend::kTextCenterOnPen | frontend::kTextMiddleOnPen, kOnlinePlainFormat, label);
}

void DrawLobbyListLayout(MatchSession& s, Drawer& d, bool linking) {
  MatchSessionCore& c = s.core;
  frontend::MenuWindow& w = s.lobbyWindows[kWindowLobbyList];
  d.Header(w, 344);

  // The countdown is a window of its own, so its part needs its own refresh; Header refreshed only
  // the list window.
  d.Part(s.lobbyWindows[kWindowCountdown], 372, true);
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
  constexpr uint32_t kCentred = frontend::kTextCenterOnPen | frontend::kTextMiddleOnPen;
  if (s.startArmed != 0) {
    d.Standard(Net().smallTextHeight);
    frontend::FormatText(d.style, kCentred, kOnlineTwoTextFormat, Msg(160), Msg(390));
  } else {
    // The counter runs at 60 to the displayed second and the division rounds down: 179 shows 2 and
    // anything below 60 shows 0.
    frontend::FormatText(d.style, kCentred, kOnlineSecondsFormat, c.lobbyCountdown / 60u);
  }

  // The match configuration's bytes 5 to 8 (the game mode is byte 0): option bytes 1 to 4.
  const uint8_t* values = &c.sessionSettings.options[1];

  d.Part(w, 91, false);
  d.Standard(Net().smallTextHeight);
  d.element.spacingY = Net().labelLineSpacing;
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
  SettingsLabels(d);
  Values(d, w);
  SettingsValues(d, values);

  float top[3] = {0.0f, 0.0f, 0.0f};
  float next[3] = {0.0f, 0.0f, 0.0f};
  frontend::GetWindowPartPosition(w, top, 611, false);
  frontend::GetWindowPartPosition(w, next, 612, false);
  const float pitch = next[1] - top[1];
  uint32_t invited = 0;
  for (PeerNode* node = c.peerList.First(); node != nullptr; node = c.peerList.Next(node)) {
    if (node->entry.privateSlot != 0) ++invited;
  }
  const auto total = static_cast<int32_t>(c.maxPublicSlots + c.maxPrivateSlots);
  // Reserved rows are the private slots not yet taken, placed at the end. With 4 public and 2
  // private slots and 1 private player, the start is 6 - (2 - 1) = 5, so row 5 is marked as
  // reserved.
  const auto reserved_start = static_cast<int32_t>(total - (c.maxPrivateSlots - invited));
  const auto listed = static_cast<int32_t>(s.lobbyListA.count);
  float y = top[1];
  // There are always six rows: players first, then open slots, reserved slots, and bars for rows
  // beyond the session's size. The step of y sits in the loop header so that `continue` still
  // moves on to the next row.
  for (int32_t r = 0; r < 6; ++r, y += pitch) {
    if (r < listed) {
      DrawLobbyPlayerRow(s, d, r, top, y, linking);
    } else if (r < total) {
      // An open slot that is not reserved is left empty.
      if (r < reserved_start) continue;
      d.Standard(Net().textHeight);
      d.White(top[2]);
      d.At(top[0] + Net().rowNameX, y + Net().rowTextY);
      frontend::FormatTextV(d.style, kOnlinePlainFormat, Msg(387));
    } else {
      frontend::RectDrawParams bar;
      bar.x = top[0] - Net().barInsetLeft;
      bar.y = y - Net().barInsetTop;
      bar.width = Net().barWidth;
      bar.height = Net().barHeight;
      bar.blendMode = 0;
      bar.colour[3] = 128;
      bar.videoMode = kScreen;
      frontend::QueueRectItem(bar, kSlotTexts, 0, -1);
    }
  }

  frontend::MenuWindow& box = s.lobbyWindows[kWindowListDetails];
  d.style.drawSlot = kSlotTexts;
  d.DetailsBox(box);
  int32_t details = linking ? 115 : 113;
  // Linking starts at step 5, so it cannot be true here. Two or more listed players give 114,
  // fewer give 113.
  if (c.matchStep == 4) details = s.lobbyListA.count >= 2 ? 114 : 113;
  frontend::FormatText(d.style, frontend::kTextWrap, kOnlinePlainFormat, Msg(details));
  d.style.boxFlag = 0;
  if (s.promptDrawn != 0) return;

  d.Standard(Net().smallTextHeight);
  d.PromptPen(s);
  frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineTwoTextFormat, Msg(378), Msg(linking ? 12 : 14));
  if (!linking && c.sessionSettings.gameMode == 1) {
    d.At(s.promptAnchorB[0], s.promptAnchorB[1]);
    // The left prompt alternates every 180 frames: frame 400 has phase 40 and shows the
    // invitation, frame 600 has phase 240 and shows the button settings. In a full lobby the
    // button settings stay up all the time.
    const uint32_t phase = base::GetFrameCount() % 360u;
    if (phase < 180 && s.lobbyListA.count < static_cast<uint32_t>(total)) {
      frontend::FormatTextV(d.style, kOnlineLeadFormat, Msg(160));
      frontend::FormatTextV(d.style, kOnlinePlainFormat, Msg(InvitationText(s)));
    } else {
      // Back opens the button settings (the lead of the other prompts names their buttons'
      // action, not this one).
      frontend::FormatTextV(d.style, kOnlineFooterFormat, Msg(512), Msg(420));
      // The start hint follows on the same prompt while the start prompt window is shown, and goes
      // once the start is armed.
      if (s.lobbyWindows[kWindowStartPrompt].shown != 0 && s.startArmed == 0) {
        frontend::FormatTextV(d.style, kOnlineTwoTextFormat, Msg(160), Msg(388));
      }
    }
  }
  s.promptDrawn = 1;
}

}  // namespace

void DrawOnlineLobbyScreen(MatchSession& s) {
  frontend::MenuWindow& w = s.lobbyWindows[kWindowLobbyList];
  if (!frontend::IsWindowOpen(w)) return;
  Drawer d;
  const bool linking = Linking(s.core);
  // The layout follows the kind the window was opened with, so it matches the windows that
  // OpenLobbyListWindows actually opened.
  if (w.kind == 38) DrawLobbyMessageLayout(s, d, linking);
  else DrawLobbyListLayout(s, d, linking);
}

void DrawOnlineMatchScreen(MatchSession& s) {
  frontend::MenuWindow& w = s.lobbyWindows[kWindowMatch];
  if (!frontend::IsWindowOpen(w)) return;
  MatchSessionCore& c = s.core;
  Drawer d;
  const bool active = Linking(c);
  const bool ranked = c.matchSettings[kMsRanked] != 0;

  // After a match this console waits for the other players' answer: no wait time of its own
  // runs and confirm does nothing there, so neither is shown (back still leaves).
  const bool after_match = c.matchStep == 18;

  d.Header(w, ranked ? 343 : 344);
  d.Part(w, 372, false);
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
  if (!after_match) {
    frontend::FormatText(d.style, frontend::kTextCenterOnPen | frontend::kTextMiddleOnPen, kOnlineSecondsFormat,
                         c.lobbyCountdown / 60u);
  }
  d.Standard(Net().textHeight);

  // Remembers whether this screen drew the longer prompt in this frame; the footer at the end
  // depends on it.
  bool two_part = false;
  if (s.promptDrawn == 0) {
    d.PromptPen(s);
    // Once this console has committed while linking, the hint is dropped and message 379 stands
    // alone.
    if (active && c.lobbyCommitted != 0) {
      frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlinePlainFormat, Msg(379));
    } else {
      const int32_t hint = active ? 13 : after_match ? 6 : 12;
      frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineTwoTextFormat, Msg(379), Msg(hint));
      two_part = true;
    }
    s.promptDrawn = 1;
    d.style.drawSlot = kSlotTexts;
  }

  const PeerDescription* local = LocalEntry(c);
  // The count is also checked against the capacity, so the loop stays within the list's storage.
  for (uint32_t i = 0; i < s.lobbyListB.count && i < s.lobbyListB.capacity; ++i) {
    PeerDescription* e = Entry(s.lobbyListB.storage[i]);
    if (e == nullptr) continue;
    // The first entry takes part 617 and any later one part 618, the two sides of the screen.
    d.Part(w, i == 0 ? 617 : 618, false);
    const float x = d.pos[0], y = d.pos[1];
    d.Standard(Net().textHeight);
    d.White(d.pos[2]);
    d.Name(e->playerName, x + Net().matchNameX, y + Net().rowTextY);
    if (ranked) {
      d.Standard(Net().smallTextHeight);
      d.At(x + Net().matchLabelX, y + Net().matchLabelY);
      frontend::FormatTextV(d.style, kOnlineTwoTextFormat, Msg(383), Msg(384));
      frontend::SetTextLayoutMode(d.element, 0);
      d.element.spacingX = 0.0f;
      d.At(x + Net().matchNumberX, y + Net().matchLabelY);
      frontend::FormatText(d.style, frontend::kTextAlignRight, kOnlineNumbersFormat,
                           static_cast<uint32_t>(e->counters.rankValue), e->counters.total);
      d.Icon(frontend::SelectOnlineStatusIcon(ComputeQualityPercent(e->counters)), x + Net().matchQualityIconX,
             y + Net().rowMarkY);
    }
    const uint32_t mark = s.lobbySceneObjects[kFirstRowObject + i];
    if (mark != 0 && HasRowMark(s, e->xuid)) ShowObjectAt(mark, x + Net().matchMarkX, y + Net().rowMarkY, 0.0f);

    bool ready = false;
    if (e == local) {
      // This console knows its own commitment directly; for other players the flag in their peer
      // record tells.
      ready = c.lobbyCommitted != 0;
    } else {
      ready = (e->peerFlags & kPeerInformed) != 0;
      uint32_t latency = e->rttMedian;
      if (c.isHost == 0 && local != nullptr && e == GetHostPeerRecord(c)) latency = local->rttMedian;
      d.Icon(SelectOnlineMenuGlyph(latency), x + Net().rowMarkY, y + Net().rowIconOffset);
    }
    const uint32_t ready_mark = s.lobbySceneObjects[18 + i];
    // Testing that the mark is still hidden makes this happen once: showing it below fails the
    // test on the next frame, so the sound does not repeat.
    if (active && ready && ready_mark != 0 && frontend::IsSceneObjectHidden(ready_mark)) {
      frontend::CallSceneObjectSlot31(ready_mark, 1.0f);
      ShowObjectAt(ready_mark, x + Net().matchReadyMarkX, y + Net().matchMarkX, 1.0f);
      sound::PlayMusicCueB();
    }
  }

  // The footer is left out when no two-part prompt was drawn here and the lobby list window is
  // closed as well. Either one is enough to show it.
  if (!two_part && !frontend::IsWindowOpen(s.lobbyWindows[kWindowLobbyList])) return;
  d.Part(w, 615, false);
  d.Standard(Net().footerTextHeight);
  d.White(d.pos[2]);
  d.At(d.pos[0], d.pos[1]);
  frontend::FormatTextV(d.style, kOnlineFooterFormat, Msg(512), Msg(420));
}

}  // namespace title::net

// Every bitmap the program's windows load, by resource number, with the size
// its window gives it. Buttons that a window draws through a colour mask get
// the key colour around their shape; buttons copied as they are get the
// colour of the place they sit on.
#include "app/skin/art/art.h"

namespace corvala::art {
namespace {

using F = Family;
using S = State;
using G = Glyph;
constexpr unsigned kKey = ink::kKey;
constexpr unsigned kWhite = 0xFFFFFF;
constexpr unsigned kBar = 0x1A2027;  // the main window's bars and the frame sides beside them

// Four states of one button: normal, pressed, focus (drawn as hover), disabled.
void four(std::vector<Piece>& v, int n, int p, int f, int d, int w, int h, F fam, int variant, const char* label,
          G g, unsigned back) {
  v.push_back({n, w, h, fam, S::kNormal, variant, label, g, back});
  v.push_back({p, w, h, fam, S::kPressed, variant, label, g, back});
  if (f) v.push_back({f, w, h, fam, S::kHover, variant, label, g, back});
  v.push_back({d, w, h, fam, S::kDisabled, variant, label, g, back});
}

std::vector<Piece> build() {
  std::vector<Piece> v;
  // Frames: caption, sides, corners (the skin's 32 shared slots and the
  // main frame's own sides).
  v.push_back({197, 14, 40, F::kCaption, S::kNormal, 0});
  v.push_back({196, 1, 40, F::kCaption, S::kNormal, 1});
  v.push_back({198, 323, 40, F::kCaption, S::kNormal, 2});
  v.push_back({207, 19, 1, F::kFrame, S::kNormal, 0});
  v.push_back({208, 19, 1, F::kFrame, S::kNormal, 1});
  v.push_back({406, 1, 19, F::kFrame, S::kNormal, 2});
  v.push_back({214, 19, 19, F::kFrame, S::kNormal, 3});
  v.push_back({215, 19, 19, F::kFrame, S::kNormal, 4});
  v.push_back({275, 19, 56, F::kFrame, S::kNormal, 5});
  v.push_back({276, 19, 56, F::kFrame, S::kNormal, 6});
  v.push_back({404, 19, 61, F::kFrame, S::kNormal, 7});
  v.push_back({405, 19, 61, F::kFrame, S::kNormal, 8});
  v.push_back({516, 1, 19, F::kFrame, S::kNormal, 2});
  v.push_back({517, 19, 19, F::kFrame, S::kNormal, 3});
  v.push_back({518, 19, 19, F::kFrame, S::kNormal, 4});
  // Caption buttons: normal, pressed, hover.
  struct Cap { int n, p, h; G g; };
  for (const Cap& c : {Cap{203, 205, 204, G::kMinimise}, Cap{199, 201, 200, G::kMaximise},
                       Cap{209, 211, 210, G::kRestore}, Cap{192, 194, 193, G::kClose},
                       Cap{216, 218, 217, G::kList}}) {
    v.push_back({c.n, 25, 26, F::kCaptionButton, S::kNormal, 0, "", c.g});
    v.push_back({c.p, 25, 26, F::kCaptionButton, S::kPressed, 0, "", c.g});
    v.push_back({c.h, 25, 26, F::kCaptionButton, S::kHover, 0, "", c.g});
  }
  v.push_back({195, 25, 26, F::kCaptionButton, S::kDisabled, 0, "", G::kClose});
  v.push_back({220, 125, 25, F::kTitle, S::kNormal, 0, "CORVALA"});
  v.push_back({301, 105, 25, F::kTitle, S::kNormal, 1, "CHANNELS"});
  v.push_back({302, 95, 25, F::kTitle, S::kNormal, 1, "SETTINGS"});

  // Main window: bars, name-field frame, bottom picture, buttons.
  v.push_back({223, 1, 56, F::kPanel, S::kNormal, 15});
  v.push_back({226, 1, 56, F::kPanel, S::kNormal, 16});
  v.push_back({227, 6, 56, F::kPanel, S::kNormal, 17});
  v.push_back({228, 6, 56, F::kPanel, S::kNormal, 18});
  v.push_back({403, 1, 61, F::kPanel, S::kNormal, 19});
  v.push_back({414, 52, 42, F::kPanel, S::kNormal, 21});
  // The bars' rounded buttons are drawn over the bar's own rows where they
  // sit (top bar rows 12 to 42, bottom bar rows 19 to 60), not keyed: the
  // main window clips its children, so nothing of the bar is painted under
  // a keyed corner.
  const std::size_t first_bar_button = v.size();
  four(v, 512, 514, 513, 515, 46, 31, F::kButton, 1, "", G::kGear, kBar);
  v.push_back({509, 82, 31, F::kButton, S::kHover, 1, "LOG OUT", G::kLogout, kBar});
  four(v, 508, 510, 0, 511, 82, 31, F::kButton, 1, "LOG OUT", G::kLogout, kBar);
  const std::size_t first_bottom_button = v.size();
  four(v, 407, 409, 408, 410, 270, 42, F::kEmergency, 0, "EMERGENCY", G::kNone, kBar);
  for (std::size_t i = first_bar_button; i < v.size(); ++i) {
    const bool top = i < first_bottom_button;
    v[i].bar = top ? kTopBar : kBottomBar;
    v[i].bar_row = top ? 12 : 61 - 42;
  }
  v.push_back({416, 41, 42, F::kCheck, S::kNormal, 3, "ALL", G::kNone, kBar});
  v.push_back({415, 41, 42, F::kCheck, S::kChecked, 3, "ALL", G::kNone, kBar});
  v.push_back({469, 41, 42, F::kCheck, S::kDisabled, 3, "ALL", G::kNone, kBar});
  v.push_back({213, 8, 8, F::kPanel, S::kNormal, 10});

  // Log-in, address, notice, password and channel list dialogs.
  v.push_back({292, 300, 460, F::kPanel, S::kNormal, 0});
  v.push_back({503, 300, 180, F::kPanel, S::kNormal, 1});
  v.push_back({502, 300, 180, F::kPanel, S::kNormal, 2});
  v.push_back({379, 310, 200, F::kPanel, S::kNormal, 3});
  v.push_back({378, 310, 200, F::kPanel, S::kNormal, 4});
  v.push_back({519, 472, 305, F::kPanel, S::kNormal, 5});
  v.push_back({563, 472, 305, F::kPanel, S::kNormal, 24});
  four(v, 293, 295, 294, 296, 139, 40, F::kButton, 0, "CONNECT", G::kNone, kKey);
  four(v, 497, 499, 498, 500, 106, 40, F::kButton, 1, "SERVER", G::kNone, kKey);
  four(v, 504, 506, 505, 507, 139, 40, F::kButton, 0, "OK", G::kNone, kKey);
  four(v, 568, 570, 569, 571, 100, 40, F::kButton, 0, "OK", G::kNone, kKey);
  four(v, 564, 566, 565, 567, 100, 40, F::kButton, 1, "CANCEL", G::kNone, kKey);
  four(v, 380, 382, 381, 383, 100, 40, F::kButton, 1, "", G::kNone, kKey);
  four(v, 520, 522, 521, 523, 62, 31, F::kButton, 0, "OK", G::kNone, kKey);
  // The close box of the dialogs (326 and 297 are both "normal").
  four(v, 326, 299, 298, 300, 25, 26, F::kButton, 2, "", G::kClose, kKey);
  v.push_back({297, 25, 26, F::kButton, S::kNormal, 2, "", G::kClose, kKey});
  v.push_back({386, 20, 20, F::kCheck, S::kNormal, 0, "", G::kNone, ink::kPanel});
  v.push_back({385, 20, 20, F::kCheck, S::kChecked, 0, "", G::kNone, ink::kPanel});

  // Settings dialog and its record-folder page.
  v.push_back({364, 89, 35, F::kButton, S::kNormal, 1, "", G::kNone, ink::kLight});
  v.push_back({366, 89, 35, F::kButton, S::kPressed, 1, "", G::kNone, ink::kLight});
  v.push_back({365, 89, 35, F::kButton, S::kHover, 1, "", G::kNone, ink::kLight});
  v.push_back({367, 89, 35, F::kButton, S::kDisabled, 1, "", G::kNone, ink::kLight});
  v.push_back({372, 89, 31, F::kButton, S::kNormal, 1, "", G::kNone, ink::kLight});
  v.push_back({374, 89, 31, F::kButton, S::kPressed, 1, "", G::kNone, ink::kLight});
  v.push_back({373, 89, 31, F::kButton, S::kHover, 1, "", G::kNone, ink::kLight});
  v.push_back({375, 89, 31, F::kButton, S::kDisabled, 1, "", G::kNone, ink::kLight});
  v.push_back({376, 284, 32, F::kPanel, S::kNormal, 20});
  v.push_back({468, 22, 22, F::kCheck, S::kNormal, 1, "", G::kNone, ink::kLight});
  v.push_back({467, 22, 22, F::kCheck, S::kChecked, 1, "", G::kNone, ink::kLight});
  v.push_back({465, 22, 22, F::kCheck, S::kHover, 1, "", G::kNone, ink::kLight});
  v.push_back({466, 22, 22, F::kCheck, S::kDisabled, 1, "", G::kNone, ink::kLight});

  // PTT window.
  v.push_back({277, 350, 540, F::kPanel, S::kNormal, 6});  // the whole window: pages to its bottom
  v.push_back({313, 310, 45, F::kTalk, S::kNormal, 0});
  v.push_back({312, 310, 45, F::kTalk, S::kPressed, 1});
  v.push_back({311, 310, 45, F::kTalk, S::kDisabled, 2});
  v.push_back({310, 310, 45, F::kTalk, S::kChecked, 3});
  four(v, 447, 449, 448, 450, 66, 44, F::kButton, 1, "FN", G::kNone, ink::kPanel);
  four(v, 306, 308, 307, 309, 20, 25, F::kButton, 3, "", G::kPin, kWhite);
  // The audio switch is checked when the sound is off.
  v.push_back({314, 30, 25, F::kCheck, S::kNormal, 2, "", G::kSpeaker, kWhite});
  v.push_back({318, 30, 25, F::kCheck, S::kChecked, 2, "", G::kMuted, kWhite});
  v.push_back({322, 130, 25, F::kSlider, S::kNormal, 0, "", G::kNone, kWhite});
  v.push_back({325, 130, 25, F::kSlider, S::kNormal, 1, "", G::kNone, kWhite});
  v.push_back({323, 14, 25, F::kSlider, S::kNormal, 2});
  v.push_back({324, 14, 25, F::kSlider, S::kPressed, 3});
  v.push_back({303, 34, 26, F::kIcon, S::kNormal, 2, "REC", G::kRecord, kWhite});
  v.push_back({304, 22, 26, F::kIcon, S::kNormal, 1, "", G::kLock, kWhite});
  v.push_back({305, 22, 26, F::kIcon, S::kNormal, 0, "", G::kShield, kWhite});
  // The leader crown is drawn through its key: it sits on the white card
  // and on a tile's header, which changes colour with the selection.
  v.push_back({452, 30, 19, F::kIcon, S::kNormal, 1, "", G::kCrown, kKey});
  v.push_back({269, 24, 17, F::kIcon, S::kNormal, 5, "", G::kNone, kWhite});
  struct Tab { int n, p, h, d; const char* label; int variant; };
  for (const Tab& t : {Tab{493, 495, 494, 496, "CLIPS", 0}, Tab{327, 329, 328, 330, "CLIPS", 1},
                       Tab{485, 487, 486, 488, "CHAT", 0}, Tab{489, 491, 490, 492, "MEMBERS", 0}})
    four(v, t.n, t.p, t.h, t.d, 116, 30, F::kTab, t.variant, t.label, G::kNone, ink::kPanel);
  v.push_back({187, 30, 30, F::kButton, S::kNormal, 1, "", G::kZoomOut, ink::kPanel});
  v.push_back({186, 30, 30, F::kButton, S::kNormal, 1, "", G::kZoomIn, ink::kPanel});

  // PTT window tabs: clips, members, chat.
  v.push_back({337, 348, 44, F::kPanel, S::kNormal, 9});
  v.push_back({336, 348, 82, F::kPanel, S::kNormal, 8});
  v.push_back({331, 348, 60, F::kPanel, S::kNormal, 7});
  v.push_back({357, 96, 22, F::kButton, S::kNormal, 1, "ALL HEARD", G::kNone, ink::kLight2});
  four(v, 340, 342, 341, 343, 16, 20, F::kButton, 3, "", G::kChevronLeft, kKey);
  four(v, 344, 346, 345, 347, 16, 20, F::kButton, 3, "", G::kChevronRight, kKey);
  v.push_back({349, 74, 22, F::kPanel, S::kNormal, 23});
  v.push_back({484, 53, 22, F::kPanel, S::kNormal, 22});
  v.push_back({348, 22, 22, F::kIcon, S::kNormal, 0, "", G::kPlay, ink::kLight2});
  v.push_back({360, 22, 22, F::kIcon, S::kNormal, 4, "", G::kPlay, ink::kLight2});
  v.push_back({359, 22, 22, F::kIcon, S::kNormal, 2, "", G::kStop, ink::kLight2});
  for (int k = 0; k < 6; ++k) v.push_back({351 + k, 14, 14, F::kIcon, S::kNormal, 10 + k, "", G::kNone, ink::kLight2});
  v.push_back({562, 69, 28, F::kCheck, S::kChecked, 4, "GROUP", G::kNone, ink::kLight2});
  v.push_back({561, 69, 28, F::kCheck, S::kNormal, 4, "GROUP", G::kNone, ink::kLight2});
  v.push_back({560, 94, 28, F::kCheck, S::kChecked, 4, "AUDIO", G::kNone, ink::kLight2});
  v.push_back({559, 94, 28, F::kCheck, S::kNormal, 4, "AUDIO", G::kNone, ink::kLight2});
  // SEND stands at 203 to 245 beside the input's well (210 to 242): its
  // face fills the well's band, level with it.
  four(v, 332, 334, 333, 335, 72, 42, F::kButton, 0, "SEND", G::kNone, kKey);
  for (Piece& piece : v)
    if (piece.id >= 332 && piece.id <= 335) piece.band_top = 7, piece.band_h = 32;
  v.push_back({539, 97, 15, F::kCheck, S::kNormal, 5, "CHAT ONLY", G::kNone, ink::kLight2});
  v.push_back({538, 97, 15, F::kCheck, S::kChecked, 5, "CHAT ONLY", G::kNone, ink::kLight2});

  // Channel board and tiles.
  v.push_back({243, 212, 200, F::kPanel, S::kDisabled, 11});
  v.push_back({242, 212, 200, F::kPanel, S::kNormal, 12});
  v.push_back({451, 212, 200, F::kPanel, S::kChecked, 13});
  v.push_back({384, 212, 200, F::kPanel, S::kHover, 14});
  four(v, 248, 250, 249, 251, 32, 25, F::kButton, 4, "", G::kPower, kKey);
  four(v, 252, 254, 253, 255, 32, 25, F::kButton, 5, "", G::kPower, kKey);
  four(v, 244, 246, 245, 247, 30, 25, F::kButton, 3, "", G::kChevronRight, kKey);
  four(v, 256, 258, 257, 259, 25, 25, F::kButton, 3, "", G::kSpeaker, kKey);
  four(v, 260, 262, 261, 263, 25, 25, F::kButton, 3, "", G::kMuted, kKey);
  v.push_back({534, 78, 25, F::kSlider, S::kNormal, 0, "", G::kNone, ink::kLight});
  v.push_back({533, 78, 25, F::kSlider, S::kNormal, 1, "", G::kNone, ink::kLight});
  v.push_back({535, 12, 25, F::kSlider, S::kNormal, 2});
  v.push_back({537, 12, 25, F::kSlider, S::kPressed, 3});
  v.push_back({274, 189, 40, F::kTileTalk, S::kNormal, 0});
  v.push_back({273, 189, 40, F::kTileTalk, S::kPressed, 0});
  v.push_back({272, 189, 40, F::kTileTalk, S::kDisabled, 0});
  v.push_back({271, 189, 40, F::kTileTalk, S::kChecked, 0});

  // Channel lists: row images, list scroll bars, header, piece bitmap.
  v.push_back({291, 32, 32, F::kIcon, S::kNormal, 20, "", G::kLock, kKey});
  v.push_back({387, 32, 32, F::kIcon, S::kNormal, 21, "", G::kLock, kKey});
  v.push_back({389, 32, 32, F::kIcon, S::kNormal, 22, "", G::kNone, kKey});
  v.push_back({388, 32, 32, F::kIcon, S::kNormal, 23, "", G::kNone, kKey});
  // List scroll bar pieces: variant = piece, plus 10 for the dark skin bars.
  struct Bar { int id; int w, h, piece; };
  for (const Bar& b : {Bar{524, 19, 19, 0}, Bar{525, 19, 19, 1}, Bar{526, 19, 19, 2}, Bar{527, 19, 19, 3},
                       Bar{531, 19, 19, 4}, Bar{528, 19, 19, 5}, Bar{529, 19, 19, 6}, Bar{530, 19, 19, 7},
                       Bar{532, 19, 19, 9}})
    v.push_back({b.id, b.w, b.h, F::kListScroll, S::kNormal, b.piece});
  for (const Bar& b : {Bar{281, 19, 19, 0}, Bar{282, 19, 19, 1}, Bar{283, 19, 19, 2}, Bar{284, 19, 19, 3},
                       Bar{290, 19, 19, 4}, Bar{286, 19, 19, 5}, Bar{287, 19, 19, 6}, Bar{288, 19, 19, 7},
                       Bar{285, 19, 19, 9}})
    v.push_back({b.id, b.w, b.h, F::kListScroll, S::kNormal, b.piece + 10});
  v.push_back({289, 19, 17, F::kListScroll, S::kNormal, 8});
  v.push_back({279, 1, 17, F::kHeader, S::kNormal, 0});
  v.push_back({280, 2, 17, F::kHeader, S::kNormal, 1});
  v.push_back({278, 2, 17, F::kHeader, S::kNormal, 2});
  v.push_back({241, 171, 57, F::kScrollPieces});
  return v;
}

}  // namespace

const std::vector<Piece>& pieces() {
  static const std::vector<Piece> table = build();
  return table;
}

}  // namespace corvala::art

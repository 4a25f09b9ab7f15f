// The PTT window's controls: labels, buttons, icons, the audio switch and
// volume slider, the tab buttons and badges, and the three tab pages with
// the video panel over them. Places and pictures as the window's layout has
// them.
#include <algorithm>
#include <cstring>

#include "app/ptt/ptt_dlg.h"
#include "app/ptt/ptt_ids.h"
#include "app/session/session_codes.h"

namespace {

// The tab pages and the video panel end one pixel inside this size, at 349 and 539.
constexpr int kWidth = 350;
constexpr int kHeight = 540;
constexpr COLORREF kCard = RGB(255, 255, 255);
constexpr COLORREF kBadge = RGB(209, 226, 251);

}  // namespace

namespace {

// Changing m_lf only edits the font's description, so ReconstructFont has to come after the last
// change. A null face keeps the label's own typeface.
void MakeLabel(CLabel& l, CWnd* parent, int id, const CRect& r, const char* text, DWORD align, int height,
               const char* face = nullptr) {
  l.Create(text, WS_CHILD | WS_VISIBLE | align | SS_CENTERIMAGE, r, parent, id);
  l.m_lf.lfHeight = height;
  l.m_lf.lfWeight = FW_NORMAL;
  // Copies at most 31 characters, which leaves the array's last byte for the terminator.
  if (face != nullptr) std::strncpy(l.m_lf.lfFaceName, face, LF_FACESIZE - 1);
  l.ReconstructFont();
  l.SetBkColor(kCard, kCard);
  l.m_strText = text;
}

// With visible false the control is created but stays off screen until other code shows it.
void MakeButton(CBitmapButton& b, CWnd* parent, int id, const CRect& r, UINT n, UINT p, UINT f, UINT d,
                bool visible = true) {
  b.Create("", WS_CHILD | BS_OWNERDRAW | (visible ? WS_VISIBLE : 0), r, parent, id);
  b.LoadBitmaps(n, p, f, d);
}

}  // namespace

void PTTDlg::CreateControls() {
  MakeLabel(name_, this, IDC_CHANNEL_NAME, CRect(16, 11, 296, 31), "test", SS_LEFT, -13);
  // The channel number in the seven-segment face, as tall as its box.
  MakeLabel(number_, this, IDC_CHANNEL_NUMBER, CRect(157, 51, 247, 91), "100", SS_CENTER, -30,
            corvala::skin::digital_font_face().GetString());
  MakeLabel(memberCount_, this, IDC_MEMBER_COUNT, CRect(260, 51, 300, 71), "10", SS_RIGHT, -11);
  MakeLabel(totCount_, this, IDC_TOT_COUNT, CRect(260, 71, 300, 91), "60", SS_RIGHT, -11);
  MakeLabel(talkerName_, this, IDC_TALKER_NAME, CRect(21, 108, 160, 133), "", SS_LEFT, -12);
  MakeLabel(talkerPosition_, this, IDC_TALKER_POSITION, CRect(48, 137, 160, 162), "", SS_LEFT, -12);

  MakeButton(pttButton_, this, IDC_PTT_BUTTON, CRect(20, 180, 330, 225), 313, 312, 313, 311);
  // Shares the PTT button's rectangle, so only one of the two may be visible at a time;
  // PttButtonView::showButton says which. It starts hidden, and its picture 311 is also the
  // button's disabled one.
  MakeButton(lockedIndicator_, this, IDC_LOCKED_INDICATOR, CRect(20, 180, 330, 225), 311, 311, 311, 311, false);
  // Reaches from x 19 to 85 and so covers the left end of the PTT button, which starts at 20; it
  // starts hidden.
  MakeButton(functionButton_, this, IDC_FUNCTION_BUTTON, CRect(19, 180, 85, 224), 447, 449, 448, 450, false);
  MakeButton(mapButton_, this, IDC_MAP_BUTTON, CRect(21, 137, 41, 162), 306, 308, 307, 309);
  exitButton_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(315, 8, 340, 34), this, IDC_EXIT_BUTTON);
  exitButton_.LoadBitmaps(297, 299, 298, 300);
  exitButton_.SetHoverBitmap(298);

  audioSwitch_.Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_OWNERDRAW, CRect(170, 108, 200, 133), this,
                      IDC_AUDIO_SWITCH);
  audioSwitch_.SetSkin(314, 318, 314, 314);

  // Unlike the controls around it, the slider is not created here but taken over from the dialog,
  // so it must already exist under this ID when CreateControls runs.
  volume_.SubclassDlgItem(IDC_VOLUME_SLIDER, this);
  volume_.SetBitmapChannel(322, 325);
  volume_.SetBitmapThumb(323, 324);
  // Set before the position, which a slider limits to its range.
  volume_.SetRange(0, 100);
  // A player volume of 130 becomes 100 and -5 becomes 0; without a player the slider stands at 0.
  const int volume = player_ != nullptr ? std::clamp(player_->GetVolume(), 0, 100) : 0;
  volume_.SetPos(volume);
  // Sends the limited value, so the receiver and the slider start out with the same number.
  PostTile(ON_UPDATE_VOLUME, static_cast<std::uintptr_t>(volume), 0);

  // The four status icons start hidden and use one picture for all button states, so they look the
  // same when pressed or focused.
  MakeButton(recordableIcon_, this, IDC_RECORDABLE_ICON, CRect(18, 66, 52, 92), 303, 303, 303, 303, false);
  MakeButton(privateIcon_, this, IDC_PRIVATE_ICON, CRect(55, 66, 77, 92), 304, 304, 304, 304, false);
  MakeButton(encryptedIcon_, this, IDC_ENCRYPTED_ICON, CRect(78, 66, 100, 92), 305, 305, 305, 305, false);
  MakeButton(leaderIcon_, this, IDC_LEADER_ICON, CRect(10, 11, 40, 30), 452, 452, 452, 452, false);

  // The table keeps each tab's button, ID, place and pictures together. Each tab is 116 wide, so
  // the three run from 1 to 117, 233 and 349 without a gap; a fourth would need new places for
  // all.
  struct Tab {
    CxSkinButton* button;
    int id;
    CRect place;
    UINT n, p, h, d;
  } const tabs[] = {
      {&recordTabButton_, IDC_RECORD_TAB, CRect(1, 239, 117, 269), 493, 495, 494, 496},
      {&chatTabButton_, IDC_CHAT_TAB, CRect(117, 239, 233, 269), 485, 487, 486, 488},
      {&membersTabButton_, IDC_MEMBERS_TAB, CRect(233, 239, 349, 269), 489, 491, 490, 492},
  };
  for (const Tab& t : tabs) {
    t.button->Create("", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | BS_OWNERDRAW, t.place, this, t.id);
    t.button->SetSkin(t.n, t.p, t.h, t.d);
  }

  // Both badges are 24 by 17 and start hidden; the address comparison picks the place and ID for
  // each.
  for (CSkinButton* badge : {&chatBadge_, &recordBadge_}) {
    const bool chat = badge == &chatBadge_;
    badge->Create("", WS_CHILD | BS_OWNERDRAW, chat ? CRect(304, 141, 328, 158) : CRect(226, 141, 250, 158), this,
                  chat ? IDC_CHAT_BADGE : IDC_RECORD_BADGE);
    badge->SetBitmap(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(269)));
    // The loop casts 0, 1 and 2 to ColorState, so it has to follow if that enum's numbering
    // changes. All three states get the same colours.
    for (int state = 0; state < 3; ++state)
      badge->SetColors(static_cast<CSkinButton::ColorState>(state), kBadge, RGB(0x1A, 0x20, 0x27));
  }
}

// Creates everything hidden, so a page appears only when other code shows it. The pages must come
// first, because the chat log is made as a child of ownPages_[1].
void PTTDlg::CreatePages() {
  // The order fixes the page indexes: 0 record, 1 chat, 2 members, the same as the tab buttons
  // from left to right.
  const int ids[3] = {IDC_RECORD_PAGE, IDC_CHAT_PAGE, IDC_MEMBERS_PAGE};
  for (int i = 0; i < 3; ++i) {
    // Each page is 348 by 270. The log's rectangle ends at 340 and 262, which leaves 8 pixels free
    // on every side.
    ownPages_[i].Create("", WS_CHILD, CRect(1, 269, kWidth - 1, kHeight - 1), this, ids[i]);
    // Code that goes through pages_ need not know whether an entry is one of the window's own
    // pages or another one put in its place.
    pages_[i] = &ownPages_[i];
  }
  // The talker's video, over the pages while the renderer has a window in
  // it; the renderer's window thread creates and ends that window.
  videoPanel_.Create("", WS_CHILD | WS_CLIPCHILDREN, CRect(1, 269, kWidth - 1, kHeight - 1), this, IDC_VIDEO_PANEL);
  // Stored only after the panel exists, so another thread can read the handle from here without
  // touching the panel object.
  videoHwnd_.store(videoPanel_.m_hWnd);
  // The chat page's log, until a chat page of its own is installed.
  ownLog_.Create(WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE | WS_VSCROLL,
                 CRect(8, 8, kWidth - 10, kHeight - 278), &ownPages_[1], IDC_CHAT_PAGE + 100);
}


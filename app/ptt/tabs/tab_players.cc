/*
 * Fills a rich edit with the members' names and turns link clicks, toggles and the space key into
 * messages for the parent window. SetUserCount stores the count and the link mode and then runs
 * Refill, which takes a fresh copy of the members and appends each entry through _WriteEditName.
 * Showing the page runs Refill again with the stored values, so a count that arrived before the
 * window existed still appears. The constructor registers the dialog templates, which has to
 * happen before CreatePage.
 */
#include "app/ptt/tabs/tab_players.h"

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/member_entries.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tab_templates.h"
#include "app/records/ui_text_file.h"
#include "app/session/session_account.h"
#include "app/skin/page_background.h"

namespace {

constexpr COLORREF kPage = RGB(235, 235, 235);
// On-line members in dark ink: white would vanish on the list's grey.
constexpr COLORREF kOnline = RGB(0x1A, 0x20, 0x27);
constexpr COLORREF kOffline = RGB(255, 0, 84);

// The toggles show one picture in every state: the picture is the state.
void SetButtonPicture(CxSkinButton& button, UINT picture) {
  button.SetSkin(picture, picture, picture, picture);
  button.Invalidate();
}

}  // namespace

// WM_COMMAND carries a control id in 16 bits, so the two buttons are matched through CommandId:
// 72005 arrives as 6469. The list's id, 1061, fits as it is.
BEGIN_MESSAGE_MAP(TabPlayers, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_SHOWWINDOW()
  ON_NOTIFY(EN_LINK, IDC_PLAYERS_LIST, OnEnLinkMember)
  ON_BN_CLICKED(CommandId(IDC_PLAYERS_GROUP), OnBnClickedButtonGroupEnable)
  ON_BN_CLICKED(CommandId(IDC_PLAYERS_AUDIO), OnBnClickedButtonAudioEnable)
END_MESSAGE_MAP()

TabPlayers::TabPlayers(CWnd* parent, const PttMemberList* members, std::function<bool()> groupCall)
    : CDialog(IDD_TAB_PLAYERS, parent), members_(members), groupCall_(std::move(groupCall)) {
  RegisterTabTemplates();
}

TabPlayers::~TabPlayers() {
  // The window goes while the member controls still exist; they are destroyed after this body.
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL TabPlayers::CreatePage(CWnd* parent) { return Create(IDD_TAB_PLAYERS, parent); }

void TabPlayers::MakeLabel(CLabel& label, int id, const CRect& place, const CString& text, DWORD align) {
  label.Create(text, WS_CHILD | WS_VISIBLE | align | SS_CENTERIMAGE, place, this, id);
  // The font fields have no effect until ReconstructFont builds the font from them.
  label.m_lf.lfHeight = -12;
  label.m_lf.lfWeight = FW_NORMAL;
  label.ReconstructFont();
  label.SetBkColor(kPage, kPage);
  label.m_strText = text;
}

BOOL TabPlayers::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 1, 269, 348, 253, SWP_NOZORDER | SWP_NOACTIVATE);
  title_ = UiTextFile::Open().Get("Data34");
  MakeLabel(titleLabel_, IDC_PLAYERS_TITLE, CRect(21, 10, 277, 36), title_, SS_LEFT);
  MakeLabel(countLabel_, IDC_PLAYERS_COUNT, CRect(278, 10, 342, 36), "", SS_CENTER);
  MakeLabel(ownName_, IDC_PLAYERS_OWN_NAME, CRect(88, 51, 328, 77), GetSessionAccount().userName.c_str(), SS_LEFT);

  // The rich edit comes from the dialog template and is only attached here, unlike the labels and
  // buttons, which are created in code.
  list_.SubclassDlgItem(IDC_PLAYERS_LIST, this);
  list_.SetWindowPos(nullptr, 0, 82, 348, 114, SWP_NOZORDER);
  list_.SetBackgroundColor(FALSE, kPage);
  CRect format;
  list_.GetClientRect(&format);
  format.DeflateRect(20, 10);
  list_.SetRect(&format);
  // Without ENM_LINK the rich edit sends no EN_LINK, and OnEnLinkMember would not run.
  list_.SetEventMask(ENM_CHANGE | ENM_SCROLL | ENM_KEYEVENTS | ENM_MOUSEEVENTS | ENM_LINK);

  groupButton_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(98, 221, 167, 249), this, IDC_PLAYERS_GROUP);
  SetButtonPicture(groupButton_, 562);
  audioButton_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(197, 221, 291, 249), this, IDC_PLAYERS_AUDIO);
  SetButtonPicture(audioButton_, 560);
  return TRUE;
}

void TabPlayers::SetUserCount(const CString& count) {
  // The link mode is read here and not in Refill, so a refill on showing the page keeps the mode
  // of the last count. An empty groupCall_ means no links.
  linkMode_ = groupCall_ && groupCall_() ? 1 : 0;
  count_ = count;
  Refill();
}

void TabPlayers::Refill() {
  // Before the page is created there is nothing to fill; count_ and linkMode_ keep their values
  // for the refill on show.
  if (list_.m_hWnd == nullptr) return;
  list_.SetWindowText("");
  const std::vector<ChannelUserInfo> members = members_ != nullptr ? members_->Copy() : std::vector<ChannelUserInfo>();
  for (const MemberEntry& e : MemberEntries(members, GetSessionAccount().userId.c_str()))
    _WriteEditName(list_.m_hWnd, e.text, e.online ? kOnline : kOffline, linkMode_, e.online ? 1 : 2);
  countLabel_.SetText(MemberCountText(members.size(), count_));
  // The label is transparent: the page behind it is redrawn first.
  CRect r;
  countLabel_.GetWindowRect(&r);
  ScreenToClient(&r);
  InvalidateRect(&r);
  countLabel_.Invalidate();
}

// Writes at the end of the text: an empty selection is put there, given a format, then replaced by
// the entry. Outside link mode no format is set, so colour and link have no effect.
void TabPlayers::_WriteEditName(HWND edit, const CString& text, COLORREF colour, int linkMode, int link) {
  if (edit == nullptr || !::IsWindow(edit)) return;
  CRichEditCtrl* list = static_cast<CRichEditCtrl*>(CWnd::FromHandle(edit));
  long end = list->GetTextLength();
  list->SetSel(end, end);
  if (linkMode == 1) {
    CHARFORMAT2 cf{};
    list->GetSelectionCharFormat(cf);
    // Bold and underline are in the mask but not in the effects, which turns them off. Link 2,
    // used for members off line, gets the colour but leaves CFM_LINK out of the mask.
    cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_UNDERLINE | (link == 1 ? CFM_LINK : 0);
    cf.dwEffects = link == 1 ? CFE_LINK : 0;
    cf.crTextColor = colour;
    list->SetSelectionCharFormat(cf);
  }
  list->ReplaceSel(text);
  end = list->GetTextLength();
  list->SetSel(end, end);
  if (linkMode == 1) {
    // The separator is plain text: the link ends with the entry.
    CHARFORMAT2 cf{};
    list->GetSelectionCharFormat(cf);
    cf.dwMask = CFM_LINK;
    cf.dwEffects = 0;
    list->SetSelectionCharFormat(cf);
  }
  list->ReplaceSel(" \n");
}

void TabPlayers::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  if (!show) return;
  Refill();
  ownName_.SetText(GetSessionAccount().userName.c_str());
  ownName_.Invalidate();
}

BOOL TabPlayers::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP) return CDialog::PreTranslateMessage(msg);
  if (m_hWnd == nullptr || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)))
    return CDialog::PreTranslateMessage(msg);
  // Every key pressed in the page is swallowed; space alone is passed on, as separate down and up
  // messages.
  if (msg->wParam == VK_SPACE) {
    if (CWnd* parent = GetParent())
      parent->PostMessage(msg->message == WM_KEYDOWN ? ON_PLAYERS_KEY_DOWN : ON_PLAYERS_KEY_UP, 0, 0);
  }
  return TRUE;
}

void TabPlayers::OnEnLinkMember(NMHDR* nm, LRESULT* result) {
  *result = 0;
  const ENLINK* link = reinterpret_cast<const ENLINK*>(nm);
  // EN_LINK also reports mouse moves and other buttons over a link; one left press gives one
  // request.
  if (link->msg != WM_LBUTTONDOWN) return;
  CHARRANGE range = link->chrg;
  list_.SetSel(range);
  CString entry = list_.GetSelText();
  // The parent gets the address of a local string, so this must be SendMessage: a posted message
  // would arrive after the string is gone.
  if (CWnd* parent = GetParent()) parent->SendMessage(ON_CREATE_GROUP, reinterpret_cast<WPARAM>(&entry), 0);
}

void TabPlayers::OnBnClickedButtonGroupEnable() {
  // Flips between 1 and 0 before the parent is told, so the int behind the pointer already holds
  // the new state.
  groupEnabled_ = groupEnabled_ ? 0 : 1;
  SetButtonPicture(groupButton_, groupEnabled_ ? 562 : 561);
  if (CWnd* parent = GetParent()) parent->SendMessage(ON_GROUP_ENABLE, reinterpret_cast<WPARAM>(&groupEnabled_), 0);
}

void TabPlayers::OnBnClickedButtonAudioEnable() {
  audioEnabled_ = audioEnabled_ ? 0 : 1;
  SetButtonPicture(audioButton_, audioEnabled_ ? 560 : 559);
  if (CWnd* parent = GetParent()) parent->SendMessage(ON_AUDIO_ENABLE, reinterpret_cast<WPARAM>(&audioEnabled_), 0);
}

BOOL TabPlayers::OnEraseBkgnd(CDC* dc) {
  PaintPageBackground(this, dc, kPage, 336);
  return TRUE;
}

HBRUSH TabPlayers::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const int id = wnd != nullptr ? wnd->GetDlgCtrlID() : 0;
  // The three label ids are consecutive, 72002 to 72004, and the cast to CLabel relies on no other
  // kind of control using an id in that range.
  if (id >= IDC_PLAYERS_TITLE && id <= IDC_PLAYERS_OWN_NAME) {
    HBRUSH own = static_cast<CLabel*>(wnd)->CtlColor(dc, kind);
    (void)own;
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
  // Created once and shared by later calls; the caller does not own it and must not delete it.
  static HBRUSH page = ::CreateSolidBrush(kPage);
  return page;
}

CString TabPlayers::ListText() const {
  CString text;
  if (list_.m_hWnd != nullptr) list_.GetWindowText(text);
  return text;
}

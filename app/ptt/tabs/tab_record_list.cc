/*
 * Lists one day's recorded clips in three slots over a scrolled row list, and plays one clip or
 * the whole day. LoadDay reads the chat channel's clips from the table, Update or ShowDay puts
 * them in rows_, and RepaintSlots copies three of them into the controls. The player's thread
 * calls back into the page, so rows_, the play index and the play states are guarded by
 * rowsMutex_, which is not recursive. Those callbacks leave the controls alone and post a message,
 * and the UI thread then repaints. Controls, scroll position and shown day are used without the
 * lock.
 */
#include "app/ptt/tabs/tab_record_list.h"

#include <sys/stat.h>

#include <string>

#include "app/ptt/ptt_ids.h"
#include "app/ptt/tabs/calender_dlg.h"
#include "app/ptt/tabs/record_row_text.h"
#include "app/ptt/tabs/shown_day.h"
#include "app/ptt/tabs/tab_ids.h"
#include "app/ptt/tabs/tab_templates.h"
#include "app/session/session_account.h"
#include "app/skin/page_background.h"

namespace {

constexpr COLORREF kPage = RGB(235, 235, 235);
constexpr COLORREF kInk = RGB(0x1A, 0x20, 0x27);
// Posted to the page when the player's thread changed rows or play states.
constexpr UINT kOnRecordRefresh = WM_USER + 0x0F12;

// Top edges of the three slots in page pixels; CreateControls pairs them with its own middle and
// lower edges.
const int kSlotTop[3] = {55, 125, 195};

}  // namespace

// Command ids arrive cut to 16 bits, which CommandId allows for: 73028 arrives as 7492. The
// position entries are labels, yet they match ON_BN_CLICKED because STN_CLICKED and BN_CLICKED are
// both 0.
BEGIN_MESSAGE_MAP(TabRecordList, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
  ON_WM_SHOWWINDOW()
  ON_WM_VSCROLL()
  ON_WM_SETCURSOR()
  ON_MESSAGE(ON_FILE_PLAY, OnFilePlay)
  ON_MESSAGE(kOnRecordRefresh, OnRefresh)
  ON_BN_CLICKED(CommandId(IDC_RECORD_PLAY_ALL), OnBnClickedButtonPlay)
  ON_BN_CLICKED(CommandId(IDC_RECORD_MARK_ALL), OnBnClickedButtonMarkAll)
  ON_BN_CLICKED(CommandId(IDC_RECORD_LEFT), OnBnClickedButtonLeft)
  ON_BN_CLICKED(CommandId(IDC_RECORD_RIGHT), OnBnClickedButtonRight)
  ON_BN_CLICKED(CommandId(IDC_RECORD_DATE), OnBnClickedButtonDate)
  ON_BN_CLICKED(CommandId(IDC_RECORD_PLAY + 0), OnPlay1)
  ON_BN_CLICKED(CommandId(IDC_RECORD_PLAY + 1), OnPlay2)
  ON_BN_CLICKED(CommandId(IDC_RECORD_PLAY + 2), OnPlay3)
  ON_BN_CLICKED(CommandId(IDC_RECORD_POSITION + 0), OnLink1)
  ON_BN_CLICKED(CommandId(IDC_RECORD_POSITION + 1), OnLink2)
  ON_BN_CLICKED(CommandId(IDC_RECORD_POSITION + 2), OnLink3)
END_MESSAGE_MAP()

TabRecordList::TabRecordList(CWnd* parent, zelbase::DllInvoker& engineModule, RecordDB* db,
                             std::function<LoginInfo()> login)
    : CDialog(IDD_TAB_PAGE, parent), db_(db), login_(std::move(login)) {
  RegisterTabTemplates();
  shownDay_ = LocalToday();
  player_ = std::make_unique<FilePlayerInstance>(engineModule, this);
}

TabRecordList::~TabRecordList() {
  // The player goes first: its engine thread reports to this page.
  player_.reset();
  if (m_hWnd != nullptr) DestroyWindow();
}

BOOL TabRecordList::CreatePage(CWnd* parent) { return Create(IDD_TAB_PAGE, parent); }

BOOL TabRecordList::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 1, 269, 348, 253, SWP_NOZORDER | SWP_NOACTIVATE);
  // The player is initialized once the page has a window, since its reports reach the UI thread as
  // messages posted to that window.
  player_->Initialize();
  CreateControls();
  // Today is read again because midnight may have passed since construction. The date button must
  // exist by now, so CreateControls runs first.
  shownDay_ = LocalToday();
  date_.SetWindowText(DayText(shownDay_));
  return TRUE;
}

void TabRecordList::CreateControls() {
  // One LOGFONT serves three fonts in turn, so the height is set back to -12 before the underlined
  // link font is made.
  LOGFONTA lf{};
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  font_.CreateFontIndirect(&lf);
  lf.lfHeight = -11;  // the date fits the date button
  dateFont_.CreateFontIndirect(&lf);
  lf.lfHeight = -12;
  lf.lfUnderline = TRUE;
  linkFont_.CreateFontIndirect(&lf);

  markAll_.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_OWNERDRAW, CRect(15, 12, 111, 34), this,
                  IDC_RECORD_MARK_ALL);
  markAll_.SetSkin(357, 357, 357, 357);
  left_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(127, 12, 143, 32), this, IDC_RECORD_LEFT);
  left_.LoadBitmaps(340, 342, 340, 343);
  left_.SetHoverBitmap(341);
  date_.Create("", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON | BS_OWNERDRAW, CRect(146, 12, 215, 34), this,
               IDC_RECORD_DATE);
  date_.SetSkin(349, 349, 349, 349);
  date_.SetFont(&dateFont_);
  right_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(217, 12, 233, 32), this, IDC_RECORD_RIGHT);
  right_.LoadBitmaps(344, 346, 344, 347);
  right_.SetHoverBitmap(344);
  picture_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(250, 12, 303, 34), this, IDC_RECORD_PICTURE);
  picture_.LoadBitmaps(484, 484, 484, 484);
  playAll_.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(308, 12, 330, 34), this, IDC_RECORD_PLAY_ALL);
  playAll_.LoadBitmaps(kUnheard, kUnheard, kUnheard, kUnheard);
  scroll_.Create(WS_CHILD | WS_VISIBLE | SBS_VERT, CRect(329, 42, 348, 253), this, IDC_RECORD_SCROLL);
  scroll_.SetBitmap(::LoadBitmapA(nullptr, MAKEINTRESOURCEA(241)));
  scroll_.SetScrollRange(0, 0, FALSE);
  scroll_.SetScrollPos(0, TRUE);

  for (int k = 0; k < 3; ++k) {
    SlotControls& s = slots_[k];
    const int top = kSlotTop[k];
    // The edges split a slot into three text lines. In slot 0 the time takes 55 to 72, the talker
    // 72 to 89 and the position 89 to 106.
    const int mid = k == 0 ? 72 : (k == 1 ? 141 : 212);
    const int low = k == 0 ? 89 : (k == 1 ? 159 : 229);
    // The hour picture and the play button are created without WS_VISIBLE; ShowRow shows them once
    // the slot has a row.
    s.hour.Create("", WS_CHILD | BS_OWNERDRAW, CRect(21, mid - 3, 35, mid + 11), this, IDC_RECORD_HOUR + k);
    auto label = [&](CLabel& l, int id, const CRect& r, DWORD align, CFont& f) {
      // A static control reports clicks only with SS_NOTIFY; without it the position links would
      // do nothing.
      l.Create("", WS_CHILD | WS_VISIBLE | align | SS_NOTIFY | SS_CENTERIMAGE, r, this, id);
      l.SetFont(&f);
      l.m_strText = "";
    };
    label(s.time, IDC_RECORD_TIME + k, CRect(49, top, 200, mid), SS_LEFT, font_);
    label(s.talker, IDC_RECORD_TALKER + k, CRect(49, mid, 200, low), SS_LEFT, font_);
    label(s.duration, IDC_RECORD_DURATION + k, CRect(248, mid, 290, low), SS_CENTER, font_);
    // Wide enough for both coordinates in full (they sit below the duration).
    label(s.position, IDC_RECORD_POSITION + k, CRect(49, low, 290, low + 17), SS_LEFT, linkFont_);
    s.play.Create("", WS_CHILD | BS_OWNERDRAW, CRect(294, mid - 3, 316, mid + 19), this, IDC_RECORD_PLAY + k);
  }
}

// Stores the channel only. The rows stay those of the earlier channel until Update or ShowDay
// loads again.
void TabRecordList::SetChannelInfo(const PTTChannelInfo& channel) { channel_ = channel; }

// Returns an empty list when there is no database or the select fails with a negative result.
// Callers must not hold rowsMutex_: other code here calls the database while holding it, so taking
// the two in the opposite order could deadlock.
std::vector<PTTRecordInfo> TabRecordList::LoadDay(const SYSTEMTIME& day) {
  std::vector<PTTRecordInfo> rows;
  if (db_ == nullptr) return rows;
  const LoginInfo login = login_ ? login_() : LoginInfo();
  // The select and the fetch of its result are two calls, so one hold covers both and no other
  // select can come between them.
  auto hold = db_->Hold();
  if (db_->SelectPTT(DayKey(day), channel_, login) >= 0) db_->GetPTTList(rows);
  return rows;
}

// Recounts today's unheard clips whatever day is shown, but reloads the rows only when that day is
// today. With an older day on screen just the badge changes, and the parent is still notified.
void TabRecordList::Update() {
  const SYSTEMTIME today = LocalToday();
  unheard_ = 0;
  for (const PTTRecordInfo& r : LoadDay(today))
    if (r.isPlay == 0) ++unheard_;
  UpdateNewCount();
  if (SameDay(shownDay_, today)) {
    std::vector<PTTRecordInfo> rows = LoadDay(shownDay_);
    {
      std::lock_guard<std::mutex> hold(rowsMutex_);
      rows_ = std::move(rows);
    }
    SetScrollRange(true);
    // Every reload repaints, however many rows: nothing shown goes stale.
    painted_ = true;
    RepaintSlots();
    Invalidate();
  }
  if (CWnd* parent = GetParent()) parent->PostMessage(ON_RECORD_LIST_UPDATED, 0, 0);
}

int TabRecordList::GetTodayCount() {
  if (!channel_.configured || db_ == nullptr) return 0;
  const LoginInfo login = login_ ? login_() : LoginInfo();
  // A negative result is a failed select and counts as no clips.
  const int count = db_->SelectPTT(DayKey(LocalToday()), channel_, login);
  return count < 0 ? 0 : count;
}

// Changes the date only and loads nothing. An Update afterwards lists the rows, because the shown
// day is then today.
void TabRecordList::ShowToday() {
  shownDay_ = LocalToday();
  if (date_.m_hWnd != nullptr) {
    date_.SetWindowText(DayText(shownDay_));
    date_.Invalidate();
  }
}

int TabRecordList::UpdateNewCount() {
  if (badge_ != nullptr && badge_->m_hWnd != nullptr) {
    if (unheard_ > 0) {
      badge_->SetWindowText(BadgeText(unheard_));
      badge_->ShowWindow(SW_SHOW);
      badge_->Invalidate();
    } else {
      badge_->ShowWindow(SW_HIDE);
    }
  }
  return unheard_;
}

// Keeping the position still clamps it, since the list may have become shorter; otherwise the list
// goes back to its first row. The row count is copied out so that no control is touched under the
// lock.
void TabRecordList::SetScrollRange(bool keepPosition) {
  int n = 0;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    n = static_cast<int>(rows_.size());
  }
  scrollPos_ = keepPosition ? ClampScrollPosition(scrollPos_, n) : 0;
  if (scroll_.m_hWnd != nullptr) {
    scroll_.SetScrollRange(0, MaxScrollPosition(n), FALSE);
    scroll_.SetScrollPos(scrollPos_, TRUE);
  }
}

void TabRecordList::SetLabel(CLabel& label, const CString& text) {
  // An unchanged text is skipped to avoid needless repainting, so m_strText must always match what
  // the label shows.
  if (label.m_hWnd == nullptr || label.m_strText == text) return;
  label.SetText(text);
  label.m_strText = text;
  CRect r;
  label.GetWindowRect(&r);
  ScreenToClient(&r);
  // The labels are drawn transparently, so the page under the label is repainted too, or the old
  // text would show through the new.
  InvalidateRect(&r);
  label.Invalidate();
}

void TabRecordList::SetPlayPicture(SlotControls& s, UINT picture) {
  if (s.play.m_hWnd == nullptr) return;
  // Bitmaps are loaded only when the picture changes, but the button is shown each time because an
  // empty slot may have hidden it.
  if (s.playPicture != picture) {
    s.play.LoadBitmaps(picture, picture, picture, picture);
    s.playPicture = picture;
  }
  s.play.ShowWindow(SW_SHOW);
  s.play.Invalidate();
}

void TabRecordList::SetPlayAllPicture(UINT picture) {
  playAllPicture_ = picture;
  if (playAll_.m_hWnd == nullptr) return;
  playAll_.LoadBitmaps(picture, picture, picture, picture);
  playAll_.ShowWindow(SW_SHOW);
  playAll_.Invalidate();
}

// Puts one row into one slot, or empties the slot when the index is outside the list. With 5 rows
// and scroll position 3, slots 0 and 1 get rows 3 and 4, and slot 2 is emptied.
void TabRecordList::ShowRow(int slot, int row) {
  SlotControls& s = slots_[slot];
  PTTRecordInfo r;
  {
    // The row is copied under the lock and drawn from the copy, as the player's thread may delete
    // rows meanwhile.
    std::lock_guard<std::mutex> hold(rowsMutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
      row = -1;
    } else {
      r = rows_[static_cast<std::size_t>(row)];
    }
  }
  // The click handlers take their row from here; -1 makes them do nothing.
  s.row = row;
  if (row < 0) {
    for (CLabel* l : {&s.time, &s.talker, &s.duration, &s.position}) SetLabel(*l, "");
    if (s.play.m_hWnd != nullptr) s.play.ShowWindow(SW_HIDE);
    if (s.hour.m_hWnd != nullptr) s.hour.ShowWindow(SW_HIDE);
    return;
  }
  const ClipTime t = ParseClipTime(r.lockedTime);
  SetLabel(s.time, ClipTimeText(t));
  SetLabel(s.talker, r.lockedName);
  SetLabel(s.duration, DurationText(r.playTime));
  SetLabel(s.position, PositionText(r.location));
  // Playing wins over heard: a clip is marked heard as it starts, so while it plays both flags are
  // set. When reserved1 returns to 0 the heard picture appears.
  SetPlayPicture(s, r.reserved1 != 0 ? kPlayingPicture : (r.isPlay != 0 ? kHeard : kUnheard));
  if (const std::optional<int> group = HourGroup(t.hour)) {
    if (*group != s.hourGroup && s.hour.m_hWnd != nullptr) {
      // The picture number follows the group, so group 2 loads 352. The last group is remembered
      // to avoid loading the same bitmap again.
      const UINT picture = 350 + static_cast<UINT>(*group);
      s.hour.LoadBitmaps(picture, picture, picture, picture);
      s.hourGroup = *group;
    }
    if (s.hour.m_hWnd != nullptr) {
      s.hour.ShowWindow(SW_SHOW);
      s.hour.Invalidate();
    }
  }
}

void TabRecordList::RepaintSlots() {
  for (int k = 0; k < 3; ++k) ShowRow(k, scrollPos_ + k);
}

void TabRecordList::ShowDay(const SYSTEMTIME& day) {
  shownDay_ = day;
  if (date_.m_hWnd != nullptr) {
    date_.SetWindowText(DayText(shownDay_));
    date_.Invalidate();
  }
  // The rows are loaded before the lock is taken, which keeps the database call outside it and
  // lets the player's thread go on.
  std::vector<PTTRecordInfo> rows = LoadDay(shownDay_);
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    rows_ = std::move(rows);
  }
  // Another day starts at its first row, whereas Update keeps the place in the list.
  SetScrollRange(false);
  for (SlotControls& s : slots_) s.hourGroup = 0;
  painted_ = true;
  RepaintSlots();
  Invalidate();
}

void TabRecordList::OnBnClickedButtonLeft() { ShowDay(StepDay(shownDay_, -1)); }
void TabRecordList::OnBnClickedButtonRight() { ShowDay(StepDay(shownDay_, 1)); }

void TabRecordList::OnBnClickedButtonDate() {
  CCalenderDlg picker(this);
  POINT at{};
  ::GetCursorPos(&at);
  picker.x = at.x, picker.y = at.y;
  // The picker works in time values: the shown day goes in as its local midnight, and the choice
  // is turned back into a local date. Cancelling leaves the day as it is.
  picker.time = LocalMidnight(shownDay_);
  if (picker.DoModal() != IDOK) return;
  ShowDay(LocalDateOf(picker.time));
}

bool TabRecordList::FileExists(const PTTRecordInfo& row) const {
  struct stat st {};
  // An empty path counts as no file, without asking the file system.
  return !row.filePath.IsEmpty() && ::stat(row.filePath.GetString(), &st) == 0;
}

// The caller must hold rowsMutex_ and pass a valid index. The marks go into the table as well as
// the row, because a following Update replaces the rows with what the table holds.
void TabRecordList::MarkPlaying(std::size_t index) {
  PTTRecordInfo& r = rows_[index];
  r.reserved1 = 1;
  r.isPlay = 1;
  if (db_ != nullptr) {
    db_->SetReserved1(r._id, 1);
    db_->SetPlayed(r._id);
  }
}

void TabRecordList::StopPlayback() {
  // The engine's stop report clears busy; without a clip in the engine
  // there is none to wait for.
  if (player_->Started()) player_->SetBusy(true);
  player_->Stop();
  // The lock is taken only after Stop has returned, since the player's reports take it as well.
  // The index is checked because the list may have changed since the clip started.
  std::lock_guard<std::mutex> hold(rowsMutex_);
  if (playIndex_ >= 0 && playIndex_ < static_cast<int>(rows_.size())) {
    PTTRecordInfo& r = rows_[static_cast<std::size_t>(playIndex_)];
    r.reserved1 = 0;
    if (db_ != nullptr) db_->SetReserved1(r._id, 0);
  }
}

void TabRecordList::OnBnClickedButtonPlay() {
  // The queue is emptied before anything is stopped, so that a stopped clip is not followed by the
  // next one of the old run.
  player_->SetPlayList({});
  bool wasPlayAll = false, playing = false;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    if (rows_.empty()) return;
    playing = singleState_ == kPlaying || playAllState_ == kPlaying;
    wasPlayAll = playAllState_ == kPlaying;
  }
  if (playing) {
    StopPlayback();
    SetPlayAllPicture(kUnheard);
    {
      std::lock_guard<std::mutex> hold(rowsMutex_);
      singleState_ = playAllState_ = kIdle;
    }
    // The button is a toggle for its own run only. If a single clip was playing, that clip is
    // stopped and the code goes on to start the whole day.
    if (wasPlayAll) {
      RepaintSlots();
      return;
    }
  }
  std::vector<PlayListItem> list;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    // Rows without a file are left out here, and AdvancePlayIndex skips them too, so the player's
    // list and the rows stay in step.
    for (const PTTRecordInfo& r : rows_)
      if (FileExists(r)) list.push_back(PlayListItem{std::to_string(r._id), r.filePath.str()});
  }
  if (list.empty()) {
    RepaintSlots();  // nothing playable: the page stays idle
    return;
  }
  // The run's state is set in the same step as the player takes its list:
  // the stop report of a clip still stopping then either comes before
  // (and finds nothing to end) or starts the run's first clip.
  player_->Play(list, [this, id = list.front().id](bool stopping) {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (std::to_string(rows_[i]._id) != id) continue;
      // The first clip is marked here; the player marks the next ones as
      // they start (heard only once played).
      MarkPlaying(i);
      playIndex_ = static_cast<int>(i);
      break;
    }
    // When an older clip is still stopping, its stop report asks for the next clip. This flag
    // makes AdvancePlayIndex answer with the first clip instead of stepping past it.
    pendingFirst_ = stopping;
    singleState_ = kIdle;
    playAllState_ = kPlaying;
  });
  // The state is read again, not assumed, because the player's thread may have ended the run
  // already.
  SetPlayAllPicture(PlayAllState() == kPlaying ? kPlayingPicture : kUnheard);
  Update();
  RepaintSlots();
}

// A click on the playing row stops it; a click on another row stops the current clip and starts
// that one. With row 4 playing, row 4 gives silence and row 6 gives row 6. A running play-all is
// ended in both cases.
void TabRecordList::OnBnClickedButtonPlaySlot(int slot) {
  const int row = slots_[slot].row;
  if (row < 0) return;
  player_->SetPlayList({});
  bool playing = false, same = false;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    playing = singleState_ == kPlaying || playAllState_ == kPlaying;
    same = playIndex_ == row;
  }
  if (playing) {
    StopPlayback();
    SetPlayAllPicture(kUnheard);
    {
      std::lock_guard<std::mutex> hold(rowsMutex_);
      singleState_ = playAllState_ = kIdle;
    }
    if (same) {
      RepaintSlots();
      return;
    }
  }
  PlayListItem item;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    // The row number dates from the last repaint and the lock was released since, so it is checked
    // against the list again.
    if (row >= static_cast<int>(rows_.size())) return;
    playIndex_ = row;
    const PTTRecordInfo& r = rows_[static_cast<std::size_t>(row)];
    if (!FileExists(r)) {
      // Nothing to play: the clip is not marked heard.
      SessionTrace("clip %d has no file", r._id);
    } else {
      item = PlayListItem{std::to_string(r._id), r.filePath.str()};
    }
  }
  if (!item.id.empty()) {
    // As for play all: the state goes with the hand-over.
    player_->Play({item}, [this, row, id = item.id](bool stopping) {
      std::lock_guard<std::mutex> hold(rowsMutex_);
      const auto index = static_cast<std::size_t>(row);
      // If the row no longer holds the same clip, nothing is marked, so another clip cannot be
      // shown as playing.
      if (index >= rows_.size() || std::to_string(rows_[index]._id) != id) return;
      playIndex_ = row;
      MarkPlaying(index);
      pendingFirst_ = stopping;
      singleState_ = kPlaying;
      playAllState_ = kIdle;
    });
    Update();
  }
  RepaintSlots();
}

void TabRecordList::OnBnClickedButtonMarkAll() {
  int first = 0, last = 0;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    if (rows_.empty()) return;
    for (PTTRecordInfo& r : rows_) r.isPlay = 1;
    first = rows_.front()._id;
    last = rows_.back()._id;
  }
  // The table is updated by a range of ids, which relies on the first and last row having the
  // outermost ids of the list. The rows are marked in memory first, so a day other than today also
  // repaints as heard.
  if (db_ != nullptr) db_->SetPlayedRange(first, last, channel_.ID);
  RepaintSlots();
  Update();
}

void TabRecordList::OnBnClickedButtonLinkSlot(int slot) {
  const int row = slots_[slot].row;
  CString location;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    // The text is copied out so that openMap_ runs without the lock.
    location = rows_[static_cast<std::size_t>(row)].location;
  }
  if (location.IsEmpty() || !openMap_) return;
  const std::string text = location.str();
  const std::size_t bar = text.find('|');
  // Splits at the first bar: "12.5|41.9" gives "12.5" and "41.9". Without a bar the whole text is
  // the first part and the second is empty.
  openMap_(text.substr(0, bar).c_str(), bar == std::string::npos ? "" : text.substr(bar + 1).c_str());
}

void TabRecordList::ScrollRows(int direction) {
  int n = 0;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    n = static_cast<int>(rows_.size());
  }
  // Direction 1 moves one row up and any other value one row down; the clamp stops at both ends.
  scrollPos_ = ClampScrollPosition(scrollPos_ + (direction == 1 ? -1 : 1), n);
  if (scroll_.m_hWnd != nullptr) scroll_.SetScrollPos(scrollPos_, TRUE);
  RepaintSlots();
}

void TabRecordList::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  // Scroll messages from any other bar, or from none, are ignored.
  if (bar == nullptr || bar->m_hWnd != scroll_.m_hWnd) return;
  int n = 0;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    n = static_cast<int>(rows_.size());
  }
  int p = scrollPos_;
  switch (code) {
    case SB_LINEUP:
    // A page step moves by one row, the same as a line step.
    case SB_PAGEUP: p -= 1; break;
    case SB_LINEDOWN:
    case SB_PAGEDOWN: p += 1; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: p = static_cast<int>(pos); break;
    default: return;
  }
  scrollPos_ = ClampScrollPosition(p, n);
  scroll_.SetScrollPos(scrollPos_, TRUE);
  RepaintSlots();
}

LRESULT TabRecordList::OnFilePlay(WPARAM wp, LPARAM) {
  const int id = static_cast<int>(wp);
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    // Clears only the playing flag; the clip stays marked as heard.
    for (PTTRecordInfo& r : rows_)
      if (r._id == id) r.reserved1 = 0;
  }
  if (db_ != nullptr) db_->SetReserved1(id, 0);
  RepaintSlots();
  return 0;
}

// Runs on the UI thread after the player's thread has changed something. The range is set again
// because a deleted row may have shortened the list.
LRESULT TabRecordList::OnRefresh(WPARAM, LPARAM) {
  int state = kIdle;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    state = playAllState_;
  }
  SetPlayAllPicture(state == kPlaying ? kPlayingPicture : kUnheard);
  SetScrollRange(true);
  RepaintSlots();
  return 0;
}

void TabRecordList::RequestRefresh() {
  // Posting does not wait for the UI thread, so the player's thread cannot be held up by it.
  // Without a window the request is dropped.
  if (m_hWnd != nullptr) PostMessage(kOnRecordRefresh, 0, 0);
}

void TabRecordList::PostFilePlay(int id) {
  if (m_hWnd != nullptr) PostMessage(ON_FILE_PLAY, static_cast<WPARAM>(id), 0);
}

void TabRecordList::SetPlayStatesIdle() {
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    singleState_ = playAllState_ = kIdle;
  }
  RequestRefresh();
}

void TabRecordList::ResetPlayButton(int id) {
  // Only id 0 ends the play states; any other id just asks for a repaint.
  if (id == 0) {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    singleState_ = playAllState_ = kIdle;
  }
  RequestRefresh();
}

// Gives the player the id of the clip to start next, or nothing when no later row has a file. With
// row 0 finished, row 1 without a file and row 2 with one, it marks row 2 and returns its id.
std::optional<int> TabRecordList::AdvancePlayIndex() {
  std::optional<int> id;
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    if (pendingFirst_) {
      pendingFirst_ = false;
      // This clip was marked when it was handed over, so its id is returned without marking or
      // moving the index.
      if (playIndex_ >= 0 && playIndex_ < static_cast<int>(rows_.size()))
        id = rows_[static_cast<std::size_t>(playIndex_)]._id;
    } else {
      for (std::size_t i = static_cast<std::size_t>(playIndex_ + 1); i < rows_.size(); ++i) {
        if (!FileExists(rows_[i])) continue;
        playIndex_ = static_cast<int>(i);
        MarkPlaying(i);
        id = rows_[i]._id;
        break;
      }
    }
  }
  RequestRefresh();
  return id;
}

void TabRecordList::DeleteClipRow(int id) {
  // The table comes first, so a reload that starts after this cannot bring the row back.
  if (db_ != nullptr) db_->DeletePTT(id);
  {
    std::lock_guard<std::mutex> hold(rowsMutex_);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i]._id != id) continue;
      rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i));
      // Rows below the erased one move up, so the index follows its clip: deleting row 2 while row
      // 5 plays makes it 4.
      if (playIndex_ > static_cast<int>(i)) --playIndex_;
      break;
    }
  }
  RequestRefresh();
}

BOOL TabRecordList::PreTranslateMessage(MSG* msg) {
  if (m_hWnd == nullptr || (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)))
    return CDialog::PreTranslateMessage(msg);
  // While the player waits for a stop report, left clicks in the page are dropped, so no second
  // start or stop can overlap the pending one.
  if ((msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONUP) && player_ != nullptr && player_->Busy())
    return TRUE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
    // Space goes to the parent as separate down and up messages; other keys end here.
    if (msg->wParam == VK_SPACE) {
      if (CWnd* parent = GetParent())
        parent->PostMessage(msg->message == WM_KEYDOWN ? ON_RECORD_KEY_DOWN : ON_RECORD_KEY_UP, 0, 0);
    }
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

// Empties the queue before stopping, as the play buttons do, but does not set busy or touch the
// row marks and play states.
void TabRecordList::StopPlaying() {
  if (player_ == nullptr) return;
  player_->SetPlayList({});
  player_->Stop();
}

void TabRecordList::OnShowWindow(BOOL show, UINT status) {
  CDialog::OnShowWindow(show, status);
  // Leaving the page ends playback.
  if (!show) StopPlaying();
  shown_ = show != FALSE;
  // The cast gives null for a missing badge or one of another class, and the colouring is then
  // skipped. The background is white while the page shows and pale blue otherwise.
  if (CSkinButton* badge = dynamic_cast<CSkinButton*>(badge_)) {
    const COLORREF back = shown_ ? RGB(255, 255, 255) : RGB(209, 226, 251);
    for (int state = 0; state < 3; ++state)
      badge->m_crBack[state] = back;
    badge->Invalidate();
  }
  UpdateNewCount();
}

BOOL TabRecordList::OnEraseBkgnd(CDC* dc) {
  PaintPageBackground(this, dc, kPage, 337);
  return TRUE;
}

HBRUSH TabRecordList::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  const int id = wnd != nullptr ? wnd->GetDlgCtrlID() : 0;
  // The range covers the four labels of each slot, ids 73016 to 73027; those from 73025 on are the
  // positions and get the link colour. The empty brush lets the page show through.
  if (kind == CTLCOLOR_STATIC && id >= IDC_RECORD_TIME && id < IDC_RECORD_PLAY) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(id >= IDC_RECORD_POSITION ? RGB(41, 98, 200) : kInk);
    return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
  }
  return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
}

BOOL TabRecordList::OnSetCursor(CWnd* wnd, UINT hit, UINT msg) {
  const int id = wnd != nullptr ? wnd->GetDlgCtrlID() : 0;
  if (id >= IDC_RECORD_POSITION && id < IDC_RECORD_POSITION + 3) {
    // The positions are links to the map.
    ::SetCursor(::LoadCursorA(nullptr, IDC_HAND));
    // Returning TRUE keeps the hand; the default handling would set the cursor again.
    return TRUE;
  }
  return CDialog::OnSetCursor(wnd, hit, msg);
}

TabRecordList::SlotView TabRecordList::Slot(int slot) const {
  const SlotControls& s = slots_[slot];
  SlotView v;
  v.shown = s.row >= 0;
  v.time = s.time.m_strText;
  v.talker = s.talker.m_strText;
  v.duration = s.duration.m_strText;
  v.position = s.position.m_strText;
  // An empty slot still remembers its last picture, so 0 is reported for it instead.
  v.playPicture = v.shown ? s.playPicture : 0;
  v.hourGroup = s.hourGroup;
  return v;
}

std::vector<PTTRecordInfo> TabRecordList::ShownRows() const {
  // The copy is made under the lock, so the caller can use it while the player's thread changes
  // the list.
  std::lock_guard<std::mutex> hold(rowsMutex_);
  return rows_;
}

int TabRecordList::PlayAllState() const {
  std::lock_guard<std::mutex> hold(rowsMutex_);
  return playAllState_;
}

int TabRecordList::SinglePlayState() const {
  std::lock_guard<std::mutex> hold(rowsMutex_);
  return singleState_;
}

CString TabRecordList::DateText() const {
  CString text;
  if (date_.m_hWnd != nullptr) date_.GetWindowText(text);
  return text;
}

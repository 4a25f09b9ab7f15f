// TabRecordList: the record-list page of the PTT window. The clips of one
// day of the window's channel, three rows at a time, each with its hour
// icon, time, talker, duration, position and a play button that shows
// whether the clip is unheard, heard or playing. One clip or the whole day
// plays through the page's stored-clip player; a clip is marked heard when
// it starts playing (only that row, of this channel). Today's unheard count
// goes on the PTT window's badge.
//
// Threads: every window call runs on the UI thread. The player reports on
// its engine's event thread through RecordListTab: the rows and the play
// state are guarded by one lock, and what the page must redraw is posted to
// its window, never drawn from there.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/records/login_info.h"
#include "app/records/record_db.h"
#include "app/session/file_player_instance.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/label.h"
#include "app/skin/skin_button.h"
#include "app/skin/skin_scroll_bar.h"
#include "app/skin/xskin_button.h"
#include "platform/ui/afxwin.h"

class TabRecordList : public CDialog, public RecordListTab {
 public:
  static constexpr int kPlaying = 10;
  static constexpr int kIdle = 12;
  // Pictures of a row's play button.
  static constexpr UINT kUnheard = 348, kHeard = 360, kPlayingPicture = 359;

  TabRecordList(CWnd* parent, zelbase::DllInvoker& engineModule, RecordDB* db, std::function<LoginInfo()> login);
  ~TabRecordList() override;

  BOOL CreatePage(CWnd* parent);
  // The PTT window's record badge; it must outlive the page (or be reset).
  void SetBadge(CWnd* badge) { badge_ = badge; }
  // Opens a map of "latitude", "longitude" (the PTT window's map view).
  void SetMapOpener(std::function<void(const CString&, const CString&)> open) { openMap_ = std::move(open); }

  void SetChannelInfo(const PTTChannelInfo& channel);
  // Reloads today's rows (the unheard count) and, when today is shown, the
  // shown rows; posts ON_RECORD_LIST_UPDATED to the PTT window.
  void Update();
  int GetTodayCount();
  void ShowToday();
  void ScrollRows(int direction);  // 1 up, 2 down
  // Ends a clip playing and a play-all run (the window was closed).
  void StopPlaying();
  int UpdateNewCount();

  // RecordListTab (the player's engine thread, or the UI thread).
  HWND Handle() override { return m_hWnd; }
  void PostFilePlay(int id) override;
  void SetPlayStatesIdle() override;
  void ResetPlayButton(int id) override;
  std::optional<int> AdvancePlayIndex() override;
  void DeleteClipRow(int id) override;

  BOOL PreTranslateMessage(MSG* msg) override;

  // The commands.
  afx_msg void OnBnClickedButtonPlay();
  afx_msg void OnBnClickedButtonMarkAll();
  afx_msg void OnBnClickedButtonLeft();
  afx_msg void OnBnClickedButtonRight();
  afx_msg void OnBnClickedButtonDate();
  void OnBnClickedButtonPlaySlot(int slot);
  void OnBnClickedButtonLinkSlot(int slot);

  // What the page shows, for its owner and tests.
  struct SlotView {
    bool shown = false;
    CString time, talker, duration, position;
    UINT playPicture = 0;
    int hourGroup = 0;
  };
  SlotView Slot(int slot) const;
  std::vector<PTTRecordInfo> ShownRows() const;
  int PlayAllState() const;
  int SinglePlayState() const;
  UINT PlayAllPicture() const { return playAllPicture_; }
  CString DateText() const;
  int ScrollPosition() const { return scrollPos_; }
  int UnheardCount() const { return unheard_; }
  FilePlayerInstance& Player() { return *player_; }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnShowWindow(BOOL show, UINT status);
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg);
  afx_msg LRESULT OnFilePlay(WPARAM wp, LPARAM lp);
  afx_msg LRESULT OnRefresh(WPARAM wp, LPARAM lp);
  afx_msg void OnPlay1() { OnBnClickedButtonPlaySlot(0); }
  afx_msg void OnPlay2() { OnBnClickedButtonPlaySlot(1); }
  afx_msg void OnPlay3() { OnBnClickedButtonPlaySlot(2); }
  afx_msg void OnLink1() { OnBnClickedButtonLinkSlot(0); }
  afx_msg void OnLink2() { OnBnClickedButtonLinkSlot(1); }
  afx_msg void OnLink3() { OnBnClickedButtonLinkSlot(2); }
  DECLARE_MESSAGE_MAP()

 private:
  struct SlotControls {
    CxBitmapButton hour, play;
    CLabel time, talker, duration, position;
    int row = -1;
    int hourGroup = 0;  // 0: none
    UINT playPicture = 0;
  };

  void CreateControls();
  std::vector<PTTRecordInfo> LoadDay(const SYSTEMTIME& day);
  void ShowDay(const SYSTEMTIME& day);
  void ShowRow(int slot, int row);
  void RepaintSlots();
  void SetScrollRange(bool keepPosition);
  void SetPlayPicture(SlotControls& s, UINT picture);
  void SetPlayAllPicture(UINT picture);
  void SetLabel(CLabel& label, const CString& text);
  void RequestRefresh();
  bool FileExists(const PTTRecordInfo& row) const;
  void MarkPlaying(std::size_t index);  // rows_mutex_ held
  void StopPlayback();

  std::unique_ptr<FilePlayerInstance> player_;
  RecordDB* const db_;
  const std::function<LoginInfo()> login_;
  std::function<void(const CString&, const CString&)> openMap_;
  PTTChannelInfo channel_;
  CWnd* badge_ = nullptr;
  bool shown_ = false;
  bool painted_ = false;
  int unheard_ = 0;
  SYSTEMTIME shownDay_{};
  int scrollPos_ = 0;

  // Shared with the player's thread.
  mutable std::mutex rowsMutex_;
  std::vector<PTTRecordInfo> rows_;
  int playIndex_ = 0;
  int singleState_ = kIdle;
  int playAllState_ = kIdle;
  // A new clip was handed over while the last one was still stopping: the
  // stop report's advance must start at the play index, not after it.
  bool pendingFirst_ = false;

  UINT playAllPicture_ = kUnheard;
  CFont font_, linkFont_, dateFont_;
  CxSkinButton markAll_;
  CxBitmapButtonHover left_, right_;
  CxSkinButton date_;
  CxBitmapButton picture_, playAll_;
  CSkinScrollBar scroll_;
  SlotControls slots_[3];
};

// ChannelViewDlg: one tile of the board, showing the channel of one slot.
// Its looks and rules live in TileModel; this class creates the controls,
// renders the model into them, carries out the model's effects and runs
// the connect steps (plain, password and one-time-password channels,
// reconnects, failures and the ON switch). Everything runs on the UI
// thread; other threads reach it through the slot's TileMailbox.
#pragma once

#include <memory>
#include <optional>

#include "app/board/board_environment.h"
#include "app/board/ptt_channel_list.h"
#include "app/board/tile_model.h"
#include "app/skin/bitmap_buttons.h"
#include "app/skin/bitmap_slider.h"
#include "app/skin/label.h"
#include "app/skin/skin_button.h"
#include "app/skin/skin_dialog.h"

class CNotification;
class PTTInstance;
class ViewChannelListDlg;

class ChannelViewDlg : public CSkinDialog {
 public:
  ChannelViewDlg(CWnd* board, PTTChannelList* all, PTTChannelList* chosen, BoardEnvironment* env);
  ~ChannelViewDlg() override;

  BOOL CreateTile(CWnd* board);
  void SetPTTInstance(PTTInstance* slot);
  void SetVolume(int volume);
  void SetListButton(bool enabled);
  bool getSelect() const { return model_.selected(); }
  void setSelect();
  void setSelect(const PTTChannelInfo& record);
  void setUnselect(const PTTChannelInfo& record);
  PTTChannelInfo GetSelectedChannelInfo() const { return record_; }
  void SetSelectedChannelInfo(const PTTChannelInfo& record) { record_ = record; }

  // Connect steps.
  void connect(PTTChannelInfo record);
  void Error(const CString& text);
  // The board's reconnect of a channel: the connecting look, and for a
  // one-time-password channel the request.
  void SetBusyLook();
  void RequestOtp(const PTTChannelInfo& record);
  // Lets go of the tile's one-time-password request not answered yet: its
  // reply, when it comes, places nothing (a log-out, the ON switch, a new
  // start on the tile).
  void ForgetOtpRequest();

  // The HTTP worker's reply callbacks (worker thread; user: the mailbox).
  static void OnReceiveOTP(int status, std::string body, void* user);
  static void OnReceiveOTPURL(int status, std::string body, void* user);

  // For the board's tests and the owner.
  const TileModel& model() const { return model_; }
  PTTChannelList& offered() { return offered_; }
  ViewChannelListDlg* picker() const { return picker_.get(); }
  // The shown channel notice, or null.
  HWND notice() const;
  CString NoticeTitle() const;
  void OnUpdate(WPARAM w, LPARAM code);
  bool IsControlShown(int id) const;
  CString ControlText(int id) const;

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  afx_msg void OnLButtonDown(UINT flags, CPoint p);
  afx_msg void OnLButtonUp(UINT flags, CPoint p);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
  afx_msg void OnBnClickedListButton();
  afx_msg void OnBnClickedPTTOpenButton();
  afx_msg void OnBnClickedSoundEnableButton();
  afx_msg void OnBnClickedSoundDisableButton();
  afx_msg void OnBnClickedChannelDisconnectButton();
  LRESULT OnUpdateMessage(WPARAM w, LPARAM l);
  LRESULT OnChannelListClose(WPARAM, LPARAM);
  LRESULT OnUpdateAudio(WPARAM w, LPARAM);
  LRESULT OnUpdateUserCount(WPARAM w, LPARAM);
  LRESULT OnError(WPARAM, LPARAM);
  LRESULT OnReconnect(WPARAM, LPARAM);
  LRESULT OnLockValue(WPARAM, LPARAM) { return 0; }
  LRESULT OnUpdateTOTCount(WPARAM w, LPARAM);
  LRESULT OnUpdateVolume(WPARAM w, LPARAM);
  LRESULT OpenPTT(WPARAM, LPARAM);
  LRESULT OnEvnetSelectChannel(WPARAM, LPARAM);
  LRESULT OnOTP(WPARAM, LPARAM);
  LRESULT OnOTPURL(WPARAM w, LPARAM);
  LRESULT OnSliderMoving(WPARAM w, LPARAM);
  LRESULT OnSlotStopped(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void CreateControls();
  void Render();
  void RenderTexts();
  void ShowBadges();
  // The tile's picture for the model's background.
  CBitmap* Face();
  COLORREF HeaderColour();
  void Apply(const TileEffects& fx);
  void ShowNotice(const CString& title, const CString& text);
  void PostBoard(UINT message, WPARAM w) const;
  bool LoggedIn() const;
  LoginInfo Login() const;
  void DeleteConnectRow(const PTTChannelInfo& record);
  void Place(const PTTChannelInfo& record);
  bool PasswordStep(PTTChannelInfo& record);
  bool AskPassword(const PTTChannelInfo& record, CString& password);
  void DestroyPicker();
  void HidePicker();
  void Refuse(const CString& reason, const PTTChannelInfo& record);
  void FinishOtp(PTTChannelInfo record, bool url);
  void ReconnectNow(const PTTChannelInfo& m);

  CWnd* board_;
  PTTChannelList* all_;
  PTTChannelList* chosen_;
  BoardEnvironment* env_;
  PTTChannelList offered_;
  PTTInstance* slot_ = nullptr;
  std::unique_ptr<ViewChannelListDlg> picker_;
  TileModel model_;
  PTTChannelInfo record_;
  CString reason_;
  CString lastErrorCode_, lastErrorText_;
  int openTab_ = 0;
  bool shiftHeld_ = false;
  bool pointerDown_ = false;
  std::unique_ptr<CNotification> notice_;  // modeless, reused, one at a time
  std::optional<PTTChannelInfo> pendingReconnect_;

  CxBitmapButtonHover off_, on_, open_, soundOn_, muted_;
  CxBitmapButton talkKey_;
  CxBitmapButtonHover leader_;  // the crown, drawn through its key over the header
  CLabel title_, number_, members_, talkTime_;
  CBitmapSlider slider_;
  CSkinButton clipBadge_, chatBadge_;
  // The four full-size faces (idle, active, selected, offered), shared by
  // every tile: they are only ever copied from.
  struct Faces;
  static Faces& SharedFaces();
  TalkKeyFace shownFace_ = TalkKeyFace::ready;
  // What the last Render showed.
  std::optional<TileView> rendered_;
  TileBackground renderedBackground_ = TileBackground::idle;
};

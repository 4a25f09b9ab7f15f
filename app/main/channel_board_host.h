// ChannelBoardHost: the channel board (ChannelBorderDlg of app/board) as the
// main window uses it. It gives the board what the program has (the login
// record, the record database, the engine's slot factory, the UI texts)
// and answers the board's calls on behalf of the main window: failures,
// the user's name, the talk key, the custom-sound check. It also fills the
// channel sessions' account from the accepted configuration.
//
// Talk-key orders go to the slot's PTT window (lock, unlock, emergency
// lock), or, for a slot without one, to its session with the same checks.
#pragma once

#include <functional>
#include <memory>

#include "app/board/board_environment.h"
#include "app/board/player_session.h"
#include "app/main/custom_sounds.h"
#include "app/main/main_board.h"
#include "app/session/record_db_store.h"

class ChannelBorderDlg;

class ChannelBoardHost : public MainBoard {
 public:
  // talk_key_held: whether the main window's talk key is down.
  ChannelBoardHost(MainBoardOwner* owner, std::string ui_text_path, std::function<bool()> talk_key_held);
  ~ChannelBoardHost() override;

  // MainBoard
  bool CreateIn(CWnd* parent) override;
  CWnd* Window() override;
  void SetChannelInfo(const CString& xml) override;
  void Disconnect() override;
  void SetListButtons(bool show) override;
  void LayoutTiles() override;
  // The board's tiles keep no device-changed mark that anything reads, so
  // the notice ends here.
  void SetDeviceChanged() override {}
  std::vector<TalkSlot> TalkSlots() override;
  void Order(const TalkOrder& order) override;
  void SelectAll(bool select) override;
  void GetScroll(int& pos, int& min, int& max) override;
  void SetScroll(int pos) override;
  void Shutdown() override;

  ChannelBorderDlg* board() { return board_.get(); }
  // For the unattended demo run: instead of the channel-list pop-up, the
  // channels that ask for no password and no one-time password are chosen.
  void ChooseOpenChannelsUnattended();

 private:
  // The board's calls, answered for the main window.
  class Host : public BoardHost {
   public:
    explicit Host(ChannelBoardHost* self) : self_(self) {}
    HWND Window() override;
    void OnFaildConnecting(const CString& error_code) override;
    void OnFailRequest() override;
    void OnXmlParse(int leader_count) override;
    bool TalkKeyHeld() override;
    void StartCustomSounds() override;

   private:
    ChannelBoardHost* self_;
  };

  void FillSessionAccount();

  MainBoardOwner* owner_;
  CWnd* parent_ = nullptr;
  std::function<bool()> talk_key_held_;
  Host host_{this};
  RecordDbStore store_;
  EngineSlotFactory engine_;
  BoardEnvironment env_;
  std::unique_ptr<ChannelBorderDlg> board_;
  std::unique_ptr<CustomSoundDownload> sounds_;
};

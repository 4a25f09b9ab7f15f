#include "app/main/main_app.h"

#include <cstdio>

#include "app/login/auth_dlg.h"
#include "app/main/main_window.h"
#include "app/main/record_start.h"
#include "app/ptt/notification.h"
#include "app/main/refusal_text.h"
#include "app/main/settings_rules.h"
#include "app/main/shared_state.h"
#include "app/main/trace_log.h"
#include "app/records/ini_file.h"
#include "app/records/record_db.h"
#include "app/session/notification_sounds.h"
#include "app/session/session_account.h"
#include "app/skin/label.h"
#include "app/skin/skin_global.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"
#include "platform/audio/sdl_output.h"
#include "platform/core/folders.h"
#include "platform/core/module.h"
#include "platform/ui/controls/commctrl.h"
#include "platform/ui/controls/common_dialogs.h"
#include "platform/ui/display.h"
#include "platform/web/wininet.h"

namespace {

// Ends the shared worker (every worker thread of the object joins) and
// frees it; the pointer is cleared first so that nobody queues on it.
void EndHttpWorker() {
  CHttpThread* worker = SharedHttpThread();
  if (!worker) return;
  SetSharedHttpThread(nullptr);
  worker->Stop();
  delete worker;
}

// The folders the channel sessions read their sounds from, the keys the
// sessions hand to the relay ([Session] AuthKey1 and TLSPassPhrase; left
// out, the usual ones), and the test CA that a local service stand-in asks
// the program to trust ([Config] CAFile; empty: the system's trust store).
void PrepareSessionsAndWeb() {
  const IniFile ini(SettingsFile());
  SessionAccount account = GetSessionAccount();
  account.customSoundFolder = platform::local_app_data_folder() + "/Corvala/Custom Sound/";
  account.soundFolder = platform::folder_of(platform::module_path_of(reinterpret_cast<const void*>(&EndHttpWorker))) + "/sounds";
  ReadSessionKeys(ini, account);
  SetSessionAccount(account);
  std::string ca_file;
  ini.ReadString("Config", "CAFile", ca_file);
  if (!ca_file.empty()) platform::web::set_ca_file(ca_file);
}

// The static-map service: [Map] Host (a host name, or host:port) and Key
// of the settings file; either left out keeps the built-in one.
void PrepareMapService() {
  const IniFile ini(SettingsFile());
  std::string host = StaticMapHost(), key = StaticMapKey();
  ini.ReadString("Map", "Host", host);
  ini.ReadString("Map", "Key", key);
  SetStaticMapService(host, key);
}

// The trace log, before anything traces; beside the program a properties
// file may set it up instead.
void PrepareTraceLog() {
  ConfigureTraceLog(platform::folder_of(platform::module_path_of(reinterpret_cast<const void*>(&EndHttpWorker))));
}

// What start-up found wrong with the record database, told before the login
// dialog; without a display nobody could answer a box, so standard error
// only.
void TellRecordsNotice(const std::string& notice) {
  if (notice.empty()) return;
  std::fprintf(stderr, "Corvala: %s\n", notice.c_str());
  if (platform::ui::display_kind() != platform::ui::DisplayKind::kSdl) return;
  CNotification box(nullptr, "Corvala", CString(notice), 3);
  box.DoModal();
}

}  // namespace

CHalvexPCReceiverApp::CHalvexPCReceiverApp() : CWinApp("Corvala") {}

BOOL CHalvexPCReceiverApp::InitInstance() {
  HANDLE instance = CreateMutexA(nullptr, TRUE, kInstanceMutexName);
  const bool already = GetLastError() == ERROR_ALREADY_EXISTS;
  if (instance) ReleaseMutex(instance);  // the handle stays open: the name stays taken

  const std::string refusal = ReadRefusalText(UiTextPath());
  if (already) {
    std::fprintf(stderr, "Corvala: %s\n", refusal.empty() ? "already running" : refusal.c_str());
    // Without a display nobody could answer the box.
    if (platform::ui::display_kind() == platform::ui::DisplayKind::kSdl) {
      MessageBoxA(nullptr, refusal.c_str(), "Corvala", MB_OK | MB_ICONEXCLAMATION);
    }
    exit_code_ = 3;
    return FALSE;
  }

  // The counters' seven-segment face comes from fonts-dseg through
  // fontconfig; no private font file is added.
  g_FontFileName = "DSEG7Classic-Regular.ttf";
  g_FontFaceName = "DSEG7 Classic";
  corvala::skin::set_digital_font_face(g_FontFaceName);
  PrepareTraceLog();
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);

  SetSharedHttpThread(new CHttpThread());
  const std::string records_notice = OpenRecordsAtStart(Db(), SettingsFile());
  g_Global.LoadBitmaps();
  g_Global.LoadIcons();
  g_Global.m_clrKey = 0xFF00FF;
  g_Global.m_clrBackground = 0x0000FF;
  g_Global.m_clrSpare = 0x333333;
  g_Global.m_clrActiveCaption = 0x9A6E21;
  g_Global.m_clrInactiveCaption = 0x9A6E21;
  // The three skin fonts; made only once a main window exists, so these
  // leave the slots empty (no window reads them).
  g_Global.LoadFont(FALSE, 0, "Arial", 2);
  g_Global.LoadFont(FALSE, 1, "Arial", 2);
  g_Global.LoadFont(TRUE, 2, "Arial", 2);
  PrepareSessionsAndWeb();
  PrepareMapService();
  TellRecordsNotice(records_notice);

  LoginEnvironment env;
  env.login = &Login();
  env.db = &Db();
  env.store = Passwords();
  env.settings_path = SettingsFile();
  env.ui_text_path = UiTextPath();

  auto login = std::make_unique<AuthDlg>(env);
  std::unique_ptr<CHalvexPCReceiverDlg> main;
  // The main window and its board are made while the login still shows
  // "Connecting...", and shown and drawn before the login goes, so the
  // screen is never empty between the two. It is the program's main window
  // from then on: its dialogs place themselves by it.
  login->SetHandOver([&] {
    main = std::make_unique<CHalvexPCReceiverDlg>(env);
    main->SetChannelXml(login->getChannelInfo());
    m_pMainWnd = main.get();
    if (!main->CreateModal()) return;
    main->ShowWindow(SW_SHOW);
    main->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  });
  if (login->DoModal() == IDOK && main) {
    login.reset();
    main->RunModal();
    main->Shutdown();
  }
  m_pMainWnd = nullptr;
  main.reset();
  login.reset();

  Db().Close();
  EndHttpWorker();  // the login's worker, when the main window never ran
  // With every session gone nothing asks for a sound any more: the sound
  // playing (a floor sound at a burst's end) is stopped and its threads
  // joined, then the sound output goes, before the display does.
  NotificationSounds::Instance().Shutdown();
  platform::audio::end_sdl_audio();
  return FALSE;
}

// CWinApp: the application object with its main window and message pump.
#pragma once

#include "platform/ui/afx_wnd.h"

class CWinThread {
 public:
  virtual ~CWinThread() = default;
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return exit_code_; }
  // The message loop: each message is offered to PreTranslateMessage of its
  // window and its parents first. Ends with WM_QUIT.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  CWnd* m_pMainWnd = nullptr;

 protected:
  int exit_code_ = 0;
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCTSTR app_name = nullptr);
  ~CWinApp() override;
  LPCTSTR m_pszAppName = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();

namespace platform::ui {
// What the framework's entry point does: InitInstance, then the message loop
// when it returned TRUE, then ExitInstance. Returns the exit code.
int run_application();
}  // namespace platform::ui

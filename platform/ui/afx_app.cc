/*
 * Connects the program's start-up to its application object and message pump. Constructing a
 * CWinApp records it in g_app, so it must exist before run_application runs. The last one
 * constructed wins, and a destructor clears the pointer only while it still names that object.
 */
#include "platform/ui/afx_app.h"

namespace {
CWinApp* g_app = nullptr;
}

int CWinThread::Run() {
  MSG msg;
  for (;;) {
    const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      exit_code_ = static_cast<int>(msg.wParam);
      break;
    }
    // GetMessageA returns -1 on an error; the loop then ends with exit_code_ unchanged.
    if (got < 0) break;
    if (!PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  return ExitInstance();
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  HWND stop = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
  return CWnd::WalkPreTranslateTree(stop, msg);
}

CWinApp::CWinApp(LPCTSTR app_name) : m_pszAppName(app_name) { g_app = this; }
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }

namespace platform::ui {
int run_application() {
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
}  // namespace platform::ui

/*
 * Makes dialogs from registered templates and runs the modal ones on a message loop of their own.
 * DoModal picks an owner, then CreateModal makes the window hidden and keeps the owner for
 * RunModal, which disables it, shows the dialog, pumps messages until the dialog has ended and
 * destroys the window. Create uses the same template path for a modeless dialog. CDialogEx adds a
 * brush that colours the dialog's background.
 */
#include "platform/ui/afx_dialog.h"

void afx_attach_new_window(HWND, void*);

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

HWND CDialog::create_from_template(UINT id_template, HWND owner, bool visible) {
  const platform::ui::DialogTemplate* t = platform::ui::find_dialog_template(static_cast<int>(id_template));
  if (!t) return nullptr;
  // The style is edited on a copy, so the registered template stays as it is for the next dialog.
  platform::ui::DialogTemplate copy = *t;
  if (!visible) copy.style &= ~WS_VISIBLE;
  // The hook binds the new window to this object. It is cleared right after the call, or the next
  // window made would be attached to this dialog as well.
  platform::ui::set_creation_hook(&afx_attach_new_window, this);
  HWND h = CreateDialogIndirectParamA(nullptr, &copy, owner, nullptr, 0);
  platform::ui::set_creation_hook(nullptr, nullptr);
  return h;
}

INT_PTR CDialog::DoModal() {
  HWND owner = m_pParentWnd ? ::GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT) : ::GetActiveWindow();
  // An owner on another thread is dropped, and RunModal then has no window to disable.
  if (owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId()) owner = nullptr;
  if (!CreateModal(owner)) return -1;
  return RunModal();
}

BOOL CDialog::CreateModal(HWND owner) {
  modal_owner_ = owner;
  return create_from_template(m_nIDHelp, owner, false) ? TRUE : FALSE;
}

INT_PTR CDialog::RunModal() {
  HWND dialog = m_hWnd;
  if (!dialog || !::IsWindow(dialog)) return -1;
  HWND owner = modal_owner_;
  // An owner that is already disabled, say by an outer modal dialog, is left alone here and so is
  // not enabled at the end either.
  const bool disable_owner = owner && ::IsWindow(owner) && ::IsWindowEnabled(owner);
  if (disable_owner) ::EnableWindow(owner, FALSE);
  ::ShowWindow(dialog, SW_SHOW);
  // A dialog that showed itself without activation is activated now.
  if (::GetActiveWindow() != dialog) ::SetActiveWindow(dialog);
  INT_PTR result = -1;
  MSG msg;
  while (!platform::ui::dialog_ended(dialog, &result)) {
    // Zero means WM_QUIT. It is posted again so that the loop around this one ends too, and the
    // dialog reports -1.
    if (!::GetMessageA(&msg, nullptr, 0, 0)) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      result = -1;
      break;
    }
    if (!WalkPreTranslateTree(dialog, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  // The owner is enabled before the dialog goes, because a disabled window cannot take the
  // activation and another program's window could get it.
  if (disable_owner && ::IsWindow(owner)) {
    ::EnableWindow(owner, TRUE);
    ::SetActiveWindow(owner);
  }
  // Through the virtual DestroyWindow, as the framework does: a dialog that
  // keeps something of its window when it closes (its place) gets it while
  // the window still exists, whatever ended the loop.
  if (::IsWindow(dialog)) {
    if (m_hWnd == dialog) {
      DestroyWindow();
    } else {
      ::DestroyWindow(dialog);
    }
  }
  return result;
}

BOOL CDialog::Create(UINT id_template, CWnd* parent) {
  m_nIDHelp = id_template;
  if (parent) m_pParentWnd = parent;
  const platform::ui::DialogTemplate* t = platform::ui::find_dialog_template(static_cast<int>(id_template));
  return t && create_from_template(id_template, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr,
                                   (t->style & WS_VISIBLE) != 0)
             ? TRUE
             : FALSE;
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
  // Keyboard input gets the dialog's navigation; everything else is
  // dispatched as usual.
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) return ::IsDialogMessageA(m_hWnd, msg);
  return FALSE;
}

LRESULT CDialog::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The return value goes back to the system: TRUE lets it set the first focus, FALSE says that
  // OnInitDialog has set it.
  if (msg == WM_INITDIALOG) return OnInitDialog();
  return CWnd::WindowProc(msg, wp, lp);
}

void CDialog::NextDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0); }

void CDialog::PrevDlgCtrl() const { ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
}

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
  ON_WM_ERASEBKGND()
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL repaint) {
  // Attach keeps the old handle when a creation fails, so the old brush is deleted here first;
  // after a failure the default background returns.
  background_.DeleteObject();
  background_.CreateSolidBrush(color);
  if (repaint && m_hWnd) Invalidate();
}

BOOL CDialogEx::OnEraseBkgnd(CDC* dc) {
  if (!background_.m_hObject) return CDialog::OnEraseBkgnd(dc);
  RECT r{};
  GetClientRect(&r);
  dc->FillRect(&r, &background_);
  return TRUE;
}

HBRUSH CDialogEx::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind) {
  if (kind == CTLCOLOR_DLG && background_.m_hObject) return background_;
  return CDialog::OnCtlColor(dc, wnd, kind);
}

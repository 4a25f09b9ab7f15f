/*
 * Builds two popup dialog templates and registers them under their IDs, once per process; one
 * helper makes the edit fields, so they share the child, visible, tab-stop and auto-scroll styles.
 */
#include "app/login/login_templates.h"

#include <mutex>

#include "app/login/login_messages.h"
#include "platform/ui/afxwin.h"

namespace {

// extra is ORed onto the shared styles: it can add a style but not remove one.
platform::ui::DialogItemTemplate Edit(int id, DWORD extra, int x, int y, int cx, int cy) {
  platform::ui::DialogItemTemplate item;
  item.class_name = WC_EDITA;
  item.id = id;
  item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | extra;
  item.x = x, item.y = y, item.cx = cx, item.cy = cy;
  return item;
}

}  // namespace

void RegisterLoginTemplates() {
  static std::once_flag once;
  // A later or concurrent caller returns only once the first has registered both templates, and
  // registers nothing itself.
  std::call_once(once, [] {
    // The login dialogs: no caption bar; the set-up places every control.
    platform::ui::DialogTemplate auth;
    auth.style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    auth.cx = 300, auth.cy = 460;
    auth.title = "Corvala";
    auth.items.push_back(Edit(IDC_LOGIN_ID, ES_MULTILINE, 33, 82, 236, 22));
    auth.items.push_back(Edit(IDC_LOGIN_PASSWORD, ES_PASSWORD, 33, 145, 236, 22));
    platform::ui::register_dialog_template(IDD_AUTH, auth);

    platform::ui::DialogTemplate ip;
    ip.style = WS_POPUP;
    ip.cx = 300, ip.cy = 180;
    ip.title = "Corvala";
    platform::ui::DialogItemTemplate edit = Edit(IDC_IP_ADDRESS, 0, 35, 88, 230, 22);
    edit.ex_style = WS_EX_TRANSPARENT;
    ip.items.push_back(edit);
    platform::ui::register_dialog_template(IDD_IP, ip);
  });
}

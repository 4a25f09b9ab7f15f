#include "app/main/main_templates.h"

#include <mutex>

#include "app/main/main_messages.h"
#include "platform/ui/afxwin.h"

void RegisterMainTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::ui::DialogTemplate main;
    main.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    main.cx = 953, main.cy = 404;
    main.title = "Corvala";
    platform::ui::register_dialog_template(IDD_MAIN, main);

    platform::ui::DialogTemplate setting;
    setting.style = WS_POPUP | WS_SYSMENU;
    setting.cx = 700, setting.cy = 340;
    setting.title = "Settings";
    platform::ui::register_dialog_template(IDD_SETTING, setting);

    // The record-folder page is part of the settings dialog: its controls
    // are in the dialog's tab order and Enter and Escape reach the dialog.
    platform::ui::DialogTemplate page;
    page.style = WS_CHILD | platform::ui::DS_CONTROL;
    page.cx = 506, page.cy = 239;
    platform::ui::register_dialog_template(IDD_SETTING_FOLDER, page);

    platform::ui::DialogTemplate exit;
    exit.style = WS_POPUP | WS_SYSMENU;
    exit.cx = 310, exit.cy = 200;
    exit.title = "Corvala";
    platform::ui::register_dialog_template(IDD_EXIT, exit);
  });
}

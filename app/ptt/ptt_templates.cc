#include "app/ptt/ptt_templates.h"

#include <mutex>

#include "app/ptt/ptt_ids.h"
#include "platform/ui/afxwin.h"

void RegisterPttTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The PTT window: its own task-bar entry, no caption (the top band
    // drags it); every control is made in code except the volume slider's
    // static, which the window binds to its slider.
    platform::ui::DialogTemplate ptt;
    ptt.style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    ptt.ex_style = WS_EX_TOOLWINDOW;
    ptt.cx = 350, ptt.cy = 540;
    ptt.title = "Halvex";
    platform::ui::DialogItemTemplate slider;
    slider.class_name = WC_STATICA;
    slider.id = IDC_VOLUME_SLIDER;
    slider.style = WS_CHILD | WS_VISIBLE | SS_NOTIFY;
    slider.x = 202, slider.y = 108, slider.cx = 130, slider.cy = 25;
    ptt.items.push_back(slider);
    platform::ui::register_dialog_template(IDD_PTT, ptt);

    platform::ui::DialogTemplate notice;
    notice.style = WS_POPUP | WS_SYSMENU;
    notice.cx = 310, notice.cy = 200;
    // The program's name on the desktop (a task bar's entry), as its other
    // dialogs have it; the notice's own title line inside names its subject.
    notice.title = "Corvala";
    platform::ui::register_dialog_template(IDD_NOTIFICATION, notice);

    platform::ui::DialogTemplate map;
    map.style = WS_POPUP | WS_SYSMENU | WS_CAPTION;
    map.cx = 440, map.cy = 353;
    map.title = "Map";
    platform::ui::register_dialog_template(IDD_MAP_VIEW, map);
  });
}

#include "app/ptt/tabs/tab_templates.h"

#include <mutex>

#include "app/ptt/tabs/tab_ids.h"
#include "platform/ui/afxwin.h"

void RegisterTabTemplates() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The chat and record-list pages: empty child dialogs; every control is
    // made in code.
    platform::ui::DialogTemplate page;
    page.style = WS_CHILD;
    page.cx = 348, page.cy = 253;
    platform::ui::register_dialog_template(IDD_TAB_PAGE, page);
    // The members page: a child dialog with its read-only member list.
    platform::ui::DialogTemplate players;
    players.style = WS_CHILD;
    players.cx = 348, players.cy = 253;
    platform::ui::DialogItemTemplate list;
    list.class_name = RICHEDIT_CLASSA;
    list.id = IDC_PLAYERS_LIST;
    list.style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_READONLY | ES_MULTILINE;
    list.x = 0, list.y = 82, list.cx = 348, list.cy = 114;
    players.items.push_back(list);
    platform::ui::register_dialog_template(IDD_TAB_PLAYERS, players);
  });
}

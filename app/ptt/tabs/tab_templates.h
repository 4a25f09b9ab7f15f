// The dialog templates of the tab pages (made in code, registered once).
#pragma once

void RegisterTabTemplates();

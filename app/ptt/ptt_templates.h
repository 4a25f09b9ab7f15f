// Registers the dialog templates of the PTT window, its notice and the map
// view (once per process).
#pragma once

void RegisterPttTemplates();

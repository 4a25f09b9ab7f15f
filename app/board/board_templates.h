// The dialog templates of the board's windows, registered once.
#pragma once

void RegisterBoardTemplates();

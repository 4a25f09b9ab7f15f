// The dialog templates of the login dialogs (134) and the address dialog
// (501), registered once per process.
#pragma once

void RegisterLoginTemplates();

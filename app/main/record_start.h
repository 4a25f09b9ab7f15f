// The record database and the clips at start-up, before the login dialog:
// the database opened (a damaged file set aside for a fresh one), the
// record folder taken from the settings, and every clip a killed program
// left behind finished into its day folder with its row.
#pragma once

#include <string>

#include "app/records/ui_text_file.h"

class RecordDB;

// Returns what the user must be told ("" when all is well): a damaged
// database set aside, or a database that cannot be opened; its wording
// comes from the UI text file ("Data55" to "Data58"), a missing text
// falling back to the English one.
std::string OpenRecordsAtStart(RecordDB& db, const std::string& settings_path,
                               const std::string& ui_text_path = UiTextFile::DefaultPath());

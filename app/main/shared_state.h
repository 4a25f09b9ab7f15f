// The program's process-wide records, made before the application object
// runs and gone after it: the login and settings record, the record
// database, the settings file's place and the password store. The skin's
// CGlobal, the shared HTTP worker pointer (app/web), the provisioning
// record (app/board) and the start lock (app/session) live with their
// folders.
#pragma once

#include <string>

#include "app/records/channel_records.h"
#include "app/records/login_info.h"

class PasswordStore;
class RecordDB;

SharedRecord<LoginInfo>& Login();
RecordDB& Db();
PasswordStore* Passwords();
// The ini file (<config folder>/Corvala/Corvala.ini) and "string.txt".
const std::string& SettingsFile();
const std::string& UiTextPath();

// The digital counters' font: file and face names.
extern CString g_FontFileName;
extern CString g_FontFaceName;

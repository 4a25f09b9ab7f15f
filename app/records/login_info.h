// The login and settings record of the program: the server of the current
// log-in, the user's identity and the values of the settings file. One
// process-wide copy lives with the application; its users take copies.
#pragma once

#include "app/records/server_info.h"
#include "platform/core/cstring.h"

struct LoginInfo {
  ServerInfo server;
  CString Id;      // the client's own identifier, a GUID text
  CString Name;    // the user's display name
  CString userId;  // the relay identity: the typed login ID, or Id
  CString Address;  // discovery-server address
  CString x, y, cx, cy;  // main window placement texts
  CString fullMode;      // "full" or empty
  CString SaveID;        // the remembered login ID
  CString SavePASS;      // the remembered password, plain, in memory only
  CString loginId;
  CString loginPassword;
  bool loggedIn = false;
  bool AutoLogin = false;
  CString path;   // the record base folder
  CString codec;  // send codec setting
  int relogin = 0;
  int debug = 0;
  int KeyLockMode = 0;
};

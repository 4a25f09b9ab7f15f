// The service server of a log-in, as the discovery reply names it.
#pragma once

#include "platform/core/cstring.h"

struct ServerInfo {
  CString authType;  // "9..." sends hashed passwords; empty fetches the channel list file
  CString ID;
  CString Name;
  CString NameLocal;
  CString Notification;
  CString NotificationLocal;
  CString Description;
  CString IP;
  CString Port;
  CString URL;  // when set, used instead of IP and Port
};

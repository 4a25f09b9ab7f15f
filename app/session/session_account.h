// What a channel session needs to know of the logged-in account and of the
// last channel configuration: the main program fills one process-wide copy
// (from its login record and provisioning values) and every session reads
// whole copies of it, under a lock, so no session sees it half written.
#pragma once

#include <log4cxx/spi/location/locationinfo.h>

#include <string>

struct SessionAccount {
  // The login side.
  std::string userId;       // relay user ID
  std::string userName;     // display name
  std::string serverName;   // ServerInfo Name, stored with every clip
  std::string serverIp;     // ServerInfo IP
  std::string serverId;     // ServerInfo ID
  std::string discoveryAddress;  // the login's discovery-server address: chat rows are listed by it
  std::string iniCodec = "pcm";
  int debug = 0;            // trace lines are written while it is not 0

  // The channel configuration's provisioning values.
  std::string token;
  std::string keepAlive;
  std::string vad;
  std::string codec;
  std::string serverVersion;
  std::string customSoundOption = "false";  // "option.ptt.custom.sound.enable"
  std::string textChatOption = "false";     // "option.ptt.textChat.enable"

  // Built-in keys, kept as settings with their usual values.
  std::string authKey1 = "halvex";
  std::string tlsPassPhrase = "wopquex4780";
  std::string tlsCertFile = "client.crt";
  std::string tlsKeyFile = "client.key";

  // The program's version text, announced in the client-information message.
  std::string versionText;
  // Folder of the custom notification sounds ("Custom Sound" in the data
  // folder); one sub-folder per channel ID.
  std::string customSoundFolder;
  // Folder of the program's own sounds, one WAV file per sound number.
  std::string soundFolder;
};

struct LoginInfo;
// The login side of the account from the program's login record (the
// configuration's values and the built-in keys are left as they are).
void FillFromLogin(SessionAccount& account, const LoginInfo& login);

// The process-wide copy.
SessionAccount GetSessionAccount();
void SetSessionAccount(const SessionAccount& account);

// "major.minor", each part by the C atoi rule, a missing part counting 0.
struct ServerVersion {
  int major = 0;
  int minor = 0;
  bool AtLeast14() const { return (major == 1 && minor > 3) || major > 1; }
  bool AtLeast15() const { return (major == 1 && minor > 4) || major > 1; }
};
ServerVersion ParseServerVersion(const std::string& text);

// The debug setting changed: running sessions trace from now on, or stop.
void SetSessionDebug(int debug);

// Trace line of the session on the program's "main" logger, with the place
// it comes from (written only while the account's debug is on). Never pass
// a secret: passwords, keys and one-time passwords stay out.
void SessionTraceAt(const log4cxx::spi::LocationInfo& where, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
#define SessionTrace(...) SessionTraceAt(LOG4CXX_LOCATION, __VA_ARGS__)

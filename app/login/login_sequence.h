// The log-in: a login ID, a password and a discovery-server address turned
// into the account's channel configuration, through the discovery web
// service on the application's HTTP worker. No window here: the sequence
// keeps what its dialog must show as a queue of steps, and wakes the dialog
// (by a posted message) to take them on the UI thread.
//
// Threads: Connect, TakeSteps and the destructor run on the UI thread; the
// reply callbacks run on the HTTP worker. Each Connect opens a new attempt,
// whose address is the user value of its requests; the attempt before it is
// forgotten on the worker first, so a late reply of an abandoned log-in
// never reaches the new one, and after the destructor no callback of this
// sequence starts. The shared login record is only touched under its lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/records/channel_records.h"
#include "app/records/login_info.h"
#include "platform/core/cstring.h"

class CHttpThread;
class PasswordStore;
class RecordDB;
class UiTextFile;

// The process-wide objects a login dialog works with.
struct LoginEnvironment {
  SharedRecord<LoginInfo>* login = nullptr;
  RecordDB* db = nullptr;            // may be null: no server row is written
  PasswordStore* store = nullptr;    // may be null: the settings file keeps the password
  std::string settings_path;         // the ini file
  std::string ui_text_path;          // "string.txt"
};

// The UI texts of the log-in. data54 tells that the typed address is not
// one a request can go to (an older text file without it: data13).
struct LoginTexts {
  CString data11, data12, data13, data20, data21, data36, data38, data39, data54;
  static LoginTexts Read(const UiTextFile& file);
};

// One thing the dialog must do, in order.
struct LoginStep {
  enum Kind {
    kEnableButtons,   // Connect and address buttons: enabled
    kDisableButtons,
    kMessages,        // the two message lines: upper, lower
    kFocusLoginId,
    kFocusPassword,
    kAccepted,        // the channel configuration is in ChannelInfo()
  };
  Kind kind;
  CString upper, lower;
};

class LoginSequence {
 public:
  // What Connect reads from the dialog.
  struct Form {
    CString login_id;
    CString password;
    bool remember_id = false;
    bool remember_password = false;
    bool auto_login = false;
  };

  // wake is called (from any thread) after steps were queued.
  LoginSequence(const LoginEnvironment& env, LoginTexts texts, std::function<void()> wake);
  ~LoginSequence();
  LoginSequence(const LoginSequence&) = delete;
  LoginSequence& operator=(const LoginSequence&) = delete;

  // The reply callbacks of request kinds 0, 1 and 2 on the worker.
  static void InstallCallbacks(CHttpThread& worker);

  // The Connect button: remembers what the boxes say, writes the settings
  // file and sends the discovery request (UI thread).
  void Connect(const Form& form);
  // The steps queued so far, oldest first (UI thread).
  std::vector<LoginStep> TakeSteps();
  // The channel configuration of the last accepted log-in.
  CString ChannelInfo() const;

 private:
  struct Attempt;
  static Attempt& AttemptOf(void* user);

  static void OnReciveEmpty(int status, std::string body, void* user);
  static void OnReciveServerInfo(int status, std::string body, void* user);
  static void OnReciveChannelInfo(int status, std::string body, void* user);
  void ServerLogin(Attempt& attempt);
  void OnFailRequest(Attempt& attempt, int code);
  void Redirect(Attempt& attempt, const std::string& location);
  void Fail(const CString& lower);
  void Post(LoginStep step);
  void PostAll(std::vector<LoginStep> steps);
  bool Debug() const;
  void ForgetAttempt();

  LoginEnvironment env_;
  const LoginTexts texts_;
  std::function<void()> wake_;
  std::unique_ptr<Attempt> attempt_;  // UI thread; the worker sees it as a user value

  mutable std::mutex mutex_;  // guards what follows
  std::vector<LoginStep> steps_;
  ServerInfo server_;   // the discovery result; fields a reply leaves out keep earlier values
  CString channel_info_;
};

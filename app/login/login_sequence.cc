/*
 * Runs a log-in as a chain of web requests. Connect saves the form and queues the discovery
 * request, whose reply names a server; ServerLogin asks that server for the channels, and a reply
 * with at least one leader ends in kAccepted. Replies arrive in static callbacks, and their user
 * value, the Attempt, leads back to the sequence. No window is touched here: results are queued as
 * LoginSteps, wake_ signals them and TakeSteps hands them out. mutex_ guards steps_, server_ and
 * channel_info_, which the callbacks share with the methods called from outside.
 */
#include "app/login/login_sequence.h"

#include <utility>

#include "app/login/discovery_target.h"
#include "app/login/login_trace.h"
#include "app/login/redirect.h"
#include "app/records/identifiers.h"
#include "app/records/login_replies.h"
#include "app/records/record_db.h"
#include "app/records/settings.h"
#include "app/records/ui_text_file.h"
#include "app/skin/file_version.h"
#include "app/web/http_thread.h"
#include "app/web/web_api.h"

// One log-in from Connect to its end, and the user value of its requests.
struct LoginSequence::Attempt {
  LoginSequence* sequence = nullptr;
  // Starts at 0 with each Attempt, so every log-in has the full allowance of kMaxRedirects.
  int redirects = 0;
  std::string first_url;  // where the channel request went first: credentials go there only
};

namespace {

constexpr int kStatusUnauthorized = 401;
constexpr int kStatusRedirect = 302;
constexpr int kTimedOut = 12002;          // WinINet: the request timed out
constexpr int kConnectionReset = 12031;   // WinINet: the connection was reset

std::string Agent() { return "Windows/" + GetFileVersionString().str(); }

std::string HashedPassword(const LoginInfo& info) {
  const CString& auth_type = info.server.authType;
  // Only an authType that begins with '9' yields a hash: "90" does, while "1" or an empty one
  // gives an empty string. The IsEmpty test must come first, as it guards the index.
  return !auth_type.IsEmpty() && auth_type[0] == '9' ? GetMD5String(info.loginPassword.str()) : std::string();
}


// Queues a request built by the web API on the shared worker. A request
// without a host (a URL or address that does not split) would be dropped
// by the worker without a reply, leaving the dialog waiting: false instead.
bool Queue(const HttpQueueItem& item, void* user) {
  CHttpThread* worker = SharedHttpThread();
  if (!worker || item.host.empty() || item.port <= 0) return false;
  worker->PushRequest(item.kind, user, item.mode, item.host, item.path, item.body, item.headers, item.port, item.file,
                      worker->GetTimeout(), item.map_callback);
  return true;
}

// The discovery reply from its XML declaration on, or, for a reply sent
// without one, from its "<message>" element on; anything else is handed on
// whole (and refused by the parser).
std::string ReplyText(const std::string& body) {
  // The declaration is looked for first because it stands before the element; the other order
  // would cut it off a reply that has both.
  for (const char* start : {"<?xml", "<message>"}) {
    const std::size_t at = body.find(start);
    if (at != std::string::npos) return body.substr(at);
  }
  return body;
}

}  // namespace

// The cast holds only because each Queue call passes an Attempt pointer as the user value; keep it
// so for new requests.
LoginSequence::Attempt& LoginSequence::AttemptOf(void* user) { return *static_cast<Attempt*>(user); }

LoginTexts LoginTexts::Read(const UiTextFile& file) {
  LoginTexts t;
  t.data11 = file.Get("Data11");
  t.data12 = file.Get("Data12");
  t.data13 = file.Get("Data13");
  t.data20 = file.Get("Data20");
  t.data21 = file.Get("Data21");
  t.data36 = file.Get("Data36");
  t.data38 = file.Get("Data38");
  t.data39 = file.Get("Data39");
  t.data54 = file.Get("Data54");
  // When Data54 comes back empty, Data13 serves as the lower line for an address that cannot be
  // used.
  if (t.data54.IsEmpty()) t.data54 = t.data13;
  return t;
}

LoginSequence::LoginSequence(const LoginEnvironment& env, LoginTexts texts, std::function<void()> wake)
    : env_(env), texts_(std::move(texts)), wake_(std::move(wake)) {}

// Pending requests point to the Attempt, and through it to this object, so they must be forgotten
// before it goes.
LoginSequence::~LoginSequence() { ForgetAttempt(); }

void LoginSequence::InstallCallbacks(CHttpThread& worker) {
  worker.SetCallback(kKindEmpty, &LoginSequence::OnReciveEmpty);
  worker.SetCallback(kKindServiceDiscovery, &LoginSequence::OnReciveServerInfo);
  worker.SetCallback(kKindChannels, &LoginSequence::OnReciveChannelInfo);
}

void LoginSequence::ForgetAttempt() {
  if (!attempt_) return;
  // The worker is told before the reset, while the pointer still names a living Attempt; a reply
  // delivered after the reset would reach freed memory.
  if (CHttpThread* worker = SharedHttpThread()) worker->Forget(attempt_.get());
  attempt_.reset();
}

void LoginSequence::Connect(const Form& form) {
  LOGIN_TRACE(Debug(), "%s [password of %d characters]", form.login_id.GetString(), form.password.GetLength());
  std::vector<LoginStep> steps{{LoginStep::kMessages, "", ""}};
  LoginInfo info;
  // The choices are stored before any check, so they are kept even if no request goes out. An
  // unticked box stores an empty string, which wipes a value remembered earlier.
  env_.login->Update([&](LoginInfo& r) {
    r.SaveID = form.remember_id ? form.login_id : CString();
    r.SavePASS = form.remember_password ? form.password : CString();
    r.AutoLogin = form.auto_login;
    info = r;
  });
  SaveSettings(env_.settings_path, info, env_.store);

  if (form.login_id.IsEmpty() || form.password.IsEmpty()) {
    // With both fields empty the focus goes to the login ID.
    steps.push_back({form.login_id.IsEmpty() ? LoginStep::kFocusLoginId : LoginStep::kFocusPassword, "", ""});
    return PostAll(std::move(steps));
  }
  // A new log-in begins: a redirect of the one before may still be pending
  // (its buttons were enabled again); its replies must not end this one.
  ForgetAttempt();
  steps.push_back({LoginStep::kDisableButtons, "", ""});
  // info was copied before this update and lacks the new ID and password; ServerLogin therefore
  // takes a fresh copy.
  env_.login->Update([&](LoginInfo& r) {
    r.loginId = form.login_id;
    r.loginPassword = form.password;
  });
  CHttpThread* worker = SharedHttpThread();
  const DiscoveryTarget target = MakeDiscoveryTarget(info.Address);
  if (!worker) {
    // Nothing can be asked without the worker; the user may still close.
    steps.push_back({LoginStep::kEnableButtons, "", ""});
  } else if (info.Address.IsEmpty()) {
    steps.push_back({LoginStep::kEnableButtons, "", ""});
    steps.push_back({LoginStep::kMessages, texts_.data38, texts_.data39});
  } else if (target.kind == DiscoveryTarget::kInvalid) {
    LOGIN_TRACE(Debug(), "no discovery request can go to \"%s\"", info.Address.GetString());
    steps.push_back({LoginStep::kEnableButtons, "", ""});
    steps.push_back({LoginStep::kMessages, texts_.data36, texts_.data54});
  } else {
    // The server of this log-in is the one its discovery reply names: what
    // an earlier log-in (perhaps through another service) was told must not
    // fill the fields this reply leaves out, or the credentials would go
    // to that earlier server.
    {
      std::lock_guard<std::mutex> hold(mutex_);
      server_ = ServerInfo();
    }
    attempt_ = std::make_unique<Attempt>();
    attempt_->sequence = this;
    // The steps go out before the request is queued. Otherwise a quick failure could post
    // kEnableButtons ahead of kDisableButtons and leave the buttons disabled.
    PostAll(std::move(steps));
    Queue(target.kind == DiscoveryTarget::kNumeric ? MakeServiceDiscovery(Agent(), target.host, target.port)
                                                   : MakeServiceDiscoveryURL(Agent(), target.url),
          attempt_.get());
    return;
  }
  PostAll(std::move(steps));
}

void LoginSequence::OnReciveEmpty(int status, std::string body, void* user) {
  Attempt& attempt = AttemptOf(user);
  LOGIN_TRACE(attempt.sequence->Debug(), "%d [%zu bytes]", status, body.size());
  if (status != 200) attempt.sequence->OnFailRequest(attempt, status);
}

void LoginSequence::OnReciveServerInfo(int status, std::string body, void* user) {
  Attempt& attempt = AttemptOf(user);
  LoginSequence& self = *attempt.sequence;
  LOGIN_TRACE(self.Debug(), "%d [%zu bytes]", status, body.size());
  if (status != 200) return self.OnFailRequest(attempt, status);
  const CString reply(ReplyText(body));
  ServerInfo server;
  bool taken = false;
  {
    // The lock must end with this block: the failure path below reaches PostAll, which locks
    // mutex_ again, and a std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> hold(self.mutex_);
    taken = ParseDiscoveryReply(reply, self.texts_.data20, self.texts_.data21, self.server_);
    server = self.server_;
  }
  // A reply the parser refuses is shown like a 401, with data12 as the lower line.
  if (!taken) return self.OnFailRequest(attempt, kStatusUnauthorized);
  self.env_.login->Update([&](LoginInfo& r) { r.server = server; });
  self.ServerLogin(attempt);
}

void LoginSequence::ServerLogin(Attempt& attempt) {
  const LoginInfo info = env_.login->Copy();
  const ServerInfo& server = info.server;
  LOGIN_TRACE(Debug(), "%s %s", server.URL.GetString(), server.IP.GetString());
  const std::string agent = Agent();
  const std::string& url = server.URL.str();
  const std::string& id = info.loginId.str();
  HttpQueueItem item;
  // An authType asks for the channels with ID and hash; without one the channel file is asked for
  // and no credentials are passed. In both cases a URL wins over IP and port.
  if (!server.authType.IsEmpty()) {
    const std::string hashed = HashedPassword(info);
    item = url.empty() ? MakeChannels(agent, server.IP.str(), server.Port.str(), id, hashed)
                       : MakeChannelsURL(agent, url, id, hashed);
  } else {
    item = url.empty() ? MakeChannelFile(server.Port.str(), agent, server.IP.str()) : MakeChannelFileURL(agent, url);
  }
  attempt.first_url = "https://" + item.host + ":" + std::to_string(item.port) + "/";
  if (!Queue(item, &attempt)) {
    // The service named a server that cannot be asked.
    LOGIN_TRACE(Debug(), "the service's server cannot be asked");
    Fail(texts_.data13);
  }
  if (env_.db) env_.db->ReplaceServers(info);
}

void LoginSequence::OnReciveChannelInfo(int status, std::string body, void* user) {
  Attempt& attempt = AttemptOf(user);
  LoginSequence& self = *attempt.sequence;
  LOGIN_TRACE(self.Debug(), "%d [%zu bytes]", status, body.size());
  if (status == 200) {
    self.env_.login->Update([](LoginInfo& r) { r.userId = r.loginId.IsEmpty() ? r.Id : r.loginId; });
    const CString text(body);
    int leaders = 0;
    CheckChannelReply(text, leaders);
    {
      std::lock_guard<std::mutex> hold(self.mutex_);
      // Stored before kAccepted is posted, so whoever acts on that step already finds the text
      // through ChannelInfo.
      self.channel_info_ = text;
    }
    if (leaders > 0) return self.Post({LoginStep::kAccepted, "", ""});
    return self.OnFailRequest(attempt, kStatusUnauthorized);
  }
  if (status == kStatusRedirect) {
    const std::optional<std::string> location = FindLocation(body);
    if (!location) {
      LOGIN_TRACE(self.Debug(), "302 without a Location");
      return self.Fail(self.texts_.data13);
    }
    // OnFailRequest reads the new location back from this field, so it must be set before the call
    // below.
    self.env_.login->Update([&](LoginInfo& r) { r.server.URL = CString(*location); });
  }
  self.OnFailRequest(attempt, status);
}

void LoginSequence::OnFailRequest(Attempt& attempt, int code) {
  LOGIN_TRACE(Debug(), "%d", code);
  if (code == kStatusRedirect) return Redirect(attempt, env_.login->Copy().server.URL.str());
  // 401 gives data12, 12002 and 12031 give data11, and any other code, such as 500, gives data13.
  if (code == kStatusUnauthorized) return Fail(texts_.data12);
  if (code == kTimedOut || code == kConnectionReset) return Fail(texts_.data11);
  Fail(texts_.data13);
}

void LoginSequence::Redirect(Attempt& attempt, const std::string& location) {
  // Counted before the test, so exactly kMaxRedirects redirects are followed and the next one
  // fails.
  if (++attempt.redirects > kMaxRedirects) {
    LOGIN_TRACE(Debug(), "more than %d redirects", kMaxRedirects);
    return Fail(texts_.data13);
  }
  const LoginInfo info = env_.login->Copy();
  // The comparison is with the first server, not the previous hop: going from A to B to C, C is
  // measured against A and gets an empty ID and hash if it differs.
  const bool same_host = SameHost(attempt.first_url, location);
  const std::string id = same_host ? info.loginId.str() : std::string();
  const std::string hashed = same_host ? HashedPassword(info) : std::string();
  const HttpQueueItem item = MakeChannelsURL(Agent(), location, id, hashed);
  if (item.host.empty()) return Fail(texts_.data13);
  LOGIN_TRACE(Debug(), "redirected to %s%s", location.c_str(), same_host ? "" : " (without credentials)");
  Post({LoginStep::kEnableButtons, "", ""});
  Queue(item, &attempt);
}

void LoginSequence::Fail(const CString& lower) {
  // Both steps travel in one batch, so a single TakeSteps call gets them together.
  PostAll({{LoginStep::kEnableButtons, "", ""}, {LoginStep::kMessages, texts_.data36, lower}});
}

void LoginSequence::Post(LoginStep step) { PostAll({std::move(step)}); }

void LoginSequence::PostAll(std::vector<LoginStep> steps) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    for (LoginStep& s : steps) steps_.push_back(std::move(s));
  }
  // Called after the lock is released, so a wake_ that goes straight to TakeSteps does not block
  // on mutex_.
  if (wake_) wake_();
}

std::vector<LoginStep> LoginSequence::TakeSteps() {
  std::lock_guard<std::mutex> hold(mutex_);
  // The exchange empties steps_, so each step is handed out once; a second wake may find nothing
  // and gets an empty vector.
  return std::exchange(steps_, {});
}

CString LoginSequence::ChannelInfo() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return channel_info_;
}

bool LoginSequence::Debug() const {
  int debug = 0;
  env_.login->Update([&](LoginInfo& r) { debug = r.debug; });
  return debug != 0;
}

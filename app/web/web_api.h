// The web requests of the program: each operation builds one request of
// the discovery web API (an XML envelope posted as the form field
// "Message"), the channel list file, the custom-sound zip or a static-map
// picture, and queues it on an HTTP worker; the reply comes to the
// callback of the request's kind on that worker. Texts come in the ANSI
// code page and go out in UTF-8. Values are escaped for XML, the form body
// is URL-encoded, and every request goes over TLS.
//
// The Make* functions build the record only (user and time-out left for the
// caller), so the exact request can be checked without a network.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/web/http_thread.h"

// Request kinds of the worker's callback slots.
enum WebRequestKind {
  kKindEmpty = 0,
  kKindServiceDiscovery = 1,
  kKindChannels = 2,
  kKindOTP = 3,
  kKindStaticMap = 4,
  kKindOTPURL = 5,
  kKindFile = 12,
};

// The application's shared worker; null until the program made it. Every
// operation below except RequestStaticMap queues on it and does nothing
// (returns 0) while it is null.
CHttpThread* SharedHttpThread();
void SetSharedHttpThread(CHttpThread* worker);

// The custom sounds the board wants (type 1 locked, 2 unlocked, 3 locked by
// another member; the file id), read by RequestFile. Locked, so that two
// custom-sound runs do not tear it.
struct CustomSoundRequest {
  int type = 0;
  std::string file_id;
};
class CustomSoundRequestList {
 public:
  void Clear();
  void Add(int type, const std::string& file_id);
  std::vector<CustomSoundRequest> Items() const;

 private:
  mutable std::mutex mutex_;
  std::vector<CustomSoundRequest> items_;
};
CustomSoundRequestList& CustomSoundRequests();

// The static-map web service: its host (with ":port" when not 443) and the
// program's key for it; settings with the built-in defaults.
void SetStaticMapService(const std::string& host, const std::string& key);
std::string StaticMapHost();
std::string StaticMapKey();

std::string ansi_to_utf8(const std::string& text);

HttpQueueItem MakeServiceDiscovery(const std::string& agent, const std::string& host, const std::string& port);
HttpQueueItem MakeServiceDiscoveryURL(const std::string& agent, const std::string& url);
HttpQueueItem MakeChannels(const std::string& agent, const std::string& host, const std::string& port,
                           const std::string& id, const std::string& hashed_password);
HttpQueueItem MakeChannelsURL(const std::string& agent, const std::string& url, const std::string& id,
                              const std::string& hashed_password);
HttpQueueItem MakeChannelFile(const std::string& port, const std::string& agent, const std::string& host);
HttpQueueItem MakeChannelFileURL(const std::string& agent, const std::string& url);
HttpQueueItem MakeOTP(const std::string& agent, const std::string& url, const std::string& id,
                      const std::string& hashed_password, const std::string& channel);
HttpQueueItem MakeOTPURL(const std::string& agent, const std::string& url, const std::string& id,
                         const std::string& hashed_password, const std::string& ptt_channel, const std::string& token);
HttpQueueItem MakeFile(const std::string& file, const std::string& agent, const std::string& url,
                       const std::vector<CustomSoundRequest>& sounds);
HttpQueueItem MakeStaticMap(const std::string& latitude, const std::string& file, const std::string& longitude,
                            int zoom);

int RequestServiceDiscovery(const std::string& agent, const std::string& host, void* user, const std::string& port);
int RequestServiceDiscoveryURL(const std::string& agent, void* user, const std::string& url);
int RequestChannels(const std::string& agent, const std::string& host, void* user, const std::string& port,
                    const std::string& id, const std::string& hashed_password);
int RequestChannelsURL(const std::string& agent, void* user, const std::string& url, const std::string& id,
                       const std::string& hashed_password);
int RequestChannelFile(const std::string& port, const std::string& agent, void* user, const std::string& host);
int RequestChannelFileURL(const std::string& agent, void* user, const std::string& url);
int RequestOTP(const std::string& agent, void* user, const std::string& url, const std::string& id,
               const std::string& hashed_password, const std::string& channel);
int RequestOTPURL(const std::string& agent, void* user, const std::string& url, const std::string& id,
                  const std::string& hashed_password, const std::string& ptt_channel, const std::string& token);
// Reads CustomSoundRequests() for the file list.
int RequestFile(const std::string& file, const std::string& agent, void* user, const std::string& url);
int RequestStaticMap(const std::string& latitude, const std::string& file, CHttpThread* worker, void* user,
                     const std::string& longitude, int zoom, HttpMapCallback map_callback);

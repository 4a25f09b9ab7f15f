// The owner of one filter graph built from plug-in objects: it creates the
// graph manager, makes the objects through the module registry with itself
// as their host, connects their pins by stream (directly or through an
// Infinite Pin Tee), runs, pauses and stops the graph, watches its events on
// a worker thread and carries every notification over its event bus.
//
// One thread (the owning session's caller) drives a builder; notify comes
// from any thread. The owner callback is entered on the bus's dispatcher
// and, for 2000 and 2001, on the graph-event worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/frame_cipher.h"
#include "engine/event_dispatch.h"
#include "platform/media/dshow.h"
#include "plugins/interface/filter_object.h"

// An HRESULT as "system text(0x...)" for the failure texts of the builders.
std::string hr_text(HRESULT hr);
// The n-th pin (from 0) of a direction; null with *hr set when there is none.
CComPtr<IPin> nth_pin(IBaseFilter* filter, PIN_DIRECTION dir, int n, HRESULT* hr);

class graph_builder : public event_object {
 public:
  using owner_callback = std::function<void(int code, int param, unsigned size, const unsigned char* data)>;

  // No idle sleep is taken between deliveries: the bus sleeps
  // until a post wakes it.
  explicit graph_builder(owner_callback owner);
  // Tears down, then waits for the graph-event worker unless called on it.
  // A class that overrides on_event tears down in its own destructor: the
  // bus's and the filters' threads call on_event until the graph has
  // stopped, and must not meet the object changing type under them.
  ~graph_builder() override;
  graph_builder(const graph_builder&) = delete;
  graph_builder& operator=(const graph_builder&) = delete;

  // The strings the registry hands to each factory before it makes an object.
  void set_identity(const std::string& user_agent, const std::string& model);

  filter_result create_graph();
  filter_result load_filter(const std::string& module_name, unsigned size, const unsigned char* options,
                            filter_object** where);
  filter_result load_renderer(const std::string& module_name, unsigned size, const unsigned char* options);
  filter_result connect_stream(filter_object* downstream, filter_object* upstream, int stream);
  filter_result connect_to_renderers(filter_object* upstream, int stream);
  filter_result connect_graph();
  filter_result run();
  filter_result resume();
  filter_result pause();
  filter_result stop();
  // 0 no graph, 1 stopped, 2 paused, 3 running, 4 unreadable or unknown.
  int get_state();
  filter_result teardown();
  const stream_format* first_video_format();
  const stream_format* first_audio_format();

  // Posts a command for the plug-in objects only (the owner does not see it).
  // Before the graph first runs the objects take it on the caller's thread,
  // so what it switches holds from the first sample.
  void post_command(int code, int param, unsigned size, const unsigned char* data);
  // The talk this graph receives ended (the talker's release came after its
  // last message): the media posted so far reaches the source, the source
  // sends downstream what it holds (COMMAND_END_TALK), and the
  // notifications that gives reach the owner, all within `longest`. The
  // owner's events of the talk's last frames then come before whatever the
  // caller tells after this. False when the bus is not running or the
  // time ran out first (the caller closes the graph either way).
  bool finish_talk(std::chrono::milliseconds longest);
  // Notifications of these codes may wait up to `longest` on the graph's bus
  // (event_dispatch::defer); set before the graph is built.
  void defer_notifications(std::vector<int> codes, std::chrono::milliseconds longest) {
    bus_.defer(std::move(codes), longest);
  }

  // An empty text disarms; a key text of more than 32 hexadecimal digits is
  // refused (false, disarmed).
  bool set_frame_key(const std::string& hex_key);
  // Decrypts the first 8 bytes in place; 8 when armed, 0 when not.
  int decrypt_frame_header(unsigned char* data, unsigned size);

  // event_object
  void set_text(int code, int param, unsigned size, const unsigned char* data) override;
  void notify(int code, int param, unsigned size, const unsigned char* data) override;
  void on_event(int code, int param, unsigned size, const unsigned char* data) override;

  IGraphBuilder* graph() const { return graph_.get(); }
  filter_object* source() const { return source_; }
  const std::vector<filter_object*>& renderers() const { return renderers_; }
  const std::vector<filter_object*>& video_chain() const { return video_chain_; }
  const std::vector<filter_object*>& audio_chain() const { return audio_chain_; }

  // "YYYYMMDDTHHMMSS[.fraction]" as local time to seconds since 1970; 0 for
  // any other shape.
  static std::int64_t parse_range_time(const std::string& text);

 protected:
  // Reads the graph state within 100 ms; false when it cannot be read.
  bool read_state(FILTER_STATE* state);
  void call_owner(int code, int param, unsigned size, const unsigned char* data);

  CComPtr<IGraphBuilder> graph_;
  CComPtr<IMediaControl> control_;
  CComPtr<IMediaEvent> events_;
  filter_object* source_ = nullptr;
  std::vector<filter_object*> renderers_;
  std::vector<filter_object*> video_chain_;
  std::vector<filter_object*> audio_chain_;
  std::vector<filter_object*> failed_;  // renderers whose open failed

 private:
  void event_loop();
  // Stops the event worker and waits until it has left its loop.
  void end_worker();
  void release_object(filter_object*& object);
  // Waits until the bus has delivered everything posted before this call.
  bool bus_delivered(std::chrono::steady_clock::time_point deadline);
  std::vector<std::uint8_t> with_graph_texts(unsigned size, const unsigned char* options) const;

  // The frame-header cipher, with the one IV that chat and every sender
  // use too.
  zelbase::frame_cipher frame_cipher_;
  owner_callback owner_;
  event_dispatch bus_;
  std::thread worker_;
  HANDLE worker_stop_;
  std::string user_agent_;
  std::string model_;
  std::string channel_text_;
  std::string info_text_;
  std::string rcrp_text_;
  std::atomic<bool> stopped_{false};
};

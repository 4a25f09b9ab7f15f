// The host a plug-in object talks back through: the graph that owns it.
#pragma once

class event_object {
 public:
  // Code 1000 sets the graph's channel text, 8001 its "rcrp" text, from size
  // bytes of data; other codes are ignored.
  virtual void set_text(int code, int param, unsigned size, const unsigned char* data) = 0;
  // Copies size bytes of data and queues the notification; returns at once
  // and may be called from any thread, also from inside a command.
  virtual void notify(int code, int param, unsigned size, const unsigned char* data) = 0;
  virtual ~event_object();
  // The graph's own handler, run on the graph's dispatcher thread.
  virtual void on_event(int code, int param, unsigned size, const unsigned char* data) = 0;
};

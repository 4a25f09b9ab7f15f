// Out-of-line parts of the interface classes: their destructors and the
// base behaviour of the optional operations.
#include "plugins/interface/event_object.h"
#include "plugins/interface/filter_factory.h"
#include "plugins/interface/filter_object.h"
#include "plugins/interface/media_object.h"

event_object::~event_object() = default;

filter_object::~filter_object() = default;
bool filter_object::can_seek() { return false; }
// 0 is CODEC_NONE, so an object that does not override this reports no video codec.
int filter_object::get_video_codec() { return 0; }
int filter_object::get_audio_codec() { return 0; }
// Null stands for no format, so a caller must test the pointer before reading through it.
const stream_format* filter_object::get_video_format() { return nullptr; }
const stream_format* filter_object::get_audio_format() { return nullptr; }
void filter_object::prune_graph(IFilterGraph*) {}
void filter_object::command(int, int, unsigned, const unsigned char*) {}
std::uint64_t filter_object::get_counter() { return counter_; }

// A null argument becomes an empty string, because building a std::string from a null pointer is
// undefined.
filter_factory::filter_factory(const char* name, const char* text)
    : name_(name != nullptr ? name : ""), text_(text != nullptr ? text : "") {}
filter_factory::~filter_factory() = default;
void filter_factory::destroy(filter_object* object) { delete object; }
// Both strings are copied, so the arguments need not outlive the call, and a later call replaces
// both.
void filter_factory::set_strings(const std::string& user_agent, const std::string& model) {
  user_agent_ = user_agent;
  model_ = model;
}

media_object::~media_object() = default;
void media_object::set_names(const char* user_agent, const char* model) {
  user_agent_ = user_agent != nullptr ? user_agent : "";
  model_ = model != nullptr ? model : "";
}

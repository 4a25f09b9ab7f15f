// What a factory module's load returns: the maker of its plug-in objects.
#pragma once

#include <string>

#include "plugins/interface/filter_object.h"

class filter_factory {
 public:
  // name and text are the two arguments of the module's load.
  filter_factory(const char* name, const char* text);
  filter_factory(const filter_factory&) = delete;
  filter_factory& operator=(const filter_factory&) = delete;

  virtual ~filter_factory();
  // A new object for one graph that keeps host for its notifications; null
  // on failure.
  virtual filter_object* create(event_object* host) = 0;
  // Deletes the object through its virtual destructor; null is ignored.
  virtual void destroy(filter_object* object);

  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  const std::string& user_agent() const { return user_agent_; }
  const std::string& model() const { return model_; }
  // Written by the engine after load and before each create, under the
  // module registry's lock.
  void set_strings(const std::string& user_agent, const std::string& model);

 protected:
  std::string name_;
  std::string text_;
  std::string user_agent_;
  std::string model_;
};

// The plain exports of a module file, looked up by name.
extern "C" {
using get_module_type_fn = int (*)();
using load_fn = void* (*)(const char* name, const char* text);
using get_filter_type_fn = int (*)();
}
class media_object;
using unload_fn = void (*)(media_object* object);

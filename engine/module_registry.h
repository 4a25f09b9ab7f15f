// The process-wide registry of plug-in factories: one factory per module
// name, the plug-in objects they made, and the count of engine objects that
// decides when the module directory is loaded and when everything is freed.
// Every member runs under one lock, so engine objects, graphs and SetModule
// may use it from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/module_names.h"

class event_object;
class filter_factory;
class filter_object;

class module_registry {
 public:
  // The process's registry, made on first use.
  static module_registry& instance();

  module_registry();
  ~module_registry();
  module_registry(const module_registry&) = delete;
  module_registry& operator=(const module_registry&) = delete;

  // The folder where module files are looked for when the file name alone
  // does not load.
  void set_module_folder(const std::string& folder);
  std::string module_folder() const;
  // Replaces the built-in directory (tests load their own modules).
  void set_directory(std::vector<module_directory_entry> directory);

  // Loads the file and registers its factory under module_name. Loading the
  // same file with the same names and text as the registered entry keeps
  // that entry (no reload). A replaced factory lives on until the last
  // object it made is released, then it and its module file are freed.
  bool load_module(const std::string& module_name, const std::string& load_name, const std::string& file,
                   const std::string& configuration, const std::string& user_agent, const std::string& model);
  // Loads every directory entry once per registry life.
  void load_directory(const std::string& user_agent, const std::string& model);

  void set_factory_strings(const std::string& user_agent, const std::string& model);
  // Makes an object of the module's factory for a graph and records it. The
  // factory gets the caller's strings first, under the lock, so engine
  // objects of different relay models each hand their own to their objects.
  filter_object* create_object(const std::string& module_name, event_object* host, const std::string& user_agent,
                               const std::string& model);
  // Destroys the object through the factory that made it; an object that is
  // not recorded is left alone.
  void release_object(filter_object* object);
  bool has_factory(const std::string& module_name) const;

  // Destroys every recorded object, every factory and frees every module.
  void clear();

  // The count of engine objects: the first one sets the module folder, the
  // strings and loads the directory; the last one clears the registry.
  void attach_engine(const std::string& folder, const std::string& user_agent, const std::string& model);
  void detach_engine();

  std::size_t factory_count() const;
  std::size_t object_count() const;
  int engine_count() const;

 private:
  struct holder;
  bool load_module_locked(const std::string& module_name, const std::string& load_name, const std::string& file,
                          const std::string& configuration, const std::string& user_agent,
                          const std::string& model);
  void clear_locked();

  mutable std::recursive_mutex lock_;
  std::map<std::string, std::shared_ptr<holder>> factories_;
  std::map<filter_object*, std::shared_ptr<holder>> objects_;
  std::string module_folder_;
  std::vector<module_directory_entry> directory_;
  bool directory_loaded_ = false;
  int engines_ = 0;
};

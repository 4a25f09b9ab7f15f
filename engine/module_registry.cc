/*
 * Loads plug-in modules, keeps one factory for each module name and remembers which factory made
 * each live object. The first engine to attach loads the directory; graphs then create and release
 * objects by module name, and the last engine to detach frees everything. A factory's holder is
 * shared between the name map and the object map, so replacing a name does not pull the code from
 * under objects already made. The lock is recursive because attach_engine calls other locking
 * members while it holds it.
 */
#include "engine/module_registry.h"

#include <utility>

#include "common/dll_invoker.h"
#include "engine/bridge_factory.h"
#include "plugins/interface/codes.h"
#include "plugins/interface/filter_factory.h"

// One registered factory with what it came from. The factory's code lives in
// its module file, so the factory goes before the module.
struct module_registry::holder {
  filter_factory* factory = nullptr;
  std::unique_ptr<zelbase::DllInvoker> module;  // null for bridge factories, which own theirs
  std::string file;
  std::string load_name;
  std::string configuration;

  ~holder() {
    delete factory;
    module.reset();
  }
};

namespace {

// The file as given, then in the module folder: the folder is joined to the
// name rather than made the process's current directory, which other
// threads would see.
std::unique_ptr<zelbase::DllInvoker> open_module_file(const std::string& file, const std::string& folder) {
  auto module = std::make_unique<zelbase::DllInvoker>();
  if (module->load(file.c_str())) return module;
  // A name with a '/' is taken as a path of its own and is not tried in the folder.
  if (folder.empty() || file.find('/') != std::string::npos) return nullptr;
  const std::string in_folder = folder + (folder.back() == '/' ? "" : "/") + file;
  if (module->load(in_folder.c_str())) return module;
  return nullptr;
}

}  // namespace

module_registry& module_registry::instance() {
  static module_registry registry;
  return registry;
}

// The directory is copied, so set_directory changes this registry only and not the built-in list.
module_registry::module_registry() : directory_(default_module_directory()) {}

module_registry::~module_registry() { clear(); }

void module_registry::set_module_folder(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  module_folder_ = folder;
  if (!module_folder_.empty() && module_folder_.back() != '/') module_folder_ += '/';
}

std::string module_registry::module_folder() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return module_folder_;
}

void module_registry::set_directory(std::vector<module_directory_entry> directory) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  directory_ = std::move(directory);
}

bool module_registry::load_module(const std::string& module_name, const std::string& load_name,
                                  const std::string& file, const std::string& configuration,
                                  const std::string& user_agent, const std::string& model) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return load_module_locked(module_name, load_name, file, configuration, user_agent, model);
}

// The caller holds lock_. The new module is opened and its factory made before the map is touched,
// so a failed load leaves the entry registered under that name in place.
bool module_registry::load_module_locked(const std::string& module_name, const std::string& load_name,
                                         const std::string& file, const std::string& configuration,
                                         const std::string& user_agent, const std::string& model) {
  auto existing = factories_.find(module_name);
  if (existing != factories_.end() && existing->second->file == file && existing->second->load_name == load_name &&
      existing->second->configuration == configuration) {
    // The same file, load name and configuration keep the running factory; only the strings can
    // have changed, so they are handed on again.
    existing->second->factory->set_strings(user_agent, model);
    return true;
  }
  std::unique_ptr<zelbase::DllInvoker> module = open_module_file(file, module_folder_);
  if (!module) return false;

  auto entry = std::make_shared<holder>();
  entry->file = file;
  entry->load_name = load_name;
  entry->configuration = configuration;
  const int type = module->call<int>("get_module_type");
  if (type == MODULE_BRIDGE) {
    // The bridge factory takes over the invoker, so the holder's own module stays null and is not
    // freed a second time.
    entry->factory = new bridge_factory(load_name.c_str(), configuration.c_str(), module_name, std::move(module));
  } else if (type == MODULE_FACTORY) {
    auto* made = module->call<void*>("load", load_name.c_str(), configuration.c_str());
    if (made == nullptr) return false;  // the invoker frees the file
    entry->factory = static_cast<filter_factory*>(made);
    entry->module = std::move(module);
  } else {
    return false;
  }
  entry->factory->set_strings(user_agent, model);
  // The replaced holder stays alive through the objects it made, if any.
  factories_[module_name] = std::move(entry);
  return true;
}

void module_registry::load_directory(const std::string& user_agent, const std::string& model) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (directory_loaded_) return;
  // Set before the loop, and the results below are not looked at: one module that fails to load
  // does not hold up the others, and it is not tried again here until a clear resets the flag.
  directory_loaded_ = true;
  for (const module_directory_entry& entry : directory_) {
    load_module_locked(entry.module_name, entry.load_name, entry.file, "", user_agent, model);
  }
}

void module_registry::set_factory_strings(const std::string& user_agent, const std::string& model) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Reaches the registered factories only. A replaced factory that lives on through its objects
  // keeps the strings it had.
  for (auto& [name, entry] : factories_) entry->factory->set_strings(user_agent, model);
}

filter_object* module_registry::create_object(const std::string& module_name, event_object* host,
                                              const std::string& user_agent, const std::string& model) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = factories_.find(module_name);
  if (it == factories_.end()) return nullptr;
  it->second->factory->set_strings(user_agent, model);
  filter_object* object = it->second->factory->create(host);
  // The object's own share of the holder is what keeps a factory and its module loaded after the
  // name has been given to another file. A null object is not recorded.
  if (object != nullptr) objects_[object] = it->second;
  return object;
}

void module_registry::release_object(filter_object* object) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = objects_.find(object);
  if (it == objects_.end()) return;
  // The share is moved out before the erase because it may be the last one: the factory must still
  // exist for destroy below. It is dropped on return, before the lock is released.
  std::shared_ptr<holder> entry = std::move(it->second);
  objects_.erase(it);
  entry->factory->destroy(object);
}

bool module_registry::has_factory(const std::string& module_name) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return factories_.count(module_name) != 0;
}

void module_registry::clear() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  clear_locked();
}

void module_registry::clear_locked() {
  // Working on a local map means that a release_object call made on this thread during a destroy
  // finds nothing recorded and returns, instead of changing the map being walked.
  auto objects = std::move(objects_);
  objects_.clear();
  for (auto& [object, entry] : objects) entry->factory->destroy(object);
  objects.clear();
  // Comes after the objects are destroyed, since their code is in the modules that go with the
  // factories.
  factories_.clear();
  directory_loaded_ = false;
}

void module_registry::attach_engine(const std::string& folder, const std::string& user_agent,
                                    const std::string& model) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Only the step from 0 to 1 goes further. A second engine is counted, but its folder and strings
  // are not applied here; create_object hands over the strings for each object.
  if (engines_++ != 0) return;
  set_module_folder(folder);
  // Covers factories registered through load_module before the first engine came, which the
  // directory may not name.
  set_factory_strings(user_agent, model);
  load_directory(user_agent, model);
}

void module_registry::detach_engine() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (engines_ <= 0) return;
  // Objects still recorded are destroyed here too, so pointers to them are dead afterwards.
  // Releasing one later does nothing as long as its address is not recorded again, as the lookup
  // compares addresses only.
  if (--engines_ == 0) clear_locked();
}

std::size_t module_registry::factory_count() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return factories_.size();
}

std::size_t module_registry::object_count() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return objects_.size();
}

int module_registry::engine_count() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return engines_;
}

// Where the remembered password goes when the desktop has a secret store.
// The settings file keeps it only when no store answers.
#pragma once

#include <memory>
#include <optional>
#include <string>

class PasswordStore {
 public:
  virtual ~PasswordStore() = default;
  // The password remembered for the settings file at settings_path ("" when
  // none); nullopt when the store did not answer.
  virtual std::optional<std::string> Lookup(const std::string& settings_path) = 0;
  // False when the store did not answer.
  virtual bool Store(const std::string& settings_path, const std::string& password) = 0;
  virtual bool Clear(const std::string& settings_path) = 0;
};

// The desktop's secret service over libsecret. Calls are synchronous and
// fail at once when no session bus or no secret service is there.
std::unique_ptr<PasswordStore> MakeSecretServiceStore();

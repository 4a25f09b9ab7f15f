/*
 * Keeps one remembered password per settings file in the desktop's secret service, through
 * libsecret's synchronous calls. The three operations share one schema whose only attribute is the
 * settings path, so the same path text must be given to store, find and clear an entry. Answered
 * turns each call's error into a plain yes or no and frees it.
 */
#include "app/records/password_store.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.corvala.Corvala.RememberedPassword",
      SECRET_SCHEMA_NONE,
      {{"settings", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Error messages may quote the secret service; only whether it answered
// matters here, so they are dropped unread.
bool Answered(GError* error) {
  if (error == nullptr) return true;
  g_error_free(error);
  return false;
}

class SecretServiceStore : public PasswordStore {
 public:
  std::optional<std::string> Lookup(const std::string& settings_path) override {
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "settings", settings_path.c_str(), nullptr);
    if (!Answered(error)) return std::nullopt;
    std::string password = found ? found : "";
    // The text is copied out first, because this call wipes the buffer and releases it.
    if (found) secret_password_free(found);
    return password;
  }

  bool Store(const std::string& settings_path, const std::string& password) override {
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Corvala remembered password",
                                   password.c_str(), nullptr, &error, "settings", settings_path.c_str(), nullptr);
    return Answered(error) && stored;
  }

  bool Clear(const std::string& settings_path) override {
    GError* error = nullptr;
    // The returned flag is ignored: it is also false when there was nothing to remove, which
    // counts as success here.
    secret_password_clear_sync(Schema(), nullptr, &error, "settings", settings_path.c_str(), nullptr);
    return Answered(error);
  }
};

}  // namespace

std::unique_ptr<PasswordStore> MakeSecretServiceStore() { return std::make_unique<SecretServiceStore>(); }

// The settings file "Corvala.ini": its place, and the reading and writing
// of the login record from and to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/records/login_info.h"

class PasswordStore;

// <config folder>/Corvala/ and the ini file in it.
std::string SettingsFolder();
std::string SettingsPath();
// The record base folder when the file names none: <data folder>/Corvala/.
std::string DefaultRecordBase();

// The remembered password fits a 64-byte field with its terminator.
constexpr std::size_t kRememberedPasswordMax = 63;

// Reads the file into info. Missing keys, empty values and numbers that are
// not decimal keep their defaults (codec "pcm", record base folder
// DefaultRecordBase(), flags 0); a missing Id becomes a new GUID text; the
// user name is always left empty. The remembered password comes from the
// file's "SavePASS" when it holds one, else from the store when one is
// given and answers; one longer than the field is refused (left empty).
// "KeyLockMode" is read only when read_key_lock_mode is set. The caller
// hands info.path to the record database.
void LoadSettings(const std::string& path, LoginInfo& info, bool read_key_lock_mode, PasswordStore* store);

// Copies the fields LoadSettings reads from loaded into info, and no other:
// a caller loads into a copy (the secret store may take a while, or ask the
// user) and takes the result into the shared record afterwards.
void TakeSettings(LoginInfo& info, const LoginInfo& loaded, bool read_key_lock_mode);

// Writes info into the file, creating its folder (owner only) and the file
// (readable by its owner only). The remembered password goes to the store
// when one is given and answers, and "SavePASS" is then written empty;
// otherwise "SavePASS" holds its Base64 text. A remembered password longer
// than the field is not remembered. False when a write failed or the
// password was refused; every other key is written all the same.
bool SaveSettings(const std::string& path, const LoginInfo& info, PasswordStore* store);

// "SavePASS" decoding: Base64 characters are taken up to the first one
// outside the alphabet ("=" padding, the end, anything else); a single
// last character gives no byte.
std::string Base64Decode(std::string_view text);

// Strict decimal conversion of a setting: an optional sign and digits
// only, within int; false otherwise.
bool ParseSettingInt(const std::string& text, int& value);

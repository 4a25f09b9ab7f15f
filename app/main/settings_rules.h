// The settings dialog's decisions: the hidden debug switch (ten clicks on
// the top band) and whether a record folder may be saved.
#pragma once

#include <string>

class IniFile;
struct SessionAccount;

// Counts clicks on the dialog's top band; the tenth switches.
class DebugSwitch {
 public:
  static constexpr int kClicks = 10;
  static constexpr int kBandWidth = 700;
  static constexpr int kBandHeight = 40;
  // A click at client (x, y); true when it was the tenth counted one (the
  // count then starts again).
  bool Click(int x, int y);
  void Reset() { count_ = 0; }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

enum class RecordFolderCheck { kOk, kEmpty, kMissing, kNotAFolder };
// A record folder is saved only when it names an existing folder.
RecordFolderCheck CheckRecordFolder(const std::string& path);

// The keys the channel sessions hand to the relay, from the settings file:
// [Session] AuthKey1 and TLSPassPhrase. A key left out or empty keeps the
// account's (the usual one).
void ReadSessionKeys(const IniFile& settings, SessionAccount& account);

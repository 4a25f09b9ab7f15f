#include "app/main/threads_left.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

std::vector<std::string> ThreadsBesidesThisOne() {
  std::vector<std::string> names;
  const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string id = entry.path().filename().string();
    if (id == self) continue;
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name.empty() ? id : name);
  }
  return names;
}

std::string DescribeThreadsLeft(const std::vector<std::string>& all) {
  std::vector<std::string> names;
  for (const std::string& name : all)
    if (name != "gmain" && name != "gdbus") names.push_back(name);
  if (names.empty()) return {};
  std::string text = std::to_string(names.size()) + (names.size() == 1 ? " thread" : " threads") +
                     " still running:";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : " ") + names[i];
  return text;
}

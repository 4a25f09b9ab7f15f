// The threads of this process other than the calling one, by name, read
// from /proc/self/task. The program names what is still running when it
// ends, after its process-wide workers have been joined, so that a thread
// left behind by a window, a channel or a worker shows in its log.
#pragma once

#include <string>
#include <vector>

// Threads that are ending (joined, their exit not yet finished by the
// kernel) are not among them.
std::vector<std::string> ThreadsBesidesThisOne();
// Whether a line of /proc/<pid>/task/<tid>/stat is of a thread in its exit.
bool TaskIsExiting(const std::string& stat_line);
// "" when none is left; else "N threads still running: name, name, ...".
// GLib's own worker threads ("gmain", "gdbus"), which GLib starts for the
// secret store and never ends, are not counted.
std::string DescribeThreadsLeft(const std::vector<std::string>& names);

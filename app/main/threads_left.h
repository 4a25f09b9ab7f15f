// The program's own threads other than the calling one, by name, read from
// /proc/self/task: the threads the platform layer started or that named
// themselves through it. The program names what is still running when it
// ends, after its process-wide workers have been joined, so that a thread
// left behind by a window, a channel or a worker shows in its log. Threads
// libraries start and end on their own (GLib's main loop and D-Bus workers,
// Pango's font matching, which may still run as the process exits) are not
// the program's to join and are not listed.
#pragma once

#include <string>
#include <vector>

// Threads that are ending (joined, their exit not yet finished by the
// kernel) are not among them.
std::vector<std::string> ThreadsBesidesThisOne();
// Whether a line of /proc/<pid>/task/<tid>/stat is of a thread in its exit.
bool TaskIsExiting(const std::string& stat_line);
// "" when none is left; else "N threads still running: name, name, ...".
std::string DescribeThreadsLeft(const std::vector<std::string>& names);

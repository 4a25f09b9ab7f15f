// The program's trace log: the "main" logger of log4cxx, written to a file
// in the user's state folder, and the debug setting that switches the trace
// lines of the log-in, the HTTP worker and the channel sessions.
#pragma once

#include <string>

// <XDG_STATE_HOME or ~/.local/state>/Corvala: the folder of the trace file.
std::string TraceLogFolder();

// The properties file beside the program that, when present, configures
// log4cxx instead of the built-in set-up.
inline constexpr char kTraceLogProperties[] = "Corvala.log.properties";

// Configures log4cxx once at start-up, from the first of: the file that
// LOG4CXX_CONFIGURATION names (log4cxx's own variable; properties, or XML
// when the name ends in ".xml"), when it can be read and sets up a log; the
// properties file in program_folder; otherwise the "main" logger writes at
// trace level to TraceLogFolder()/Corvala.log, rolled over at 5 MB with
// three older files kept (the folder and every file readable by their owner
// only), made at the first line. Lines are written only where the debug
// setting is on, so with it off no file is made; nothing else is switched
// here. Returns the file written to ("" when a configuration file decides).
std::string ConfigureTraceLog(const std::string& program_folder);

// FFmpeg's log lines (its libraries' and the codecs' it wraps) go to the
// trace log instead of standard error, as trace lines written only while
// the debug setting is on. ConfigureTraceLog does this too.
void RouteLibraryLogsToTrace();

// The debug setting changed: the HTTP worker's trace and the running
// channel sessions follow at once (the log-in reads the setting itself).
void ApplyDebugSetting(int debug);

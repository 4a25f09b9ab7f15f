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

// Configures log4cxx once at start-up: with the properties file in
// program_folder when there is one, otherwise the "main" logger writes at
// trace level to TraceLogFolder()/Corvala.log (the folder readable by its
// owner only), rolled over at 5 MB with three older files kept. Lines are
// written only where the debug setting is on; nothing else is switched here.
// Returns the file written to ("" when the properties file decides).
std::string ConfigureTraceLog(const std::string& program_folder);

// The debug setting changed: the HTTP worker's trace and the running
// channel sessions follow at once (the log-in reads the setting itself).
void ApplyDebugSetting(int debug);

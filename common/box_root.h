#pragma once

#include <string>

namespace box {

// Every absolute path a program names (/data, /version, /dev/..., /tmp/vi0)
// lives under one filesystem root, taken from the BOX_ROOT environment
// variable; unset or empty means "/". Code keeps the box's own paths and
// passes them through HostPath() at the moment it opens them.
std::string Root();

// Replaces the root for this process (tests). Also exported as BOX_ROOT so
// that child processes resolve the same way.
void SetRoot(const std::string& root);

// "/data/net.ini" -> "<root>/data/net.ini". Relative paths are left alone:
// they are relative to the working directory, as on the box.
std::string HostPath(const std::string& boxPath);

// Creates the box folder (and its parents) under the root; 0 or -1.
int MakeBoxDirs(const std::string& boxPath);
// The same for the stand-ins' own state (journals, device state) that
// threads write while a program runs: a root that is gone, such as a test's
// temporary root removed under a late writer, is never made again.
int MakeStateDirs(const std::string& boxPath);

}  // namespace box

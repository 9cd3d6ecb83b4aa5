#pragma once

// The file operations of the programs, on box paths ("/data/net.ini"): each
// resolves the path under the filesystem root (box_root.h) at the moment it
// acts, so no caller builds a host path of its own. Relative paths stay
// relative to the working folder, as on the box. None throws.

#include <sys/types.h>

#include <string>

#include "box_root.h"  // MakeBoxDirs: a folder and its parents

namespace box {

// True when something exists at the path (a link counts by what it points to).
bool PathExists(const std::string& boxPath);
// True when the path is a folder (or a link to one).
bool IsDirectory(const std::string& boxPath);

// Reads a whole file. False when it cannot be opened.
bool ReadWholeFile(const std::string& boxPath, std::string* text);

// Replaces a file with `content` so that a reader, or the next start after
// a crash, sees either the old or the new file whole: the text goes to a
// temporary file "<name>.tmp" beside it, is flushed to disk and then
// renamed over the old one. Threads replacing the same file take turns, so
// none touches another's temporary file. False when any step fails; the
// old file then stays.
bool ReplaceFileAtomically(const std::string& boxPath, const std::string& content);
// The same with the temporary file named by the caller (a box path in the
// same folder), for files whose "<name>.tmp" could be someone else's, and
// the permission bits the new file gets (before any content is written, so
// a secret is never readable by others, not even for a moment).
bool ReplaceFileAtomically(const std::string& boxPath, const std::string& content, const std::string& tempBoxPath,
                           mode_t mode = 0666);

// Removes the temporary file "<name>.tmp" a writer killed mid-write left
// beside the file (a folder of that name is left alone). For the file's
// own writer, when it starts.
void RemoveLeftoverTemp(const std::string& boxPath);

// Makes `linkBoxPath` a symbolic link to `targetBoxPath`, replacing a link
// or file already there (never a folder). An absolute target is a box path
// and is stored as its place under the root, so the link leads where the
// box's would. False when the link cannot be made.
bool MakeSymlink(const std::string& targetBoxPath, const std::string& linkBoxPath);

}  // namespace box

// One folder (mode 0777) whose parent exists; true when the box path is a
// folder already or was made. Prints the outcome of a creation.
bool MakeDir(const char* path);

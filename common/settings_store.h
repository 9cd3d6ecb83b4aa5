#pragma once

// The settings engine every program's SoftwareConfig sits on: settings
// numbered by an enumeration, each with a key and a default, kept as
// key=value lines in ini files that are read and written whole.
//
// Values are texts. A value can never hold a line break or a NUL byte: such
// a value could otherwise smuggle further key=value lines into the file, so
// Set refuses it. A key matches only at the very start of a line, so text
// inside another setting's value never counts as a key.

#include "box_files.h"

#include <mutex>
#include <string>
#include <vector>

namespace box {

struct SettingDef {
    int id;
    const char* key;    // without the '='
    const char* value;  // default
};

// Splits a settings file into lines: a line ends at a line feed or at a NUL
// byte (blocks of zeros are what a file damaged by a power cut holds); a
// carriage return just before a line end, or at the very end, is dropped.
// The last line needs no line feed.
std::vector<std::string> SplitSettingsLines(const std::string& text);

// Looks `keyText` (the key with its '=') up in `lines`: the first line that
// does not begin with one of `commentLead` and that begins with `keyText`
// decides. Gives true and that line's rest in `value` (possibly empty), or
// false when no line holds the key.
bool FindSettingValue(const std::vector<std::string>& lines, const std::string& keyText,
                      const std::string& commentLead, std::string* value);

// True when `value` can be stored on one settings line.
bool IsStorableSettingValue(const std::string& value);

class SettingsStore {
public:
    // Each id appears once; ids need not be contiguous (a gap is no
    // setting). `commentLead` lists the first characters of comment lines.
    explicit SettingsStore(const std::vector<SettingDef>& defs, std::string commentLead = ";!#");

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // One past the highest id.
    int IdLimit() const { return static_cast<int>(keys_.size()); }
    bool Has(int id) const;

    // A copy of the value; "error" for an id that is no setting.
    std::string Get(int id) const;
    // False, and nothing stored, for an id that is no setting or a value
    // that cannot stand on one line.
    bool Set(int id, const std::string& value);
    // Stores the decimal text of `value`.
    bool Set(int id, int value);

    // The key followed by '='; empty for an id that is no setting.
    std::string KeyText(int id) const;

    // Settings first..last (inclusive) as file lines "key=value\n", in id
    // order; gaps are skipped.
    std::string Lines(int first, int last) const;

    // Overlays settings first..last with the lines: a line found with a
    // non-empty value replaces the current value; an empty one keeps it.
    void Apply(const std::vector<std::string>& lines, int first, int last);

    // Reads a file (box path) and applies it to first..last. A missing or
    // empty file changes nothing. False when the file cannot be opened. The
    // temporary file of a save that was cut short is removed first.
    bool ReadFile(const std::string& boxPath, int first, int last);

    // Writes first..last whole to the file (box path), atomically. Saves
    // from several threads take turns; each writes the values of its turn.
    bool WriteFile(const std::string& boxPath, int first, int last) const;

private:
    // The keys never change after construction: no lock needed.
    bool IsSetting(int id) const { return id >= 0 && id < IdLimit() && !keys_[id].empty(); }

    std::string commentLead_;
    std::vector<std::string> keys_;  // "key=" per id; empty in a gap
    mutable std::mutex mutex_;       // the values are read and changed from several threads
    mutable std::mutex saveMutex_;   // one save at a time; taken before mutex_
    std::vector<std::string> values_;
};

}  // namespace box

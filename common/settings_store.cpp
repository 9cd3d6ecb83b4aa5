#include "settings_store.h"

#include "box_root.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace box {

std::vector<std::string> SplitSettingsLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\0') continue;
        size_t end = i;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = i + 1;
    }
    if (start < text.size()) {
        size_t end = text.size();
        if (text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

bool FindSettingValue(const std::vector<std::string>& lines, const std::string& keyText,
                      const std::string& commentLead, std::string* value) {
    if (keyText.empty()) return false;
    for (const std::string& line : lines) {
        if (!line.empty() && commentLead.find(line[0]) != std::string::npos) continue;
        if (line.compare(0, keyText.size(), keyText) != 0) continue;
        if (value) *value = line.substr(keyText.size());
        return true;
    }
    return false;
}

bool IsStorableSettingValue(const std::string& value) {
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

SettingsStore::SettingsStore(const std::vector<SettingDef>& defs, std::string commentLead)
    : commentLead_(std::move(commentLead)) {
    int limit = 0;
    for (const SettingDef& def : defs)
        if (def.id >= limit) limit = def.id + 1;
    keys_.assign(static_cast<size_t>(limit), std::string());
    values_.assign(static_cast<size_t>(limit), std::string());
    for (const SettingDef& def : defs) {
        if (def.id < 0 || def.key == nullptr || def.key[0] == '\0') continue;
        keys_[def.id] = std::string(def.key) + "=";
        values_[def.id] = def.value ? def.value : "";
    }
}

bool SettingsStore::Has(int id) const { return IsSetting(id); }

std::string SettingsStore::Get(int id) const {
    if (!IsSetting(id)) return "error";
    std::lock_guard<std::mutex> lock(mutex_);
    return values_[id];
}

bool SettingsStore::Set(int id, const std::string& value) {
    if (!IsSetting(id) || !IsStorableSettingValue(value)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    values_[id] = value;
    return true;
}

bool SettingsStore::Set(int id, int value) { return Set(id, boost::lexical_cast<std::string>(value)); }

std::string SettingsStore::KeyText(int id) const { return IsSetting(id) ? keys_[id] : std::string(); }

std::string SettingsStore::Lines(int first, int last) const {
    std::string text;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int id = std::max(first, 0); id <= last && id < IdLimit(); ++id) {
        if (keys_[id].empty()) continue;
        text += keys_[id];
        text += values_[id];
        text += '\n';
    }
    return text;
}

void SettingsStore::Apply(const std::vector<std::string>& lines, int first, int last) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int id = std::max(first, 0); id <= last && id < IdLimit(); ++id) {
        if (keys_[id].empty()) continue;
        std::string value;
        if (FindSettingValue(lines, keys_[id], commentLead_, &value) && !value.empty()) values_[id] = value;
    }
}

bool SettingsStore::ReadFile(const std::string& boxPath, int first, int last) {
    // Whatever a save killed mid-write left is no settings file: the file
    // itself still holds the last whole save.
    RemoveLeftoverTemp(boxPath);
    std::string text;
    if (!ReadWholeFile(boxPath, &text)) return false;
    if (!text.empty()) Apply(SplitSettingsLines(text), first, last);
    return true;
}

bool SettingsStore::WriteFile(const std::string& boxPath, int first, int last) const {
    // One save at a time, from taking the values to the rename: a save that
    // took its values earlier can never land after a later one.
    std::lock_guard<std::mutex> turn(saveMutex_);
    return ReplaceFileAtomically(boxPath, Lines(first, last));
}

}  // namespace box

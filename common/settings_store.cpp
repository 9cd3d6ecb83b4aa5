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

bool ReadWholeFile(const std::string& boxPath, std::string* text) {
    std::ifstream in(HostPath(boxPath), std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    // An empty file leaves the stream failed; it is still a readable file.
    *text = all.str();
    return true;
}

namespace {

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void SyncFolderOf(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& boxPath, const std::string& content) {
    return ReplaceFileAtomically(boxPath, content, boxPath + ".tmp");
}

bool ReplaceFileAtomically(const std::string& boxPath, const std::string& content, const std::string& tempBoxPath,
                           mode_t mode) {
    const std::string host = HostPath(boxPath);
    const std::string temp = HostPath(tempBoxPath);
    // A temporary file left behind by a crash would keep its old permission
    // bits; a fresh one has `mode` before any content goes in.
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), host.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(host);
    return true;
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
    std::string text;
    if (!ReadWholeFile(boxPath, &text)) return false;
    if (!text.empty()) Apply(SplitSettingsLines(text), first, last);
    return true;
}

bool SettingsStore::WriteFile(const std::string& boxPath, int first, int last) const {
    return ReplaceFileAtomically(boxPath, Lines(first, last));
}

}  // namespace box

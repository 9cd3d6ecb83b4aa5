#include "readini.h"

#include "settings_store.h"

namespace tolvane {

bool line_read::read_all(std::vector<std::string>& lines) const {
    std::string text;
    if (!box::ReadWholeFile(file_, &text) || text.empty()) return false;
    lines = box::SplitSettingsLines(text);
    return true;
}

read_ini::read_ini(const std::string& path) { line_read(path).read_all(lines); }

bool read_ini::find_value(const std::string& key, std::string& value) const {
    std::string found;
    if (!box::FindSettingValue(lines, key, ";#!", &found)) return false;
    if (!found.empty()) value = found;
    return true;
}

}  // namespace tolvane

#pragma once

// Line and key readers of tolvane's settings file and firmware images.

#include <string>
#include <vector>

namespace tolvane {

// The lines of a text file: split at line feeds, a carriage return before a
// line feed (or at the very end) dropped, text after the last line feed a
// last line.
class line_read {
public:
    explicit line_read(std::string file) : file_(std::move(file)) {}
    // False when the file cannot be opened or is empty.
    bool read_all(std::vector<std::string>& lines) const;

private:
    std::string file_;
};

// Key lookup over one settings file. A key counts only at the start of a
// line (a value that holds another key's text never sets that key); lines
// beginning ';', '#' or '!' are comments.
class read_ini {
public:
    explicit read_ini(const std::string& path);
    // True when a line holds the key (text with its '='); the value is
    // written only when it is not empty.
    bool find_value(const std::string& key, std::string& value) const;

    std::vector<std::string> lines;
};

}  // namespace tolvane

#include "kalve/KALVe.h"

#include <cstdio>
#include <sstream>
#include <utility>

namespace {

const int kVersionMajor = 2;
const int kVersionMinor = 0;
const int kVersionPatch = 3;

const char* const kBlanks = "\r\n\t ";

bool IsBlank(char c) { return c == '\r' || c == '\n' || c == '\t' || c == ' '; }

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// Trim of text[from, to), cut out once.
std::string TrimmedPiece(const std::string& text, size_t from, size_t to) {
    while (from < to && IsBlank(text[from])) ++from;
    while (to > from && IsBlank(text[to - 1])) --to;
    return text.substr(from, to - from);
}

size_t CountQuotes(const std::string& text, size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to && i < text.size(); ++i)
        if (text[i] == '"') ++n;
    return n;
}

template <typename T>
std::string NumberText(T value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Finds the next separator at or after `from` that stands outside quotes,
// counting quotes from the start of the current segment.
size_t FindSeparator(const std::string& text, const std::string& sep, size_t segStart, size_t from) {
    size_t pos = text.find(sep, from);
    while (pos != std::string::npos) {
        if (CountQuotes(text, segStart, pos) % 2 == 0) return pos;
        pos = text.find(sep, pos + sep.size());
    }
    return std::string::npos;
}

}  // namespace

char KALVe::version_[16];

KALVe::KALVe() = default;
KALVe::~KALVe() = default;

const char* KALVe::GetVersion() {
    snprintf(version_, sizeof(version_), "%i.%i.%i", kVersionMajor, kVersionMinor, kVersionPatch);
    return version_;
}

bool KALVe::CheckKALVeFormat(std::string text, bool trim) {
    if (trim) text = Trim(text);
    if (text.empty() || text[0] != '{') return false;

    // A second opening brace outside quotes would start a nested command.
    for (size_t pos = text.find('{', 1); pos != std::string::npos; pos = text.find('{', pos + 1)) {
        if (CountQuotes(text, 1, pos) % 2 == 0) return false;
    }
    for (size_t pos = text.find('}'); pos != std::string::npos; pos = text.find('}', pos + 1)) {
        if (CountQuotes(text, 0, pos) % 2 == 0) return pos == text.size() - 1;
    }
    return false;
}

bool KALVe::isArray(const std::string& text) {
    for (size_t pos = text.find(','); pos != std::string::npos; pos = text.find(',', pos + 1)) {
        if (CountQuotes(text, 0, pos) % 2 == 0) return pos != 0 && pos != text.size() - 1;
    }
    return false;
}

bool KALVe::SplitStringKALVe(const std::string& text, std::vector<std::string>& out, const std::string& sep) {
    if (text.empty()) return true;

    // Each piece is cut out once, already trimmed, in order: a layout is
    // split into a few hundred pieces, many times a second.
    size_t start = 0;
    bool last = false;
    while (!last) {
        size_t pos = sep.empty() ? std::string::npos : FindSeparator(text, sep, start, start);
        last = pos == std::string::npos;
        if (last && start >= text.size()) break;
        std::string seg = TrimmedPiece(text, start, last ? text.size() : pos);
        if (!last) start = pos + sep.size();
        if (isArray(seg)) {
            out.push_back(std::move(seg));
            continue;
        }
        if (!seg.empty()) {
            bool opens = seg.front() == '"';
            bool closes = seg.back() == '"';
            if (opens != closes) return false;
            if (!opens && seg.find('"') != std::string::npos) return false;
            if (opens) seg.erase(0, 1);
            if (!seg.empty() && seg.back() == '"') seg.pop_back();
        }
        out.push_back(std::move(seg));
    }
    return true;
}

bool KALVe::SplitString(const std::string& text, std::vector<std::string>& out, const std::string& sep) {
    if (text.empty()) return true;
    size_t start = 0;
    while (true) {
        size_t pos = sep.empty() ? std::string::npos : text.find(sep, start);
        if (pos == std::string::npos) {
            if (start < text.size()) out.push_back(text.substr(start));
            return true;
        }
        out.push_back(text.substr(start, pos - start));
        start = pos + sep.size();
    }
}

std::vector<std::string> KALVe::GetKALVeItems(const std::string& text) {
    std::string body = Trim(text);
    if (CheckKALVeFormat(body, false)) body = body.substr(1, body.size() - 2);
    std::vector<std::string> items;
    if (!SplitStringKALVe(body, items, ";")) return {};
    return items;
}

std::vector<std::string> KALVe::GetKALVeValues(const std::string& item) {
    std::vector<std::string> values;
    if (!SplitStringKALVe(item, values, ",")) return {};
    return values;
}

void KALVe::CreateKALVeStr(std::string& text) {
    if (!CheckKALVeFormat(text, true)) text = "{" + text + "}";
}

void KALVe::AddItem(std::string& text, const char* value) {
    std::string v = value ? value : "";
    if (text.empty())
        text = v;
    else
        text += ";" + v;
}
void KALVe::AddItem(std::string& text, int value) { AddItem(text, NumberText(value).c_str()); }
void KALVe::AddItem(std::string& text, unsigned value) { AddItem(text, NumberText(value).c_str()); }
void KALVe::AddItem(std::string& text, double value) { AddItem(text, NumberText(value).c_str()); }

void KALVe::AddValueToItem(std::string& text, const char* value) {
    std::string v = value ? value : "";
    if (text.empty())
        text = v;
    else
        text += "," + v;
}
void KALVe::AddValueToItem(std::string& text, int value) { AddValueToItem(text, NumberText(value).c_str()); }
void KALVe::AddValueToItem(std::string& text, unsigned value) { AddValueToItem(text, NumberText(value).c_str()); }
void KALVe::AddValueToItem(std::string& text, double value) { AddValueToItem(text, NumberText(value).c_str()); }

bool KALVe::ReplaceItemText(std::string& text, unsigned index, const std::string& value) {
    if (!CheckKALVeFormat(text, true)) return false;
    std::vector<std::string> items = GetKALVeItems(text);
    if (index >= items.size()) return false;
    std::string rebuilt;
    for (size_t i = 0; i < items.size(); ++i) AddItem(rebuilt, i == index ? value.c_str() : items[i].c_str());
    CreateKALVeStr(rebuilt);
    text = rebuilt;
    return true;
}

bool KALVe::ReplaceItem(std::string& text, unsigned index, const char* value) {
    return ReplaceItemText(text, index, value ? value : "");
}
bool KALVe::ReplaceItem(std::string& text, unsigned index, int value) {
    return ReplaceItemText(text, index, NumberText(value));
}
bool KALVe::ReplaceItem(std::string& text, unsigned index, unsigned value) {
    return ReplaceItemText(text, index, NumberText(value));
}
bool KALVe::ReplaceItem(std::string& text, unsigned index, double value) {
    return ReplaceItemText(text, index, NumberText(value));
}

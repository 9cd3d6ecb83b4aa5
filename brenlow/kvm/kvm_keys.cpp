#include "kvm_keys.h"

#include <cstdint>

namespace {

// Digits and symbols by usage code: unshifted and shifted form.
struct SymbolKey {
    uint8_t usage;
    const char* plain;
    const char* shifted;
};

constexpr SymbolKey kSymbols[] = {
    {30, "1", "!"},  {31, "2", "@"},  {32, "3", "#"},  {33, "4", "$"},   {34, "5", "%"},  {35, "6", "^"},
    {36, "7", "&"},  {37, "8", "*"},  {38, "9", "("},  {39, "0", ")"},   {45, "-", "_"},  {46, "=", "+"},
    {47, "[", "{"},  {48, "]", "}"},  {49, "\\", "|"}, {51, ";", ":"},   {52, "'", "\""}, {53, "`", "~"},
    {54, ",", "<"},  {55, ".", ">"},  {56, "/", "?"},
};

struct NamedKey {
    uint8_t usage;
    const char* name;
};

constexpr NamedKey kNamed[] = {
    {40, "ENTER"},  {41, "ESC"},    {42, "BACKSPACE"}, {43, "TAB"},    {44, "SPACE"},   {57, "CAPSLOCK"},
    {70, "SYSRQ"},  {71, "SCRLK"},  {72, "PAUSE"},     {73, "INSERT"}, {74, "HOME"},    {75, "PGUP"},
    {76, "DELETE"}, {77, "END"},    {78, "PGDN"},      {79, "RIGHT"},  {80, "LEFT"},    {81, "DOWN"},
    {82, "UP"},     {83, "NMLK"},   {84, "/"},         {85, "*"},      {86, "-"},       {87, "+"},
    {88, "KPENTER"}, {98, "KP0"},   {99, "."},         {101, "COMPOSE"},
};

std::string KeyName(uint8_t u, bool upper, bool shifted) {
    if (u >= 4 && u <= 29) return std::string(1, static_cast<char>((upper ? 'A' : 'a') + (u - 4)));
    if (u >= 58 && u <= 69) return "F" + std::to_string(u - 57);
    if (u >= 89 && u <= 97) return "KP" + std::to_string(u - 88);
    for (const SymbolKey& s : kSymbols)
        if (s.usage == u) return shifted ? s.shifted : s.plain;
    for (const NamedKey& n : kNamed)
        if (n.usage == u) return n.name;
    return std::string();
}

bool IsKeypadDigit(const std::string& text) { return text.size() == 3 && text.compare(0, 2, "KP") == 0; }

}  // namespace

void KeyToStr(const char* report, std::string& text, char lock) {
    text.clear();
    const uint8_t m = static_cast<uint8_t>(report[3]);
    const uint8_t u = static_cast<uint8_t>(report[5]);
    const bool locked = lock != 0;
    std::string prefix;
    bool upper = false;
    bool shifted = false;
    if (m == 0x01 || m == 0x04) {
        // A lone left Ctrl or Alt names a shortcut: the key keeps its plain form.
        prefix = m == 0x01 ? "ctrl+" : "alt+";
        upper = locked;
    } else {
        const bool shift = (m & 0x22) != 0;
        upper = shift != locked;
        shifted = shift;
    }
    text = prefix + KeyName(u, upper, shifted);
    if (text == "ctrl+") text = "CTRL";
    if (text == "alt+") text = "ALT";
}

bool IsKeyReport(const char* data, int len) {
    return len == 12 && static_cast<uint8_t>(data[0]) == 0x57 && static_cast<uint8_t>(data[1]) == 0xAB &&
           static_cast<uint8_t>(data[2]) == 0x01;
}

LoginKeyResult LoginKey(LoginFields& f, const std::string& text) {
    std::string& field = f.type_name ? f.user_name : f.user_password;
    if (text == "TAB") {
        f.type_name = 1 - f.type_name;
        // The field that takes the focus starts empty.
        if (f.type_name)
            f.user_name.clear();
        else
            f.user_password.clear();
        return LoginKeyResult::Edited;
    }
    if (text == "ENTER" || text == "KPENTER") return LoginKeyResult::Attempt;
    if (text == "ESC") {
        f.error_flg = 0;
        f.user_name.clear();
        f.user_password.clear();
        f.type_name = 1;
        return LoginKeyResult::Edited;
    }
    if (text == "BACKSPACE") {
        if (!field.empty()) field.pop_back();
        return LoginKeyResult::Edited;
    }
    if (IsKeypadDigit(text)) {
        field += text.substr(2);
        return LoginKeyResult::Edited;
    }
    if (text.size() == 1) {
        field += text;
        return LoginKeyResult::Edited;
    }
    return LoginKeyResult::Ignored;
}

bool LoginKeyLoggable(const LoginFields& f) { return f.type_name != 0; }

bool SceneNameCharAllowed(char c) { return c != ';' && c != ',' && c != '{' && c != '}' && c != '|'; }

bool SceneNameKey(std::string& name, int& edit, const std::string& text, bool& save) {
    save = false;
    if (text == "BACKSPACE") {
        if (name.empty()) return false;
        // The first key of an edit replaces the old name as a whole.
        if (edit == 1)
            name.clear();
        else
            name.pop_back();
        edit = 2;
        return true;
    }
    std::string typed;
    if (IsKeypadDigit(text))
        typed = text.substr(2);
    else if (text.size() == 1)
        typed = text;
    if (!typed.empty()) {
        if (!SceneNameCharAllowed(typed[0])) return false;
        if (edit == 1)
            name = typed;
        else
            name += typed;
        edit = 2;
        return true;
    }
    if (text == "ENTER") {
        save = true;
        edit = 0;
        return true;
    }
    return false;
}

#include "kvm_osd_edit.h"

#include <cstdint>

namespace {

bool IsKeypadDigit(const std::string& text) { return text.size() == 3 && text.compare(0, 2, "KP") == 0; }

}  // namespace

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

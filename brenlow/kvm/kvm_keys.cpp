#include "kvm_keys.h"

#include <cstdint>

namespace {

// Usage codes 30 to 56 in their unshifted and shifted forms ("" where the
// code names no key of ours).
const char* const kPlainKeys[] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",                       // 30-39
    "ENTER", "ESC", "BACKSPACE", "TAB", "SPACE", "-", "=", "[", "]", "\\",  // 40-49
    "", ";", "'", "`", ",", ".", "/",                                       // 50-56
};
const char* const kShiftedKeys[] = {
    "!", "@", "#", "$", "%", "^", "&", "*", "(", ")",
    "ENTER", "ESC", "BACKSPACE", "TAB", "SPACE", "_", "+", "{", "}", "|",
    "", ":", "\"", "~", "<", ">", "?",
};

// Usage codes 57 to 101, the same in every case.
const char* const kFixedKeys[] = {
    "CAPSLOCK",                                                                 // 57
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",  // 58-69
    "SYSRQ", "SCRLK", "PAUSE", "INSERT", "HOME", "PGUP", "DELETE", "END", "PGDN",  // 70-78
    "RIGHT", "LEFT", "DOWN", "UP",                                              // 79-82
    "NMLK", "/", "*", "-", "+", "KPENTER",                                      // 83-88
    "KP1", "KP2", "KP3", "KP4", "KP5", "KP6", "KP7", "KP8", "KP9", "KP0",       // 89-98
    ".", "", "COMPOSE",                                                         // 99-101
};

}  // namespace

void KeyToStr(const char* report, std::string& text, char lock) {
    text.clear();
    const uint8_t m = static_cast<uint8_t>(report[3]);
    const uint8_t u = static_cast<uint8_t>(report[5]);

    // Left Ctrl or left Alt alone make a hotkey prefix: the key itself keeps
    // its plain form and only Caps Lock raises letters. Every other
    // combination types as a keyboard would.
    std::string prefix;
    bool shift = false;
    bool upper = lock != 0;
    if (m == 0x01) {
        prefix = "ctrl+";
    } else if (m == 0x04) {
        prefix = "alt+";
    } else {
        shift = (m & 0x22) != 0;
        upper = shift != (lock != 0);
    }

    std::string name;
    if (u >= 4 && u <= 29) {
        name.assign(1, static_cast<char>((upper ? 'A' : 'a') + (u - 4)));
    } else if (u >= 30 && u <= 56) {
        name = (shift ? kShiftedKeys : kPlainKeys)[u - 30];
    } else if (u >= 57 && u <= 101) {
        name = kFixedKeys[u - 57];
    }

    text = prefix + name;
    if (text == "ctrl+") text = "CTRL";
    if (text == "alt+") text = "ALT";
}

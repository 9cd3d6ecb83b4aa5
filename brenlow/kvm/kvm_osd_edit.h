#pragma once

// What the OSD's key texts do to the login fields and to a scene name
// being edited.

#include <string>

// A report the OSD key port decodes: exactly 12 bytes beginning 57 AB 01.
bool IsKeyReport(const char* data, int len);

// What one key text does on the login screen.
enum class LoginKeyResult { Ignored, Edited, Attempt };

// The login box's fields (the seat keeps them in its globals; this is what
// one key changes). `type_name` 1: the name field has the focus.
struct LoginFields {
    int type_name = 1;
    int error_flg = 0;
    std::string user_name;
    std::string user_password;
};

// TAB, ESC, BACKSPACE, a typed character or a keypad digit edit the fields;
// ENTER and KPENTER ask for a login attempt (the caller checks the user
// list); anything else is ignored.
LoginKeyResult LoginKey(LoginFields& f, const std::string& text);

// The text a log line may show for a key typed on the login screen: the
// key itself in the name field, nothing while the password field has the
// focus (neither the character nor how many were typed).
bool LoginKeyLoggable(const LoginFields& f);

// Scene names end up as items of a KALVe command and as fields of a
// scene-map line, so the separators of both may not be typed into one.
bool SceneNameCharAllowed(char c);

// What one key text does to a scene name being edited. `edit` is the
// editing state (1 started, old name shown; 2 changed); true when the text
// was taken (the OSD must be repainted), `save` set for ENTER.
bool SceneNameKey(std::string& name, int& edit, const std::string& text, bool& save);

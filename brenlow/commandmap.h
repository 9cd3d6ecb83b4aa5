#pragma once

#include <atomic>
#include <map>
#include <string>

#include <cjson/cJSON.h>

#include "wndinfo.h"

// The JSON dialect's dispatcher: one instance per process, taken through
// Singleton<CommandMap>. The receiver (and the walker, JsonParse) hands it
// every keyed member of a command in document order; "Type", "Function" and
// "Params" are remembered, and "Value" runs the remembered function. All of
// it runs on the command receiver's thread (or the main thread during the
// start-up replay), one message at a time.
class CommandMap {
public:
    CommandMap();
    ~CommandMap() = default;
    CommandMap(const CommandMap&) = delete;
    CommandMap& operator=(const CommandMap&) = delete;

    // Runs the handler of a top-level key with its member; false when the
    // key is not one of the command keys, else the handler's result.
    bool ProcessCmd(std::string key, cJSON* item);

    // Called by the receiver after the last member of each message, for the
    // autosave of the media layout.
    void AutoSaveCommandCnt();

    // What the key handlers remembered.
    const std::string& type() const { return type_; }
    const std::string& function() const { return function_; }
    bool controlled() const { return b_controlled_; }
    bool clear() const { return b_clear_; }
    bool merge() const { return b_merge_; }
    bool update() const { return b_update_; }
    const std::string& LocalIp() const { return local_ip_; }

    // Set by "safe_restart" once every signal's stream is closed; main polls
    // it and ends the process in order.
    std::atomic<bool> b_exit_{false};
    // Raised by every handler that changes the window layout; cleared by the
    // display loop when it takes the layout. Raised from the start so the
    // first layout handed over is taken.
    std::atomic<bool> b_wndchanged_{true};
    // Raised with b_wndchanged_ when the subtitle is to be reloaded; cleared
    // by the display loop.
    std::atomic<bool> b_subtitlechanged_{false};
    // Output (VO) channel -> window.
    WndInfoMap wndinfomap_;

private:
    typedef bool (CommandMap::*Handler)(cJSON*);
    struct KeyEntry {
        const char* key;
        Handler handler;
    };
    static const KeyEntry kKeyTable[];

    bool TypeHandler(cJSON* item);
    bool FuncHandler(cJSON* item);
    bool ParamsHandler(cJSON* item);
    bool ValueHandler(cJSON* item);

    std::string local_ip_;     // eth0's address, read once; empty when none
    bool b_clear_ = false;     // Params "clear" of setWindowList
    bool b_merge_ = false;     // Params "merge" of setWindowList
    bool b_update_ = true;     // Params "update" of closeWindowList
    bool b_controlled_ = true; // false: the next Value is not for this box
    std::string type_;
    std::string function_;
    std::map<std::string, Handler> keymap_;
    std::map<std::string, Handler> cmdmap_;
};

#pragma once

// The encoder's JSON command dispatcher. The command receiver hands it every
// keyed member of a queued message in document order: "Type" and
// "Function" are remembered, "Params" filters by the "controlled" list and
// may redirect the replies ("receiver"), and "Value" runs the remembered
// command with its item. One instance per process (Singleton<CommandMap>),
// used only by the receiver's thread.
//
// The handlers live in one file per group (commandmap_<group>.cpp); each
// group keeps its private helpers in its own section below.

#include <string>

#include <cjson/cJSON.h>

#include "json_dispatch.h"

class CommandMap {
public:
    CommandMap();
    ~CommandMap();
    CommandMap(const CommandMap&) = delete;
    CommandMap& operator=(const CommandMap&) = delete;

    // Runs the handler of a top-level key; false for a key that is none of
    // the four, else the handler's result.
    bool ProcessCmd(std::string key, cJSON* item);

    // Forgets the message in hand: Type and Function emptied and the
    // "controlled" hold-back lifted. The receiver calls it before every
    // queued message, so that a message never runs what an earlier one
    // named, nor stays silent because of an earlier one's list.
    void ClearCmdTypeAndFunc();

    // One reply datagram to the reply address (gClientIP:gClientPort).
    int ACK(const char* format, const char* name);
    int ACK(const char* format, int code, const char* name);
    // 1 sent or nobody to tell, 0 the send failed.
    int LetMeTellYou(const char* text);
    // A header line and a whole file to the reply way ("echo", or
    // "ip@port"); 1 sent, 0 failed. A text too long for one datagram goes
    // in several, each under the header.
    int SendFileMsg(const cJSON* way, const std::string& path, const std::string& header);
    // The same for a text the program composed.
    int SendTextMsg(const cJSON* way, const std::string& text, const std::string& header);

    static constexpr const char* kAckOk = "{\"Type\":\"ACK\",\"Function\":\"%s\",\"Value\":0}";
    static constexpr const char* kAckError = "{\"Type\":\"ACK\",\"Function\":\"%s\",\"Value\":1%05d}";
    // Error codes of the error ACK.
    static constexpr int kErrGpioInput = 1;
    static constexpr int kErrProtectedFile = 2;

    // What the key handlers remembered (tests and handlers).
    const std::string& cmdtype() const { return cmdtype_; }
    const std::string& cmdfunc() const { return cmdfunc_; }
    bool controlled() const { return core_.controlled; }
    const char* localip() const { return localip_.c_str(); }
    bool HasCommand(const std::string& name) const { return core_.HasCommand(name); }
    // The common core, for the walk over a message.
    box::JsonDispatcher& core() { return core_; }

private:
    typedef bool (CommandMap::*Handler)(cJSON*);
    struct CommandRow {
        const char* name;
        Handler handler;
    };
    static const CommandRow kCommandTable[];

    // The encoder's differences from the common core: replies may be
    // redirected by "receiver", and the error ACK has room for its code.
    box::JsonDispatcher::Options CoreOptions();

    // The success ACK under the remembered Function.
    int AckOk() { return ACK(kAckOk, cmdfunc_.c_str()); }
    int AckError(int code) { return ACK(kAckError, code, cmdfunc_.c_str()); }
    // Code of the error reply of a command whose settings could not be
    // written: the change lasts only until the program ends, and the sender
    // must not be told it was kept.
    static constexpr int kAckSettingsNotSaved = 3;
    int AckSaved(bool saved) { return saved ? AckOk() : AckError(kAckSettingsNotSaved); }

    // The text with the RTSP password (in every form) and its key masked:
    // what every long reply passes through before it leaves the box.
    std::string MaskSecrets(const std::string& text);

    // ---- video (commandmap_video.cpp) ----
    bool SetVencHandler(cJSON* value);
    bool SetSnapHandler(cJSON* value);
    bool SetViCropHandler(cJSON* value);
    bool SetGop(cJSON* value);
    bool InsertIDR(cJSON* value);
    // -- video: private helpers --
    // -- end video --

    // ---- destinations (commandmap_dest.cpp) ----
    bool SetMulticastHandler(cJSON* value);
    bool SetAuMulticastHandler(cJSON* value);
    bool SetSnapMulticastHandler(cJSON* value);
    bool SetMcastConnect(cJSON* value);
    // -- dest: private helpers --
    // -- end dest --

    // ---- audio (commandmap_audio.cpp) ----
    bool SetAudioHandler(cJSON* value);
    bool AuReadBackHandler(cJSON* value);
    // -- audio: private helpers --
    // -- end audio --

    // ---- display and OSD (commandmap_display.cpp) ----
    bool SetVoHandler(cJSON* value);
    bool SetOsdHandler(cJSON* value);
    // -- display: private helpers --
    // -- end display --

    // ---- clocks (commandmap_clock.cpp) ----
    bool SetCorvaleHandler(cJSON* value);
    bool SetViSyncHandler(cJSON* value);
    // -- clock: private helpers --
    // -- end clock --

    // ---- system settings (commandmap_system.cpp) ----
    bool SetNetHandler(cJSON* value);
    bool SetBasicConfigHandler(cJSON* value);
    bool SetHardwareNameHandler(cJSON* value);
    bool RemoveFileHandler(cJSON* value);
    bool DeleteConfigHandler(cJSON* value);
    bool SeqHandler(cJSON* value);
    // -- system: private helpers --
    // -- end system --

    // ---- diagnostics (commandmap_diag.cpp) ----
    bool GetMsgHandler(cJSON* value);
    bool GetShellHandler(cJSON* value);
    bool GetLogHandler(cJSON* value);
    // -- diag: private helpers --
    // -- end diag --

    // ---- GPIO (commandmap_gpio.cpp) ----
    bool SetSysGPIOHandler(cJSON* value);
    // -- gpio: private helpers --
    // -- end gpio --

    // The four keys, the command lookup, the reply socket and the own
    // address; the handlers reach what it remembered under these names.
    box::JsonDispatcher core_;
    std::string& cmdtype_ = core_.type;
    std::string& cmdfunc_ = core_.function;
    const std::string& localip_ = core_.localIp;
};

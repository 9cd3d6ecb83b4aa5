#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "json_dispatch.h"
#include "shell/wndinfo.h"

class SignalSource;
class UDPSocket;

// Decimal text of a number (the unsigned form lives with the media engine).
std::string num2str(const int& value);

// The JSON dialect's media layout: the last command of each layout kind
// ("setSignalList", "setWindowList", "openAudio", "setSignalPriority"), in
// the form it arrived in, merged element by element. The saver thread
// writes it to the media file once a burst of counted commands has been
// quiet for a whole period, and multicasts it as the box's status every
// period. Everything here is guarded by one lock, shared by the command
// handlers and the saver thread.
class MediaJsonSave {
public:
    MediaJsonSave();
    ~MediaJsonSave();
    MediaJsonSave(const MediaJsonSave&) = delete;
    MediaJsonSave& operator=(const MediaJsonSave&) = delete;

    static constexpr const char* kStatusGroup = "224.168.1.0";
    static constexpr unsigned kStatusPort = 19999;
    static constexpr int64_t kPeriodMs = 2000;

    // Starts and stops the saver thread; Stop returns within one poll.
    bool Start();
    void Stop();

    // Merges a command's Value into its module (matched by "id" or "vochn"
    // for the lists, replaced whole for the others). Always 1.
    int SmartCopyJsonModule(const cJSON* value, const std::string& name, const std::string& type);
    // Removes the element of the module whose key matches, or with key -1
    // the whole module; a "close..." name stands for its "set..." module.
    int SmartClearJsonModule(std::string name, int key);
    // Puts a new weight array into every "mix" object of the module.
    int ReplaceAudioWeight(const cJSON* weights, const std::string& name);
    // The Params of the latest setWindowList (deep copy; null drops it).
    void SetParams(const cJSON* params);

    // One counted command message.
    void Count();
    int cnt();
    // Writes the media file now ("SaveJson"); false when it cannot be opened.
    bool SaveJson();
    // The module array, printed formatted or not.
    std::string Print(bool formatted);
    // Periods the saver has completed (tests wait on it).
    unsigned Periods() const { return periods_; }

    // The media file's box path: "/data/media.json", or "./media.json" when
    // /data cannot be made. Decided when first needed, so that making the
    // dispatcher never touches the file system.
    std::string Path();

private:
    static void* timer_autosave(void* arg);
    void Run();
    // One period of the saver: the quiet-burst write and the status send.
    void Period(int* last, bool* pending);
    bool SaveJsonLocked();

    std::mutex mutex_;
    int cnt_ = -1;
    cJSON* modules_ = nullptr;
    cJSON* params_ = nullptr;
    std::string path_;
    bool path_decided_ = false;

    pthread_t thread_ = 0;
    bool thread_started_ = false;
    std::unique_ptr<UDPSocket> mcast_socket_;
    std::atomic<bool> b_run_{false};
    std::atomic<unsigned> periods_{0};
    int64_t period_start_ = 0;
    int start_cnt_ = -1;
    std::mutex wake_mutex_;
    std::condition_variable wake_;
};

// The JSON dialect's dispatcher: one instance per process, taken through
// Singleton<CommandMap>. The receiver (and the walker, JsonParse) hands it
// every keyed member of a command in document order; "Type", "Function" and
// "Params" are remembered, and "Value" runs the remembered function. All of
// it runs on the command receiver's thread (or the main thread during the
// start-up replay), one message at a time.
class CommandMap {
public:
    CommandMap();
    ~CommandMap();
    CommandMap(const CommandMap&) = delete;
    CommandMap& operator=(const CommandMap&) = delete;

    // Runs the handler of a top-level key with its member; false when the
    // key is not one of the command keys, else the handler's result.
    bool ProcessCmd(std::string key, cJSON* item);

    // Called by the receiver after the last member of each message: counts
    // a layout message for the autosave, then forgets the message's Type,
    // Function and "controlled" hold-back so the next message starts clean.
    void AutoSaveCommandCnt();
    // Writes the media file at once; false when it could not be written.
    bool SaveCommand();
    // Replays the stored layout (signals first); false when there was
    // nothing to replay.
    bool LoadInitialMediaJson();
    static bool isAutoSave() { return b_save_; }
    static void setAutoSave(bool on) { b_save_ = on; }

    // Replies to the sender of the message in hand (gClientIP:gClientPort).
    int ACK(const char* format, const char* name);
    int ACK(const char* format, int code, const char* name);
    int LetMeTellYou(const char* text);

    static constexpr const char* kAckOk = "{\"Type\":\"ACK\",\"Function\":\"%s\",\"Value\":0}";
    static constexpr const char* kAckError1 = "{\"Type\":\"ACK\",\"Function\":\"%s\",\"Value\":\"0x1%05d\"}";
    static constexpr const char* kAckError8 = "{\"Type\":\"ACK\",\"Function\":\"%s\",\"Value\":\"0x8%05d\"}";
    // Code of the error reply (kAckError1) of a settings command whose
    // settings files could not be written: the change lasts only until the
    // program ends, and the sender must not be told it was kept.
    static constexpr int kAckSettingsNotSaved = 3;
    // The plain ACK when `saved`, else the error reply with that code.
    void AckSaved(bool saved, const char* name);

    // What the key handlers remembered.
    const std::string& type() const { return type_; }
    const std::string& function() const { return function_; }
    bool controlled() const { return core_.controlled; }
    bool clear() const { return b_clear_; }
    bool merge() const { return b_merge_; }
    bool update() const { return b_update_; }
    const std::string& LocalIp() const { return core_.localIp; }
    bool HasCommand(const std::string& name) const { return core_.HasCommand(name); }
    // The common core, for the walk over a message.
    box::JsonDispatcher& core() { return core_; }

    MediaJsonSave& store() { return *media_save_; }
    std::string MediaPath() { return media_save_->Path(); }
    const std::map<int, std::unique_ptr<SignalSource>>& Signals() const { return signals_; }
    const std::vector<std::unique_ptr<SignalSource>>& AudioSignals() const { return audio_signals_; }
    bool MixerRunning() const { return mix_running_; }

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
    struct CommandRow {
        const char* name;
        Handler handler;
        bool json_only;  // only while the control protocol is JSON
    };
    static const CommandRow kCommandTable[];

    // The processor's differences from the common core: "controlled" is
    // not looked at while the stored layout is replayed, the window
    // commands read more of "Params", and replies are logged masked.
    box::JsonDispatcher::Options CoreOptions();
    // The Params members of the window commands.
    void LayoutParams(cJSON* params);

    void ResetMessageState();

    // Signals and windows.
    bool SetSignalsHandler(cJSON* value);
    bool CloseSignalsHandler(cJSON* value);
    bool SetWindowsHandler(cJSON* value);
    bool CloseWindowsHandler(cJSON* value);
    bool SetSignalPriorityHandler(cJSON* value);
    bool TransmitHandler(cJSON* transmit, SignalSource* signal);
    void RemoveSignal(std::map<int, std::unique_ptr<SignalSource>>::iterator it);
    void CloseAllWindows();
    // Runs closeWindowList with the given Value text.
    void RunCloseWindows(const char* json);

    // Audio.
    bool OpenAudioHandler(cJSON* value);
    bool GetAudioInfoHandler(cJSON* value);
    bool SetMixWeights(const cJSON* weights, int count);
    void StopMixer();
    SignalSource* NewAudioOnlySource(const char* url, int mixChn, int number);

    // Diagnostics and maintenance (commandmap_diag.cpp).
    bool SetLogHandler(cJSON* value);
    bool GetLogHandler(cJSON* value);
    bool GetMsgHandler(cJSON* value);
    bool GetShellHandler(cJSON* value);
    bool RemoveFileHandler(cJSON* value);
    bool OperateSysRegHandler(cJSON* value);
    bool SetSysGPIOHandler(cJSON* value);
    bool SetCorvaleHandler(cJSON* value);
    // -- diag: private helpers and state of commandmap_diag.cpp --
    // Long replies: a section line and a file's text (SendFileMsg) or a
    // text (SendStringMsg), to the reply way ("echo" or "ip@port"). 1 when
    // every datagram left, else 0.
    int SendFileMsg(const cJSON* way, const std::string& path, const std::string& section);
    int SendStringMsg(const cJSON* way, const std::string& text, const std::string& section);
    int SendLongReply(const cJSON* way, const std::string& section, const std::string& body);
    // Error reply of the maintenance commands ("0x1%05d") under the
    // command's own name.
    void AckCode(int code);
    // -- end diag --

    // Configuration, network and naming (commandmap_config.cpp).
    bool SetAdvancedConfigHandler(cJSON* value);
    bool SetNetHandler(cJSON* value);
    bool SetBasicConfigHandler(cJSON* value);
    bool SetHardwareNameHandler(cJSON* value);
    // -- config: private helpers and state of commandmap_config.cpp --
    // Closes the stream of every open signal (the objects stay) before the
    // program ends for a restart.
    void CloseAllStreamsForExit();
    // Empties the stored layout and removes its file.
    void DeleteStoredLayout();
    // -- end config --

    // Encoder streams, multicast and snapshots (commandmap_venc.cpp).
    bool SetVencHandler(cJSON* value);
    bool SetVencMuticastHandler(cJSON* value);
    bool SetUvcMuticastHandler(cJSON* value);
    bool SetSnapHandler(cJSON* value);
    // -- venc: private helpers and state of commandmap_venc.cpp --
    // -- end venc --

    // Decoder, display, base map, audio settings and subtitles
    // (commandmap_display.cpp).
    bool SetVdecHandler(cJSON* value);
    bool SetVoHandler(cJSON* value);
    bool SetBaseMapHandler(cJSON* value);
    bool SetWhiteBalanceHandler(cJSON* value);
    bool SetAudioHandler(cJSON* value);
    bool SetHdmiAoTestHandler(cJSON* value);
    bool SetSubtitleOSDHandler(cJSON* value);
    bool CtrlSubtitleOSDHandler(cJSON* value);
    // -- display: private helpers and state of commandmap_display.cpp --
    // The HDMI audio test's thread (joinable), 0 while no test runs.
    pthread_t ao_test_thread_ = 0;
    void StopHdmiAoTest();
    // -- end display --

    // The four keys, the command lookup, the reply socket and eth0's
    // address; the handlers reach what it remembered under these names.
    box::JsonDispatcher core_;
    std::string& type_ = core_.type;
    std::string& function_ = core_.function;
    bool b_clear_ = false;     // Params "clear" of setWindowList
    bool b_merge_ = false;     // Params "merge" of setWindowList
    bool b_update_ = true;     // Params "update" of closeWindowList
    bool b_replaying_ = false; // the stored layout is being replayed
    std::map<int, std::unique_ptr<SignalSource>> signals_;
    std::vector<std::unique_ptr<SignalSource>> audio_signals_;
    pthread_t mix_thread_ = 0;
    bool mix_running_ = false;
    std::unique_ptr<MediaJsonSave> media_save_;

    static bool b_save_;
};

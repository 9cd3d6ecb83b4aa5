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

#include "kalve/KALVe.h"
#include "hi_comm_video.h"
#include "shell/wndinfo.h"

class SignalSource;
class UDPSocket;

// The media store of the KALVe dialect: the texts that make up
// media.kalve (slot 0 the window set, slot 1 the audio set, slot 2 the
// transmit set) and the thread that writes them a little after the last
// change of a burst.
class MediaKALVeSave {
public:
    explicit MediaKALVeSave(const std::string& path);
    ~MediaKALVeSave();
    MediaKALVeSave(const MediaKALVeSave&) = delete;
    MediaKALVeSave& operator=(const MediaKALVeSave&) = delete;

    // Starts the autosave thread; false when it cannot be made.
    bool Start();
    // Ends the autosave thread and waits for it; returns within one tick.
    void Stop();

    void SetSlot(unsigned slot, const std::string& text);
    std::string Slot(unsigned slot);
    // Writes the non-empty slots, one a line, to the media file.
    void SaveKALVe();

    std::atomic<int> cnt_{-1};
    std::atomic<uint8_t> b_run_{0};
    int start_cnt_ = -1;  // the count when the thread was started
    // How often the thread has looked at the clock (for tests that move a
    // fake clock and must know the thread saw each step).
    std::atomic<unsigned> looks_{0};

private:
    static void* timer_autosave(void* arg);
    void Run();

    pthread_t thread_ = 0;
    std::mutex mutex_;       // guards slots_
    std::mutex wake_mutex_;  // guards the sleep of the thread
    std::condition_variable wake_;
    std::vector<std::string> slots_;
    std::string path_;
};

// The KALVe dialect's dispatcher: one instance per process, taken through
// Singleton<CommandMap_KALVe>. Every header is looked up in the command map
// built from the command table; the handlers run on the command receiver's
// thread, one message at a time, and take no lock of their own.
class CommandMap_KALVe {
public:
    CommandMap_KALVe();
    ~CommandMap_KALVe();
    CommandMap_KALVe(const CommandMap_KALVe&) = delete;
    CommandMap_KALVe& operator=(const CommandMap_KALVe&) = delete;

    // items holds every item, the header included. The handler's result, or
    // 0 for an unknown header or too few items.
    int ProcessCmd(std::string header, std::vector<std::string> items);

    // Replays a file of KALVe commands, one a line; a missing file replays
    // nothing. Always 1.
    int LoadConfig(const char* path);
    // Replays the stored media layout, the scene polling and the mix
    // weights, in that order. Always 1.
    int LoadInitialMediaKALVe();

    // Sends a query's reply: to the sender when the query has n items, to
    // the ip,port of its last item when it has n + 1.
    void ACK(const char* reply, const std::vector<std::string>& items, unsigned n);
    // One datagram to ip:port; 1 when sent or when there is nowhere to send.
    int LetMeTellYou(const char* msg, const char* ip, int port);
    void DebugPrint(const char* where, int line);

    // Writes the one-command file of SetVideoWall, SetScenesPolling and
    // PauseScenesPolling.
    void SaveCommand(std::string header, std::vector<std::string> items);
    void AutoSaveCommandCnt();
    static bool isAutoSave() { return b_save_; }
    static void setAutoSave(bool on) { b_save_ = on; }

    // Raised by every handler that changes wndinfomap_; cleared by the
    // display loop when it takes the layout.
    std::atomic<bool> b_wndchanged_{true};
    WndInfoMap wndinfomap_;

    // Box paths of the stored files.
    const std::string& MediaPath() const { return media_path_; }
    const std::string& ServerDataPath() const { return server_data_path_; }
    const std::string& StoragePath() const { return storage_path_; }
    unsigned AutosaveLooks() const { return save_ ? save_->looks_.load() : 0; }

    // Wall identity (SetVideoWall).
    const std::string& WallId() const { return videowall_id_; }
    RECT_S OwnRect() const { return own_rect_; }
    int WallLength() const { return wall_length_; }
    int WallSecondValue() const { return wall_second_; }

    // The last accepted Set texts of the own wall.
    const std::string& WindowsText() const { return windows_cmd_; }
    const std::string& AudiosText() const { return audios_cmd_; }

    struct VDCHN_STATUS_S {
        uint8_t free;
        unsigned channel;
        std::string url;
    };
    const std::vector<VDCHN_STATUS_S>& ChannelStates() const { return vdchn_status_; }
    const std::map<unsigned, SignalSource*>& Signals() const { return signals_; }
    const std::vector<SignalSource*>& AudioSources() const { return audio_sources_; }

    // The most windows one box shows.
    static constexpr unsigned kMaxWindows = 33;

private:
    typedef int (CommandMap_KALVe::*HandlerFn)(std::vector<std::string>);
    struct KalveHandler {
        int min_items;
        HandlerFn handler;
    };
    struct KalveCommand {
        const char* header;
        int min_items;
        HandlerFn handler;
    };
    static const std::vector<KalveCommand>& CommandTable();

    struct LAYER_INFO_S {
        std::string ip;
        std::string url;
        RECT_S rect;
        int crop[4];  // cx, cy, cw, ch; all -1 without a crop
    };

    bool isItemNumLegal(const KalveHandler& entry, size_t count) const;
    bool IsOwnWall(const std::vector<std::string>& items) const {
        return items.size() > 1 && items[1] == videowall_id_;
    }
    std::string BuildCommand(const std::vector<std::string>& items);
    // Runs {SetAudios;<own wall id>;<entries>} through the dispatcher.
    void ReplayAudio(const std::string& entries);
    // Tells the local seat about a command for another wall.
    void TellSeat(const char* what, const std::string& wall);
    // One notice text to this box's own seat receiver.
    void NotifySeat(const std::string& msg);
    std::string AudioEntry(const SignalSource* s) const;
    int EditWindows(const std::vector<std::string>& items, int kind);

    // ---- handlers of the KALVe commands ----
    int GetNodesHandler(std::vector<std::string> items);
    int GetNodes2Handler(std::vector<std::string> items);
    int SetLockFrameHandler(std::vector<std::string> items);
    int GetTransmitHandler(std::vector<std::string> items);
    int SetTransmitHandler(std::vector<std::string> items);
    int GetWindowsHandler(std::vector<std::string> items);
    int SetWindowsHandler(std::vector<std::string> items);
    int ReurlWindowsHandler(std::vector<std::string> items);
    int ResizeWindowsHandler(std::vector<std::string> items);
    int RecropWindowsHandler(std::vector<std::string> items);
    int GetAudiosHandler(std::vector<std::string> items);
    int SetAudiosHandler(std::vector<std::string> items);
    int GetAoDataHandler(std::vector<std::string> items);
    int GetAoMixWeightHandler(std::vector<std::string> items);
    int SetAoMixWeightHandler(std::vector<std::string> items);
    int SaveAoMixWeightHandler(std::vector<std::string> items);
    int GetSceneStateHandler(std::vector<std::string> items);
    int SetSceneStateHandler(std::vector<std::string> items);
    int GetScenesHandler(std::vector<std::string> items);
    int GetSceneHandler(std::vector<std::string> items);
    int GetSceneNamesHandler(std::vector<std::string> items);
    int SaveSceneHandler(std::vector<std::string> items);
    int DeleteSceneHandler(std::vector<std::string> items);
    int ClearScenesHandler(std::vector<std::string> items);
    int CallSceneHandler(std::vector<std::string> items);
    int SetScenesPollingHandler(std::vector<std::string> items);
    int PauseScenesPollingHandler(std::vector<std::string> items);
    int SetVideoWallHandler(std::vector<std::string> items);
    int UploadFileHandler(std::vector<std::string> items);
    int DownloadFileHandler(std::vector<std::string> items);
    int DeleteFilesHandler(std::vector<std::string> items);
    int SaveClientInfoHandler(std::vector<std::string> items);
    int GetClientInfoHandler(std::vector<std::string> items);
    int SaveMediaHandler(std::vector<std::string> items);
    int ConnectHandler(std::vector<std::string> items);
    int ConnectRtspHandler(std::vector<std::string> items);
    int GetSignalsState(std::vector<std::string> items);
    int SubtitleOsdHandler(std::vector<std::string> items);
    // Commands whose handlers this build does not carry yet.
    int NotBuilt(const char* header);

    // -- scene: private helpers and state of commandmap_kalve_scene.cpp --
public:
    // One stored scene: the layout of the own wall when it was saved.
    struct SCENE_INFO_S {
        std::string name;
        std::string windows;  // a whole {SetWindows;...} command
        std::string audios;   // a whole {SetAudios;...} command
    };
    // A copy of the scene table, in key order.
    std::map<std::string, SCENE_INFO_S> Scenes() const;
    // Replaces the table with scenes.map (only the own wall's scenes) and
    // rewrites the file.
    void LoadSceneMap();
    // Writes the whole table to scenes.map.
    void SaveSceneMap();
    // Stops the polling thread, if any, and waits for it.
    void StopScenesPolling();
    // Takes the own wall id for the polling thread (called whenever it
    // changes).
    void NoteSceneWallId();
    bool ScenesPollingPaused() const { return polling_pause_ != 0; }
    // True while the polling thread runs (test seam).
    bool ScenesPollingAlive() const { return polling_alive_ != 0; }
    // Vertical-sync records the polling thread has read (test seam).
    unsigned ScenesPollingReads() const { return polling_reads_; }

private:
    bool isSceneEditable();
    // False (with a message) when the text cannot be a key or name field of
    // scenes.map, or a whole command field when `command` is set.
    bool SceneFieldFits(const std::string& text, size_t max, bool command, const char* what) const;
    // Writes a one-command file of the scene polling.
    void SaveScenesCommand(const std::string& path, const std::vector<std::string>& items);
    // Answers GetScenes (withLayout) and GetSceneNames.
    int ReplySceneList(const std::vector<std::string>& items, bool withLayout);
    static void* AutoPollingScenes(void* arg);
    void RunScenesPolling();

    mutable std::mutex scenes_mutex_;  // guards scenes_ and scene_wall_id_
    std::map<std::string, SCENE_INFO_S> scenes_;
    std::string scene_wall_id_ = "-1";
    int32_t scene_state_ = -1;
    int64_t scene_stamp_ms_ = 0;
    std::atomic<int> polling_pause_{0};
    std::atomic<uint8_t> polling_run_{0};
    std::atomic<uint8_t> polling_alive_{0};
    std::atomic<unsigned> polling_reads_{0};
    pthread_t polling_thread_ = 0;
    // -- end scene --
    // -- connect: private helpers and state of commandmap_kalve_connect.cpp --
public:
    // The last accepted SetTransmit text of the own wall; empty when none.
    const std::string& TransmitText() const { return transmit_cmd_; }
    // The relays, in creation order.
    const std::vector<std::unique_ptr<SignalSource>>& TransmitSources() const { return transmit_sources_; }
    // Label of the first stored window when the last Connect came in.
    const std::string& ConnectedEncoder() const { return connected_encoder_; }

private:
    // Tells every encoder to stop sending to this box (own: its address).
    void SendEncoderStop(const std::string& own);
    // The port of the stored layout's first window when that window shows
    // the stream packets an encoder sends to this box; 0 otherwise.
    int ConnectionPortOfLayout() const;
    // {SetWindows;<own wall id>[;<window>]} through the dispatcher.
    void ReplaceWall(const std::string& window);
    // One "ts(src -> dst)" line per relay, for DebugPrint.
    void DebugPrintTransmit();
    std::vector<std::unique_ptr<SignalSource>> transmit_sources_;
    std::string connected_encoder_;
    // -- end connect --
    // -- files: private helpers and state of commandmap_kalve_files.cpp --
public:
    // Replaces the client-information table with client.info.
    void LoadClientInfoMap();
    // Output volume of the mix in dB, as last set through SetAoMixWeight.
    int AoVolume() const { return ao_volume_; }
    // A copy of the client-information table, in id order.
    std::map<std::string, std::string> ClientInfo() const { return client_info_; }
    // Vertical-sync records the level-report thread has read, and whether it
    // has its sync device open (test seams).
    unsigned AoReportReads() const { return ao_report_reads_; }
    bool AoReportListening() const { return ao_report_listening_ != 0; }

private:
    // Length of one display frame in ms (60 Hz unless the output runs at 30).
    static double AoFrameMs();
    static void* AutoReplyAoData(void* arg);
    void RunAoReport();
    // Ends the level-report thread, if any, and waits for it.
    void StopAoReport();
    // The {SetAoMixWeight;...} text of the current volume and weights.
    std::string MixWeightText() const;
    // The box path of a plain file name in the storage folder; false (with a
    // message) for a name that would leave it.
    bool StorageFile(const std::string& name, std::string* path) const;
    // Receives one upload; 0 when the whole file arrived and was stored.
    int ReceiveUpload(const std::string& group, int port, int size, const std::string& path);
    bool WriteClientInfo();

    std::atomic<int> ao_volume_{0};  // also read by the report thread
    char ao_report_ip_[24] = {};
    int ao_report_port_ = 0;
    int ao_report_interval_ = 0;
    std::atomic<uint8_t> b_ao_report_{0};
    std::atomic<uint8_t> ao_report_listening_{0};
    std::atomic<unsigned> ao_report_reads_{0};
    pthread_t ao_report_thread_ = 0;
    std::map<std::string, std::string> client_info_;
    // Declared last of this group so that it goes first: the report thread
    // reads the fields above until it is joined.
    struct AoReportJoin {
        CommandMap_KALVe* owner;
        ~AoReportJoin() { owner->StopAoReport(); }
    } ao_report_join_{this};
    // -- end files --

    static bool b_save_;

    std::map<unsigned, SignalSource*> signals_;
    std::vector<SignalSource*> audio_sources_;
    std::vector<VDCHN_STATUS_S> vdchn_status_;
    std::string windows_cmd_;
    std::string audios_cmd_;
    std::string transmit_cmd_;

    std::string videowall_id_ = "-1";
    int wall_length_ = 0;
    int wall_second_ = 0;
    RECT_S own_rect_{0, 0, 1920, 1080};

    std::unique_ptr<UDPSocket> reply_socket_;
    std::unique_ptr<KALVe> kalve_;
    std::unique_ptr<MediaKALVeSave> save_;
    std::map<std::string, KalveHandler> cmdmap_;
    std::string media_path_;
    std::string server_data_path_;
    std::string storage_path_;
    std::string videowall_path_;
    std::string host_config_path_;
    std::string picture_path_;
    std::string client_info_path_;
    std::string scenes_map_path_;
    std::string polling_pause_path_;
    std::string scenes_polling_path_;
    std::string mix_weight_path_;
};

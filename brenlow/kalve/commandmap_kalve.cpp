#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <cerrno>
#include <cstring>
#include <utility>

#include "box_files.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "log_mask.h"
#include "players/signalsource.h"
#include "udp_socket.h"

bool CommandMap_KALVe::b_save_ = true;

const std::vector<CommandMap_KALVe::KalveCommand>& CommandMap_KALVe::CommandTable() {
    static const std::vector<KalveCommand> table = {
        {"GetNodes", 1, &CommandMap_KALVe::GetNodesHandler},
        {"GetNodes2", 1, &CommandMap_KALVe::GetNodes2Handler},
        {"SetLockFrame", 2, &CommandMap_KALVe::SetLockFrameHandler},
        {"GetTransmit", 2, &CommandMap_KALVe::GetTransmitHandler},
        {"SetTransmit", 2, &CommandMap_KALVe::SetTransmitHandler},
        {"GetWindows", 2, &CommandMap_KALVe::GetWindowsHandler},
        {"SetWindows", 2, &CommandMap_KALVe::SetWindowsHandler},
        {"ReurlWindows", 3, &CommandMap_KALVe::ReurlWindowsHandler},
        {"ResizeWindows", 3, &CommandMap_KALVe::ResizeWindowsHandler},
        {"RecropWindows", 3, &CommandMap_KALVe::RecropWindowsHandler},
        {"GetAudios", 2, &CommandMap_KALVe::GetAudiosHandler},
        {"SetAudios", 2, &CommandMap_KALVe::SetAudiosHandler},
        {"GetAoData", 2, &CommandMap_KALVe::GetAoDataHandler},
        {"GetAoMixWeight", 1, &CommandMap_KALVe::GetAoMixWeightHandler},
        {"SetAoMixWeight", 2, &CommandMap_KALVe::SetAoMixWeightHandler},
        {"SaveAoMixWeight", 1, &CommandMap_KALVe::SaveAoMixWeightHandler},
        {"GetSceneState", 2, &CommandMap_KALVe::GetSceneStateHandler},
        {"SetSceneState", 3, &CommandMap_KALVe::SetSceneStateHandler},
        {"GetScenes", 2, &CommandMap_KALVe::GetScenesHandler},
        {"GetScene", 3, &CommandMap_KALVe::GetSceneHandler},
        {"GetSceneNames", 2, &CommandMap_KALVe::GetSceneNamesHandler},
        {"SaveScene", 3, &CommandMap_KALVe::SaveSceneHandler},
        {"DeleteScene", 3, &CommandMap_KALVe::DeleteSceneHandler},
        {"ClearScenes", 2, &CommandMap_KALVe::ClearScenesHandler},
        {"CallScene", 3, &CommandMap_KALVe::CallSceneHandler},
        {"SetScenesPolling", 3, &CommandMap_KALVe::SetScenesPollingHandler},
        {"PauseScenesPolling", 3, &CommandMap_KALVe::PauseScenesPollingHandler},
        {"SetVideoWall", 4, &CommandMap_KALVe::SetVideoWallHandler},
        {"UploadFile", 4, &CommandMap_KALVe::UploadFileHandler},
        {"DownloadFile", 4, &CommandMap_KALVe::DownloadFileHandler},
        {"DeleteFiles", 1, &CommandMap_KALVe::DeleteFilesHandler},
        {"SaveClientInfo", 1, &CommandMap_KALVe::SaveClientInfoHandler},
        {"GetClientInfo", 2, &CommandMap_KALVe::GetClientInfoHandler},
        {"SaveMedia", 2, &CommandMap_KALVe::SaveMediaHandler},
        {"Connect", 1, &CommandMap_KALVe::ConnectHandler},
        {"ConnectRtsp", 1, &CommandMap_KALVe::ConnectRtspHandler},
        {"GetSignalsState", 3, &CommandMap_KALVe::GetSignalsState},
        {"SubtitleOsd", 2, &CommandMap_KALVe::SubtitleOsdHandler},
    };
    return table;
}

CommandMap_KALVe::CommandMap_KALVe() {
    // Replies only: the socket never receives, so its buffer stays tiny.
    reply_socket_.reset(new UDPSocket());
    reply_socket_->CreateUDPClient(nullptr, 0, true, false);
    reply_socket_->SetRevBuf(32);

    kalve_.reset(new KALVe());
    log_i("KALVe Version: %s", kalve_->GetVersion());

    for (int ch = 0; ch < g_shell.gVdecChnMax; ++ch)
        vdchn_status_.push_back(VDCHN_STATUS_S{1, static_cast<unsigned>(ch), std::string()});

    media_path_ = MakeDir("/data") ? "/data/media.kalve" : "./media.kalve";
    server_data_path_ = MakeDir("/data/server_data") ? "/data/server_data" : "./server_data";
    if (server_data_path_[0] == '.') MakeDir(server_data_path_.c_str());
    videowall_path_ = server_data_path_ + "/config_videowall.kalve";
    client_info_path_ = server_data_path_ + "/client.info";
    scenes_map_path_ = server_data_path_ + "/scenes.map";
    scenes_polling_path_ = server_data_path_ + "/scenes.polling";
    polling_pause_path_ = server_data_path_ + "/spol.pause";
    mix_weight_path_ = server_data_path_ + "/audiomix.weight";
    std::string storage = server_data_path_ + "/storage";
    storage_path_ = MakeDir(storage.c_str()) ? storage : "./storage";
    if (storage_path_[0] == '.') MakeDir(storage_path_.c_str());
    host_config_path_ = storage_path_ + "/config_host.cfg";
    picture_path_ = storage_path_ + "/pic.dat";

    save_.reset(new MediaKALVeSave(media_path_));
    if (!save_->Start()) log_e("the media autosave thread cannot be started");

    for (const KalveCommand& row : CommandTable()) cmdmap_[row.header] = KalveHandler{row.min_items, row.handler};

    // The wall identity and the polling pause come back before any other
    // command, since the window and scene commands depend on them.
    LoadConfig(videowall_path_.c_str());
    LoadConfig(polling_pause_path_.c_str());
    // The scene map keeps only the own wall's scenes, so it follows them.
    LoadSceneMap();
    LoadClientInfoMap();
}

CommandMap_KALVe::~CommandMap_KALVe() {
    // The polling thread reads the scene table and the codec.
    StopScenesPolling();
    reply_socket_.reset();
    g_shell.gbAudioMixRun = 0;
    if (save_) save_->Stop();
    save_.reset();
    // The streams are closed here too: a source left running would go on
    // feeding a decoder and the mixer of a dispatcher that is gone.
    for (auto& entry : signals_) delete entry.second;
    signals_.clear();
    for (SignalSource* s : audio_sources_) delete s;
    audio_sources_.clear();
    kalve_.reset();
}

bool CommandMap_KALVe::isItemNumLegal(const KalveHandler& entry, size_t count) const {
    if (count < static_cast<size_t>(entry.min_items)) {
        log_e("KALVe CMD Format Error!");
        return false;
    }
    return true;
}

int CommandMap_KALVe::ProcessCmd(std::string header, std::vector<std::string> items) {
    auto it = cmdmap_.find(header);
    if (it == cmdmap_.end()) {
        log_e("(%s)Invalid KALVe CMD Header!", header.c_str());
        elog_raw("The CMD Header supported by the KALVe protocol: \n");
        for (const auto& entry : cmdmap_) elog_raw("%s ", entry.first.c_str());
        elog_raw("\n");
        return 0;
    }
    if (!isItemNumLegal(it->second, items.size())) {
        log_e("KALVe CMD Format Error!");
        return 0;
    }
    return (this->*(it->second.handler))(std::move(items));
}

void CommandMap_KALVe::ACK(const char* reply, const std::vector<std::string>& items, unsigned n) {
    if (items.size() == n) {
        LetMeTellYou(reply, g_shell.gClientIP, g_shell.gClientPort);
        return;
    }
    if (items.size() == static_cast<size_t>(n) + 1 && kalve_->isArray(items.back())) {
        std::vector<std::string> address = kalve_->GetKALVeValues(items.back());
        if (address.size() == 2) {
            LetMeTellYou(reply, address[0].c_str(), str2int(address[1]));
            return;
        }
    }
    log_e("KALVe CMD Format Error!");
}

int CommandMap_KALVe::LetMeTellYou(const char* msg, const char* ip, int port) {
    if (port == 0 || ip == nullptr || ip[0] == '\0') return 1;
    if (port < 0 || port > 65535) {
        log_e("echoudp sendto error: %s", "port out of range");
        return 0;
    }
    long sent = reply_socket_->SendTo(ip, static_cast<unsigned>(port), msg, static_cast<long>(strlen(msg)));
    if (sent < 0) {
        log_e("echoudp sendto error: %s", strerror(errno));
        return 0;
    }
    // A layout's reply is long: masked only when the line is written.
    if (elog_get_filter_lvl() >= ELOG_LVL_DEBUG)
        log_d("\"msg:%s\" Sendto (%s:%d)", MaskUrlCredentials(msg).c_str(), ip, port);
    return 1;
}

void CommandMap_KALVe::DebugPrint(const char* where, int line) {
    // Every URL would be masked for lines nobody writes.
    if (elog_get_filter_lvl() < ELOG_LVL_DEBUG) return;
    log_d("__DEBUG__BEGIN__[%s:%d]-------------------", where, line);
    for (const auto& entry : signals_) {
        const SignalSource* s = entry.second;
        std::string url = MaskUrlCredentials(s->url_);
        if (s->b_audio_)
            log_d("vs[%d] url: %s (with audio[%d])", static_cast<int>(s->GetVdChn()), url.c_str(), s->mix_chn_.load());
        else
            log_d("vs[%d] url: %s", static_cast<int>(s->GetVdChn()), url.c_str());
    }
    for (const SignalSource* s : audio_sources_)
        log_d("as[%d] url: %s", s->mix_chn_.load(), MaskUrlCredentials(s->url_).c_str());
    DebugPrintTransmit();
    log_d("__DEBUG__END__[%s:%d]-------------------", where, line);
}

std::string CommandMap_KALVe::BuildCommand(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) kalve_->AddItem(text, item.c_str());
    kalve_->CreateKALVeStr(text);
    return text;
}

std::string CommandMap_KALVe::AudioEntry(const SignalSource* s) const {
    return std::to_string(s->mix_chn_) + "|" + s->url_;
}

void CommandMap_KALVe::ReplayAudio(const std::string& entries) {
    std::vector<std::string> items = {"SetAudios", videowall_id_, entries};
    std::string text = BuildCommand(items);
    std::vector<std::string> split = kalve_->GetKALVeItems(text);
    if (!split.empty()) ProcessCmd(split[0], split);
}

int CommandMap_KALVe::NotBuilt(const char* header) {
    log_w("%s is not supported by this build", header);
    return 1;
}

#include "commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include "common_fun.h"
#include "elog.h"
#include "log_mask.h"
#include "process_shell.h"

// The dialect's commands join this table as their handlers are built; until
// then every header takes the unknown-header path.
const std::vector<CommandMap_KALVe::KalveCommand>& CommandMap_KALVe::CommandTable() {
    static const std::vector<KalveCommand> table = {};
    return table;
}

CommandMap_KALVe::CommandMap_KALVe() : kalve_(new KALVe()) {
    log_i("KALVe Version: %s", kalve_->GetVersion());

    media_path_ = MakeDir("/data") ? "/data/media.kalve" : "./media.kalve";
    server_data_path_ = MakeDir("/data/server_data") ? "/data/server_data" : "./server_data";
    if (server_data_path_[0] == '.') MakeDir(server_data_path_.c_str());
    videowall_path_ = server_data_path_ + "/config_videowall.kalve";
    polling_pause_path_ = server_data_path_ + "/spol.pause";
    scenes_polling_path_ = server_data_path_ + "/scenes.polling";
    mix_weight_path_ = server_data_path_ + "/audiomix.weight";
    std::string storage = server_data_path_ + "/storage";
    storage_path_ = MakeDir(storage.c_str()) ? storage : "./storage";

    for (const KalveCommand& row : CommandTable()) cmdmap_[row.header] = KalveHandler{row.min_items, row.handler};

    // The wall identity and the polling pause come back before any other
    // command, since the window and scene commands depend on them.
    LoadConfig(videowall_path_.c_str());
    LoadConfig(polling_pause_path_.c_str());
}

CommandMap_KALVe::~CommandMap_KALVe() = default;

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
    return (this->*(it->second.handler))(items);
}

int CommandMap_KALVe::LoadConfig(const char* path) {
    std::string text = ReadSthFile(path, false);
    if (text == "null") return 1;
    std::vector<std::string> lines;
    SplitString(text, lines, "\n");
    for (const std::string& line : lines) {
        if (kalve_->CheckKALVeFormat(line, true)) {
            std::vector<std::string> items = kalve_->GetKALVeItems(line);
            if (!items.empty()) ProcessCmd(items[0], items);
        }
        log_d("%s", MaskUrlCredentials(line).c_str());
    }
    return 1;
}

int CommandMap_KALVe::LoadInitialMediaKALVe() {
    LoadConfig(media_path_.c_str());
    LoadConfig(scenes_polling_path_.c_str());
    LoadConfig(mix_weight_path_.c_str());
    return 1;
}

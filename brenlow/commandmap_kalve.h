#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "KALVe.h"
#include "wndinfo.h"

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

    // Raised by every handler that changes wndinfomap_; cleared by the
    // display loop when it takes the layout.
    std::atomic<bool> b_wndchanged_{true};
    WndInfoMap wndinfomap_;

    // Box paths of the stored files.
    const std::string& MediaPath() const { return media_path_; }
    const std::string& ServerDataPath() const { return server_data_path_; }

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

    bool isItemNumLegal(const KalveHandler& entry, size_t count) const;

    std::unique_ptr<KALVe> kalve_;
    std::map<std::string, KalveHandler> cmdmap_;
    std::string media_path_;
    std::string server_data_path_;
    std::string storage_path_;
    std::string videowall_path_;
    std::string polling_pause_path_;
    std::string scenes_polling_path_;
    std::string mix_weight_path_;
};

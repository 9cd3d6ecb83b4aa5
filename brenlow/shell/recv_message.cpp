#include "shell/recv_message.h"

#define LOG_TAG "MAIN"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <cjson/cJSON.h>

#include "box_clock.h"
#include "command_receiver.h"
#include "json/commandmap.h"
#include "kalve/commandmap_kalve.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "json/json_parse.h"
#include "log_mask.h"
#include "kalve/KALVe.h"
#include "singleton.h"
#include "shell/wndinfo.h"

namespace {

// The command queue of the working directory (ftok(c_mainmsgpath, 'a')).
constexpr const char* c_mainmsgpath = ".";

}  // namespace

void* recvMessageProc(void* /*arg*/) {
    const int c_mainmsgid = CreateMessageQueue(c_mainmsgpath);
    SetMessageQueue(c_mainmsgid);

    std::shared_ptr<CommandMap> cmdmap = Singleton<CommandMap>::instance();
    std::shared_ptr<CommandMap_KALVe> cmdmapKalve = Singleton<CommandMap_KALVe>::instance();
    std::unique_ptr<JsonParse> jsonParse(new JsonParse());
    std::unique_ptr<KALVe> kalve(new KALVe());

    CommandQueueReader reader;

    while (g_shell.l_recvrunning) {
        const CommandQueueReader::Result got = reader.Next(c_mainmsgid);
        if (got == CommandQueueReader::kInterrupted || got == CommandQueueReader::kDropped) continue;
        if (got == CommandQueueReader::kFailed) {
            if (!g_shell.l_recvrunning) break;
            log_e("msgrcv failed with errno: %s", strerror(errno));
            box::SleepMs(1000);
            continue;
        }

        memset(g_shell.gClientIP, 0, sizeof(g_shell.gClientIP));
        reader.CopySender(g_shell.gClientIP, sizeof(g_shell.gClientIP));
        g_shell.gClientPort = reader.port();

        const char* text = reader.text();
        // The whole message is masked only when its lines are written.
        if (elog_get_filter_lvl() >= ELOG_LVL_INFO) {
            log_i("client ip: %s, port: %d. You recv message:", g_shell.gClientIP, g_shell.gClientPort);
            log_i("%s", MaskUrlCredentials(text).c_str());
        }

        cJSON* root = cJSON_Parse(text);
        // The walker owns the tree of the message in hand until the next one.
        jsonParse->Reset(root);
        if (root != nullptr) {
            jsonParse->ParsingJson(root);
            cmdmap->AutoSaveCommandCnt();
            HandOverWndInfoMap(cmdmap->b_wndchanged_, cmdmap->wndinfomap_, g_shell.gMCtrllProtocol == 0);
        } else if (g_shell.gMCtrllProtocol == 1) {
            if (!kalve->CheckKALVeFormat(text, true)) continue;
            std::vector<std::string> items = kalve->GetKALVeItems(text);
            if (!items.empty()) {
                // The header is copied first: the items are handed over whole.
                std::string header = items[0];
                cmdmapKalve->ProcessCmd(std::move(header), std::move(items));
            }
            HandOverWndInfoMap(cmdmapKalve->b_wndchanged_, cmdmapKalve->wndinfomap_, true);
        } else {
            log_e("Currently Unsupported Protocols");
        }
        jsonParse->Reset();
    }

    kalve.reset();
    jsonParse.reset();
    DeleteMessageQueue(c_mainmsgid);
    return reinterpret_cast<void*>(1);
}

#include "shell/recv_message.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <cjson/cJSON.h>

#include "box_clock.h"
#include "command_receiver.h"
#include "commands/commandmap.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"
#include "commands/json_parse.h"
#include "settings/prt.h"
#include "singleton.h"
#include "commands/commands_state.h"
#include "shell/shell_state.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"


namespace {

std::atomic<int> g_queue{-1};

// The queue is removed once, by whoever comes first: the receiver on its
// way out or the stop.
void RemoveQueue() {
    const int id = g_queue.exchange(-1);
    if (id >= 0) DeleteMessageQueue(id);
}

}  // namespace

void StopCommandReceiver() {
    g_shell.l_recvrunning = false;
    RemoveQueue();
}

void* recvMessageProc(void* /*arg*/) {
    const int msgid = CreateMessageQueue(".");
    SetMessageQueue(msgid);
    g_queue = msgid;

    std::unique_ptr<JsonParse> jsonParse(new JsonParse());
    CommandQueueReader reader;

    while (g_shell.l_recvrunning) {
        const CommandQueueReader::Result got = reader.Next(msgid);
        if (got == CommandQueueReader::kInterrupted || got == CommandQueueReader::kDropped) continue;
        if (got == CommandQueueReader::kFailed) {
            if (!g_shell.l_recvrunning) break;
            PRT("msgrcv failed with errno: %s", strerror(errno));
            box::SleepMs(1000);
            continue;
        }

        reader.CopySender(g_commands.gClientIP, sizeof(g_commands.gClientIP));
        g_commands.gClientPort = reader.port();
        log_d("client ip: %s, port: %d. You recv message:\n", g_commands.gClientIP, g_commands.gClientPort);
        log_d("%s\n", reader.text());

        cJSON* root = cJSON_Parse(reader.text());
        if (root == nullptr) {
            const char* at = cJSON_GetErrorPtr();
            if (at != nullptr) PRT("Error before: %s", at);
            PRT("Illegal format of JSON");
            continue;
        }
        // Each message names its own command and its own targets.
        Singleton<CommandMap>::instance()->ClearCmdTypeAndFunc();
        jsonParse->ParsingJson(root);
        cJSON_Delete(root);
    }

    jsonParse.reset();
    RemoveQueue();
    return reinterpret_cast<void*>(1);
}

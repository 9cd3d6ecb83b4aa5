#include "recv_message.h"

#define LOG_TAG "MAIN"

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <cjson/cJSON.h>

#include "box_clock.h"
#include "commandmap.h"
#include "commandmap_kalve.h"
#include "common_fun.h"
#include "elog.h"
#include "global.h"
#include "json_parse.h"
#include "log_mask.h"
#include "KALVe.h"
#include "singleton.h"
#include "wndinfo.h"

const char* c_mainmsgpath = ".";
const long c_mainmsgtype = kMainMsgType;
int c_mainmsgid = -1;

std::atomic<bool> l_recvrunning{true};

namespace {

// The record plus spare room, so that a text filling its whole area is still
// followed by a zero byte.
const size_t kRecvBufferSize = sizeof(long) + kMainMsgSize + 32;
static_assert(sizeof(mainmsg_st) <= kRecvBufferSize, "receive buffer smaller than the record");

// Takes one message off the queue into `buffer`. A message larger than the
// record is taken off truncated (and reported), so it cannot stay at the
// head of the queue and block every later one. Returns the byte count after
// the type, or -1 with errno set.
ssize_t ReceiveOne(int msgid, char* buffer, bool* truncated) {
    *truncated = false;
    ssize_t n = msgrcv(msgid, buffer, kMainMsgSize, c_mainmsgtype, 0);
    if (n < 0 && errno == E2BIG) {
        n = msgrcv(msgid, buffer, kMainMsgSize, c_mainmsgtype, MSG_NOERROR);
        if (n >= 0) *truncated = true;
    }
    return n;
}

}  // namespace

void* recvMessageProc(void* /*arg*/) {
    c_mainmsgid = CreateMessageQueue(c_mainmsgpath);
    SetMessageQueue(c_mainmsgid);

    std::shared_ptr<CommandMap> cmdmap = Singleton<CommandMap>::instance();
    std::shared_ptr<CommandMap_KALVe> cmdmapKalve = Singleton<CommandMap_KALVe>::instance();
    std::unique_ptr<JsonParse> jsonParse(new JsonParse());
    std::unique_ptr<KALVe> kalve(new KALVe());

    std::vector<char> buffer(kRecvBufferSize);
    mainmsg_st* msg = reinterpret_cast<mainmsg_st*>(buffer.data());

    while (l_recvrunning) {
        memset(buffer.data(), 0, buffer.size());
        bool truncated = false;
        ssize_t n = ReceiveOne(c_mainmsgid, buffer.data(), &truncated);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!l_recvrunning) break;
            log_e("msgrcv failed with errno: %s", strerror(errno));
            box::SleepMs(1000);
            continue;
        }
        if (truncated) {
            log_e("queue message longer than %zu bytes dropped", kMainMsgSize);
            continue;
        }
        if (static_cast<size_t>(n) < sizeof(int32_t) + kMainMsgIpSize) {
            log_e("queue message of %zd bytes too short for its header, dropped", n);
            continue;
        }

        memset(gClientIP, 0, sizeof(gClientIP));
        size_t ipLen = strnlen(msg->ip, kMainMsgIpSize);
        if (ipLen > sizeof(gClientIP) - 1) ipLen = sizeof(gClientIP) - 1;
        memcpy(gClientIP, msg->ip, ipLen);
        gClientPort = msg->port;

        const char* text = msg->text;
        log_i("client ip: %s, port: %d. You recv message:", gClientIP, gClientPort);
        log_i("%s", MaskUrlCredentials(text).c_str());

        cJSON* root = cJSON_Parse(text);
        // The walker owns the tree of the message in hand until the next one.
        jsonParse->Reset(root);
        if (root != nullptr) {
            for (cJSON* item = root->child; item != nullptr; item = item->next) {
                if (item->string != nullptr) {
                    if (!cmdmap->ProcessCmd(item->string, item))
                        log_w("First-level keyword - \"%s\" not found", item->string);
                } else {
                    jsonParse->ParsingJson(item);
                }
            }
            cmdmap->AutoSaveCommandCnt();
            HandOverWndInfoMap(cmdmap->b_wndchanged_, cmdmap->wndinfomap_, gMCtrllProtocol == 0);
        } else if (gMCtrllProtocol == 1) {
            if (!kalve->CheckKALVeFormat(text, true)) continue;
            std::vector<std::string> items = kalve->GetKALVeItems(text);
            if (!items.empty()) cmdmapKalve->ProcessCmd(items[0], items);
            HandOverWndInfoMap(cmdmapKalve->b_wndchanged_, cmdmapKalve->wndinfomap_, true);
        } else {
            log_e("Currently Unsupported Protocols");
        }
        jsonParse->Reset();
    }

    kalve.reset();
    jsonParse.reset();
    DeleteMessageQueue(c_mainmsgid);
    c_mainmsgid = -1;
    return reinterpret_cast<void*>(1);
}

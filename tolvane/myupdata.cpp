// Firmware upload over the serial line.

#include "myupdata.h"

#include <sys/msg.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "box_clock.h"
#include "box_root.h"
#include "myserial.h"
#include "readini.h"

namespace tolvane {

UploadState g_upload;

namespace {

bool Contains(const char* text, const char* part) { return strstr(text, part) != nullptr; }

bool SingleCommand(char type) { return type == 'B' || type == 'L'; }

const char* ListRequest(char type) {
    if (type == 'I') return "(GETIA)";
    if (type == 'O') return "(GETOA)";
    return "(GETM)";
}

int Write(const char* text) { return MySerial::nwrite(text, static_cast<int>(strlen(text))); }

void Reply(const char* text) {
    if (!sendMessage(text, g_upload.c_netmsgid, 2 * g_upload.c_netmsgtype + 1)) printf("send net msg failed!\n");
}

}  // namespace

bool MyUpdata::FileCheckOut() {
    if (!Contains(filename_, ".mot") && !Contains(filename_, ".Mot")) {
        if (Contains(filename_, ".bin")) {
            printf("The .bin file is not supported for the time being. For this system, the .bin file is EDID "
                   "file.\n");
        } else if (Contains(filename_, ".rar")) {
            // A file name is no reason to restart the box.
            printf("The .rar file is not supported\n");
        } else {
            printf("The input file is not in the .mot or .bin or .rar format\n");
        }
        return false;
    }
    if (!line_read(filename_).read_all(vlines_) || vlines_.empty()) {
        printf("The input file is empty or non-existent\n");
        return false;
    }
    size_t last = 0;
    for (size_t i = vlines_.size() - 1; i >= 1; --i) {
        if (vlines_[i].size() > 1 && vlines_[i][1] == '2') {
            last = i;
            break;
        }
    }
    if (last == 0) return false;
    const std::string& line = vlines_[last - 1];
    if (line.size() < 4 || line[line.size() - 4] != '0') return false;
    switch (line[line.size() - 3]) {
        case '0': type_ = 'I'; break;
        case '1': type_ = 'O'; break;
        case '2': type_ = 'L'; break;
        case '3': type_ = '2'; break;
        case '4': type_ = '4'; break;
        default: return false;
    }
    return true;
}

bool MyUpdata::UploadMotFile(unsigned num) {
    char command[128];
    if (SingleCommand(type_)) snprintf(command, sizeof command, "(ER%c)", type_);
    else snprintf(command, sizeof command, "(ER%c%u)", type_, num);
    printf("earse: %s\n", command);
    Write(command);
    char answer[65] = {0};
    int n = MySerial::nread(answer, 64, 0);
    if (n != 4 || memcmp(answer, "(OK)", 4) != 0) {
        printf("earse .mot of muc failed!\n");
        return false;
    }
    printf("earse .mot of muc secceed!\n");
    for (size_t i = 0; i < vlines_.size(); ++i) {
        const std::string& line = vlines_[i];
        if (line.size() < 2 || line[1] != '2') continue;
        int len = SingleCommand(type_) ? snprintf(command, sizeof command, "(UD%c|%s)", type_, line.c_str() + 2)
                                       : snprintf(command, sizeof command, "(UD%c%u|%s)", type_, num, line.c_str() + 2);
        if (len < 0 || len >= static_cast<int>(sizeof command)) {
            // Cut short it would write a wrong record into the board.
            printf("(%d): record too long for one command\n", static_cast<int>(i));
            return false;
        }
        printf("(%d): %s\n", static_cast<int>(i), line.c_str() + 2);
        Write(command);
        char collected[65] = {0};
        int have = 0;
        int empty = 0;
        while (have < 64) {
            int got = MySerial::nread(collected + have, 64 - have, 0);
            if (got > 0) {
                have += got;
                if (collected[0] == '(' && collected[have - 1] == ')') break;
                continue;
            }
            if (++empty >= kDataAnswerReads) break;
        }
        collected[have] = '\0';
        if (strcmp(collected, "(OK)") != 0) {
            printf("upload .mot file failed!\n");
            return false;
        }
    }
    return true;
}

int uploadFile(const char* filename) {
    MyUpdata updata(filename);
    if (!updata.FileCheckOut()) {
        Reply("file error");
        g_upload.l_isupdata = kNo;
        return 0;
    }
    g_upload.l_isupdata = kWait;
    Write(ListRequest(updata.type_));
    for (int look = 0; g_upload.l_isupdata == kWait; ++look) {
        if (look == 5) {
            Reply("timeout");
            g_upload.l_isupdata = kNo;
            return 0;
        }
        box::SleepMs(500);
    }
    if (g_upload.l_isupdata != kYse) {
        Reply("upload error");
        g_upload.l_isupdata = kNo;
        return 0;
    }
    unsigned slots = g_upload.l_broadnum;
    const char* states = g_upload.l_broadstate;
    std::vector<char> present(states, states + slots);
    if ((updata.type_ == '2' && slots == 10) || (updata.type_ == '4' && slots == 20)) {
        slots = 1;
        updata.type_ = 'B';
        present.assign(1, 1);
    } else if (updata.type_ == 'L') {
        slots = 1;
        present.assign(1, 1);
    }
    std::string reply;
    bool allGood = true;
    bool any = false;
    for (unsigned i = 0; i < slots; ++i) {
        if (!present[i]) {
            reply += std::to_string(i) + ":N/A;";
            continue;
        }
        any = true;
        bool ok = updata.UploadMotFile(i);
        allGood = allGood && ok;
        reply += std::to_string(i) + (ok ? ":OK;" : ":Failed;");
        box::SleepMs(2000);
    }
    if (updata.type_ == 'O' || updata.type_ == 'I' || updata.type_ == 'B') Write("[reset]");
    printf("upload reply: %s\n", reply.c_str());
    Reply(reply.c_str());
    // A failed board still needs the image for another try.
    if (allGood && any) unlink(box::HostPath(filename).c_str());
    g_upload.l_isupdata = kNo;
    return 1;
}

int initUploadANDloop(char* data) {
    if (g_upload.l_isupdata != kWait) return 0;
    size_t len = strlen(data);
    unsigned slots = len == 31 ? 10 : len == 61 ? 20 : 0;
    if (slots == 0) {
        g_upload.l_isupdata = kNo;
        printf("init upload failed!\n");
        return 0;
    }
    printf("l_broadnum: %u\n", slots);
    char* states = new char[slots];
    for (unsigned i = 0; i < slots; ++i) {
        states[i] = data[1 + 3 * i] == 'N' && data[2 + 3 * i] == 'A' ? 0 : 1;
        printf("l_broadstate[%u]:%d\n", i, states[i]);
    }
    g_upload.l_broadstate = states;
    g_upload.l_broadnum = slots;
    g_upload.l_isupdata = kYse;
    while (g_upload.l_isupdata == kYse) box::SleepMs(500);
    g_upload.l_broadstate = nullptr;
    delete[] states;
    return 1;
}

int mergeSerialMessage(char* dst, char* src, const char* symbol1, const char* symbol2) {
    size_t len = strlen(src);
    if (len > 0 && src[0] == symbol1[0] && src[len - 1] == symbol2[0]) {
        strcat(dst, src);
        return 2;
    }
    const char* open = strstr(src, symbol1);
    const char* close = strstr(open ? open : src, symbol2);
    if (open || close) {
        if (close) {
            strncat(dst, src, static_cast<size_t>(close - src) + strlen(symbol2));
            return 2;
        }
        strcat(dst, src);
        return 1;
    }
    if (dst[0] == '\0') return 3;
    strcat(dst, src);
    return 1;
}

bool sendMessage(const char* data, int msgid, int msgtype) {
    msg_st message{};
    message.mtype = msgtype;
    size_t len = strnlen(data, sizeof message.mtext - 1);
    memcpy(message.mtext, data, len);
    if (msgsnd(msgid, &message, len, 0) != 0) {
        perror("msgsnd failed");
        return false;
    }
    return true;
}

}  // namespace tolvane

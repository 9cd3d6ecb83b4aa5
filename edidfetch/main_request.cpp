// Signals, the board identity, the DDC switch and the request.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common_fun.h"
#include "json_value.h"
#include "main.h"
#include "process_support.h"
#include "soft_i2c.h"

namespace {

struct SwitchEntry {
    const char* board;
    const char* command;
};

// Boards whose DDC lines reach the box output only through a switch; the
// first exact match counts.
const SwitchEntry kSwitchTable[] = {
    {"KTPB23014d4_7010_V1", "/home/public/gpio 5_6 out high"},
    {"KTPA2301fd_300_V1", "/home/public/gpio 12_2 out high"},
    {"KTPA2301fd_300_V2", "/home/public/gpio 12_2 out high"},
    {"KTPB2301fd_100_V4", "/home/public/gpio 12_2 out high"},
    {"KTPB2301fa_100_V1", "/home/public/gpio 12_2 out high"},
    {"KTPA2301fa_100_V1", "/home/public/gpio 12_2 out high"},
    {"KTPA230240_100_V1", "/home/public/gpio 2_6 out high"},
    {"KTPB23015d_100_V2", "/home/public/gpio 0_1 out low"},
};

// "handle signal -->0x<hex>\n" into `out` without printf: the handler may
// interrupt the program in the middle of its own printing.
size_t FormatSignalLine(int signo, char* out, size_t size) {
    static const char kHead[] = "handle signal -->0x";
    size_t len = 0;
    for (const char* p = kHead; *p && len < size; ++p) out[len++] = *p;
    char digits[8];
    int count = 0;
    unsigned value = static_cast<unsigned>(signo);
    do {
        digits[count++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0 && count < 8);
    while (count > 0 && len < size) out[len++] = digits[--count];
    if (len < size) out[len++] = '\n';
    return len;
}

}  // namespace

void HandleSig(int signo) {
    char line[48];
    size_t len = FormatSignalLine(signo, line, sizeof line);
    ssize_t ignored = write(STDOUT_FILENO, line, len);
    (void)ignored;
    _exit(255);
}

void InstallSignalHandlers() {
    // The ending signals are taken by a thread that waits for them: a
    // handler would have to interrupt whatever the main thread is in, and
    // where that is a call the signal does not end, the signal is lost.
    static const int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
    if (!StartSignalThread(kEnding, 3, HandleSig))
        for (int signo : kEnding) signal(signo, HandleSig);
    signal(SIGSEGV, HandleSig);
}

void get_hw_version(char* board) {
    std::memset(board, 0, kBoardIdSize);
    std::string text = ReadSthFile(kHardwareInfoFile, true);
    if (GetJsonValue(text.c_str(), "board", board, kBoardIdSize) == 0)
        ED_LOG("GetJsonValue() from file-hardware_info failed!\n");
    printf("%s\n", board);
}

void set_switch_gpio(const char* board) {
    for (const SwitchEntry& entry : kSwitchTable) {
        if (std::strcmp(board, entry.board) == 0) {
            // The tool's own result tells nothing we could act on.
            LinuxShell(entry.command);
            return;
        }
    }
}

void HandleRequest(const char* text, long length, const char* board) {
    if (length < kShortestRequest) return;
    ED_LOG("recv udp data: %s\n", text);
    if (std::strcmp(text, kEdidRequest) != 0) return;
    set_switch_gpio(board);
    get_custom_edid_from_out();
}

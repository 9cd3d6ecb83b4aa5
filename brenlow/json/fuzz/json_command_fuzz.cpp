// Commands of the JSON dialect as the command receiver takes them off the
// queue: the text parsed, every keyed member through the dispatcher, the
// count for the layout store and the window map handed over. The sender is
// a socket of ours on loopback, so replies go nowhere else; commands that
// name other addresses find only loopback in the namespace the targets run
// in.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "box_root.h"
#include "interface_names.h"
#include "json/commandmap.h"
#include "json/json_parse.h"
#include "shell/global.h"
#include "shell/wndinfo.h"
#include "singleton.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static bool ready = [] {
        box::fuzzing::EnterRoot();
        box::MakeBoxDirs("/data");
        box::SetInterfaceName("eth0", "lo");
        g_shell.gMCtrllProtocol = 0;
        return true;
    }();
    (void)ready;
    const int port = box::fuzzing::FrontEndPort();
    std::shared_ptr<CommandMap> cmdmap = Singleton<CommandMap>::instance();
    static JsonParse parse;

    memset(g_shell.gClientIP, 0, sizeof(g_shell.gClientIP));
    strncpy(g_shell.gClientIP, "127.0.0.1", sizeof(g_shell.gClientIP) - 1);
    g_shell.gClientPort = port;
    // The queue record ends the text at its first zero.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    cJSON* root = cJSON_Parse(text.c_str());
    parse.Reset(root);
    if (root != nullptr) {
        parse.ParsingJson(root);
        cmdmap->AutoSaveCommandCnt();
        HandOverWndInfoMap(cmdmap->b_wndchanged_, cmdmap->wndinfomap_, g_shell.gMCtrllProtocol == 0);
    }
    parse.Reset();
    g_shell.gMCtrllProtocol = 0;  // a command may switch the dialect; this target stays on JSON
    box::fuzzing::DrainFrontEnd();
    return 0;
}

// Commands of the encoder as its command receiver takes them off the
// queue: parsed, the message's Type and Function forgotten, every keyed
// member through the dispatcher. The settings come from a root of our own
// (as the program reads them at start) and the sender is a socket of ours
// on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

#include "box_root.h"
#include "commands/commandmap.h"
#include "settings/global.h"
#include "interface_names.h"
#include "commands/json_parse.h"
#include "shell/recv_message.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "testing/fuzz_support.h"
#include "commands/commands_state.h"
#include "shell/shell_state.h"

namespace {

void Start() {
    box::fuzzing::EnterRoot();  // the working folder too
    box::SetInterfaceName("eth0", "lo");
    box::MakeBoxDirs("/data");
    ResetOstrelState();
    snprintf(g_params.hw_info_, sizeof(g_params.hw_info_), "%s", "KTPA23010a_200_V1");
    const char venc[] = "kChn0_S1_VENC_En=1\nkChn0_SnapEnable=1\n";
    box::fuzzing::WriteBoxFile("/data/venc.ini", reinterpret_cast<const uint8_t*>(venc), sizeof venc - 1);
    auto cfg = Singleton<SoftwareConfig>::instance();
    cfg->Reset();
    cfg->ReadConfig();
    para_init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static bool ready = (Start(), true);
    (void)ready;
    const int port = box::fuzzing::FrontEndPort();
    static JsonParse parse;
    memset(g_commands.gClientIP, 0, sizeof(g_commands.gClientIP));
    strncpy(g_commands.gClientIP, "127.0.0.1", sizeof(g_commands.gClientIP) - 1);
    g_commands.gClientPort = port;
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    cJSON* root = cJSON_Parse(text.c_str());
    if (root != nullptr) {
        Singleton<CommandMap>::instance()->ClearCmdTypeAndFunc();
        parse.ParsingJson(root);
        cJSON_Delete(root);
    }
    box::fuzzing::DrainFrontEnd();
    return 0;
}

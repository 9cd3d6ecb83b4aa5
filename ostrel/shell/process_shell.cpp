#include "shell/process_shell.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "settings/prt.h"
#include "settings/global.h"
#include "media/himpp_master.h"
#include "media/input_monitor.h"
#include "json_value.h"
#include "librtsp.h"
#include "process_support.h"
#include "shell/recv_message.h"
#include "singleton.h"
#include "stream/snap_server.h"
#include "settings/software_config.h"
#include "media/vgs_line_server.h"
#include "media/vi_sync.h"
#include "stream/ucast_list.h"
#include "media/media_state.h"
#include "shell/shell_state.h"
#include "stream/stream_state.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"

const SW_VERSION sw_version = {"1.10.2", 1};
ShellState g_shell;

namespace {

const char* const kHardwareInfo = "/version/hardware_info";

const int kLoopStopWaitMs = 10000;

std::atomic<int> g_runningLoops{0};

// Counts a loop body in for as long as it runs.
struct LoopCount {
    LoopCount() { ++g_runningLoops; }
    ~LoopCount() { --g_runningLoops; }
};

void* audioproc(void*) {
    LoopCount counted;
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->StartAudioEnc();
    return nullptr;
}

void* mvideoproc(void*) {
    LoopCount counted;
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->StartVideoGet();
    return nullptr;
}

void* autoSnapServerProc(void*) {
    LoopCount counted;
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->GetVencRateSnap(0);
    return nullptr;
}

// The mark server draws into frames of the private pool, which the
// teardown releases: it is waited for like the loops.
void* markServerProc(void* port) {
    LoopCount counted;
    return VGSLineServerProc(port);
}

void* VencPushStream(void* arg) {
    LoopCount counted;
    const unsigned index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    himpp->StartPushVenc(index);
    return nullptr;
}

int Number(SoftwareConfig& cfg, int id) { return str2int(cfg.GetConfig(id)); }

}  // namespace

void ResetOstrelState() {
    g_params = ParamState{};
    g_media = MediaState{};
    g_stream = StreamState{};
    g_shell = ShellState{};
}

int RunningLoops() { return g_runningLoops.load(); }

int GenerateVersion(const SW_VERSION& sw_ver, const char* mode) {
    char hwText[128];
    snprintf(hwText, sizeof(hwText), "%d_%s", 0, GetKernelVersion());
    return WriteVersionFile(sw_ver.version, sw_ver.type, hwText, mode) ? 1 : 0;
}

void get_hw_version(char* buffer) {
    std::string text = ReadSthFile(kHardwareInfo);
    char value[128] = "";
    buffer[0] = '\0';
    if (!GetJsonValue(text.c_str(), "board", value, sizeof(value)))
        printf("GetJsonValue() from file-hardware_info failed!\n");
    else
        snprintf(buffer, 128, "%s", value);
    printf("%s\n", buffer);
}

void AesDecrypt(const std::string& ciphertext, const char* word, std::string& plaintext) {
    plaintext = Singleton<SoftwareConfig>::instance()->AesDecrypt(ciphertext, word);
}

void HandleSig(int signo) {
    if (IsTerminatingSignal(signo)) {
        RecordSignal(signo);
        return;
    }
    // A fault leaves nothing in a state to tear down: go at once.
    const char banner[] = "error:program termination abnormally!\n";
    ssize_t ignored = write(STDOUT_FILENO, banner, sizeof(banner) - 1);
    (void)ignored;
    _exit(255);
}

void InstallSignalHandlers() {
    PrepareSignalPipe();
    const int order[] = {SIGHUP, SIGFPE, SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGSEGV};
    InstallSignalHandler(order, sizeof(order) / sizeof(order[0]), HandleSig);
}

int FinishAfterSignal(int signo) {
    printf("handle signal -->0x%x\n", signo);
    g_stream.g_MulticastCtrl_running = false;
    g_media.g_vgsline_running = false;
    g_media.g_viMulticastsync_running = false;
    g_stream.g_snaprunning = false;
    g_media.g_tickrunning = false;
    g_media.pthread_running_viget = false;
    g_media.l_startloop.store(false);
    g_media.pthread_running_loop = false;
    g_media.audio_running = false;
    StopCommandReceiver();
    g_params.viParam.au_mcast_enable = 0;
    g_params.viParam.snap_mcast_enable = 0;
    g_media.snap_running = 0;
    g_media.pthread_snap_running = false;
    printf("rtsp stop start\n");
    crtsps_stop();
    printf("rtsp stop end\n");
    // The loops leave within about a second (each waits at most that long);
    // a loop that has not left after a generous wait keeps the pipeline:
    // ending without a teardown beats a fault in it.
    box::SleepMs(1000);
    for (int waited = 0; RunningLoops() > 0 && waited < kLoopStopWaitMs; waited += 50) box::SleepMs(50);
    if (RunningLoops() == 0) {
        std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
        himpp->Release();
    } else {
        log_e("media loops still running at teardown; pipeline left as it is");
    }
    PRT("error:program termination abnormally!\n");
    return 0;
}

int OstrelMain(int argc, char** argv) {
    // 1. Log level.
    int level = LogLevelFromArgs(argc, argv);
    if (level >= 0) EasyloggerInit(static_cast<unsigned>(level));

    // 2. Board identity.
    get_hw_version(g_params.hw_info_);

    // 3. Signals.
    InstallSignalHandlers();

    // 4. Settings, written back whole at every start.
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    cfg->ReadConfig();
    cfg->PrintConfig();
    cfg->SaveConfig();

    // 5. Parameter block and board lines.
    para_init();

    // 6-7. Identity files.
    if (GenerateVersion(sw_version, "in") == 0) PRT("generate version failed!\n");
    if (!GenerateUUID()) PRT("generate uuid failed!\n");

    // 8. Media modules.
    InitHisiSysterm();

    // 9. Command receiver and mark server.
    if (CreateThread(recvMessageProc, 99, 1, true, nullptr) == 0) PRT("pthread_create() failed: recvMessageProc\n");
    static unsigned markPort = kVgsLinePort;
    if (CreateThread(markServerProc, 0, 1, true, &markPort) == 0) PRT("pthread_create() failed: VGSLineServerProc\n");

    // 9b. Snapshot requests and the snapshot loop.
    if (g_params.viParam.snap_enable != 0) {
        static int snapPort;
        snapPort = Number(*cfg, SoftwareConfig::kChn0_SnapPort);
        if (CreateThread(snap0ServerProc, 0, 1, true, &snapPort) == 0)
            PRT("pthread_create() failed: snapServerProc\n");
        if (CreateThread(autoSnapServerProc, 0, 1, true, &snapPort) == 0)
            PRT("pthread_create() failed: autoSnapServerProc\n");
    }

    // 10. RTSP server. The password lives only in these buffers while the
    // server starts, and is never printed.
    int port = Number(*cfg, SoftwareConfig::kRtspPort);
    int started;
    if (Number(*cfg, SoftwareConfig::kRtspPWEnable) != 0) {
        char user[128];
        char password[128];
        snprintf(user, sizeof(user), "%s", cfg->GetConfig(SoftwareConfig::kRtspUser).c_str());
        std::string plain;
        AesDecrypt(cfg->GetConfig(SoftwareConfig::kRtspPasswd), kRtspKeyWord, plain);
        snprintf(password, sizeof(password), "%s", plain.c_str());
        std::fill(plain.begin(), plain.end(), '\0');
        started = crtsps_start(static_cast<short>(port), user, password);
        memset(password, 0, sizeof(password));
    } else {
        started = crtsps_start(static_cast<short>(port), nullptr, nullptr);
    }
    if (started < 0) {
        PRT("rtsp server start failed!\n");
        return -1;
    }

    // 11. One session per encoded stream.
    OpenRtspStreams();

    // Frame-clock id and capture timing.
    if (CreateThread(GetTimeTick, 99, 1, true, nullptr) == 0) PRT("pthread_create() failed: GetTimeTick\n");
    if (CreateThread(ViMulticastClient, 99, 1, true, nullptr) == 0) PRT("pthread_create() failed: ViMulticastClient\n");
    if (CreateThread(ViMulticastServer, 99, 1, true, nullptr) == 0) PRT("pthread_create() failed: ViMulticastServer\n");

    // Unicast stream requests.
    static unsigned requestPort = kMulticastCtrlPort;
    if (CreateThread(MulticastCtrlProc, 99, 1, true, &requestPort) == 0)
        PRT("pthread_create() failed:MulticastCtrlProc\n");

    // 12. The frame loops.
    if (CreateThread(audioproc, 0, 1, true, nullptr) == 0) PRT("pthread_create() failed: audioproc\n");
    if (CreateThread(mvideoproc, 0, 1, true, nullptr) == 0) PRT("pthread_create() failed: mvideoproc\n");

    // 13. One push thread per stream, 20 ms apart.
    for (int i = 0; i < g_params.viParam.stream_count && i < 3; ++i) {
        if (CreateThread(VencPushStream, 0, 1, true, reinterpret_cast<void*>(static_cast<uintptr_t>(i))) == 0)
            PRT("pthread_create() failed: VencPushStream\n");
        usleep(20000);
    }

    // 14. The main thread follows the input format until a stop is asked
    // for; the stop runs here, not in the signal handler.
    if (strcmp(g_params.hw_info_, kSdiBoard) == 0) {
        static unsigned sdiPort = kSdiFormatPort;
        udpServerProc(&sdiPort);
    } else {
        it66021fn();
    }
    for (;;) {
        int signo = WaitForSignal(1000);
        if (signo != 0) return FinishAfterSignal(signo);
    }
}

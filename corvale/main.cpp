// Entry of the frame-clock program.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "hi_reg.h"
#include "main.h"
#include "spi.h"
#include "udp_socket.h"

int main(int argc, char** argv) {
    // Whoever reads our console (a log collector, a test) sees each line
    // as it is printed.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int signo : {SIGHUP, SIGFPE, SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGABRT, SIGSEGV}) signal(signo, HandleSig);

    InitGPIO();

    char group[kGroupTextSize];
    std::snprintf(group, sizeof group, "%s", kTickGroup);
    uint32_t port = kTickPort;
    if (argc > 1) ParseOptions(argc, argv, group, &port);
    PrintSummary(group, port);

    MULTICAST_INFO info{};
    if (g_options.l_enModel == kmaster) {
        CV_LOG("tick Master model\n");
        if (g_options.l_isAutoModel) {
            info.port = port;
            std::snprintf(info.ip, sizeof info.ip, "%s", group);
            StartElectionAndWait(&info);
        }
        if (l_isOnlyMaster) {
            UdpMulticastClient(group, port);
        } else {
            CV_LOG("The master node already exists!\n");
            UDPSocket own;
            own.CreateUDPClient("127.0.0.1", kBoxCommandPort, true, false);
            own.SetRevBuf(32);
            std::vector<char> message = RoleMessage("slave");
            own.SendTo(message.data(), static_cast<long>(message.size()));
            own.CloseUDPSocket();
            sleep(50);
        }
    } else {
        CV_LOG("tick Slave model\n");
        UdpMulticastServer(group, port);
    }

    if (dac.isSPI) {
        spi_destroy();
        CV_LOG("spi_destroy\n");
    }
    CV_LOG("normal exit corvale\n");
    return 0;
}

// Datagrams of the QRN service (224.168.1.1:16123) sent on loopback and
// taken by the service as the main loop takes them: a "reply" request is
// answered, "del" resets the settings, a key=value text is applied. Each
// piece of the input (cut at "\n--\n") is one datagram.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "main.h"
#include "qrnset.h"
#include "quillon_setup.h"

namespace {

int Tool() {
    static int fd = -1;
    if (fd < 0) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(qrnSet::kAnswerPort);  // the tool hears its answers here
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) abort();
    }
    char drop[2048];
    while (recv(fd, drop, sizeof drop, MSG_DONTWAIT) > 0) {
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    box::fuzzing::InputWatch watch;
    static qrnSet* qrn = [] {
        quillon_fuzz::Start();
        qrnSet* q = new qrnSet();
        if (q->qrnIni() < 0) abort();
        return q;
    }();
    int tool = Tool();
    for (const std::string& piece : box::fuzzing::SplitMessages(data, size, 16)) {
        if (piece.empty() || piece.size() > 512) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(qrnSet::kPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sendto(tool, piece.data(), piece.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) continue;
        int result = qrn->rcvData();
        if (result == 1) Singleton<SoftwareConfig>::instance()->reset();
        if (result == 2) ApplyQrnConfig(qrn->configdata);
    }
    Tool();
    return 0;
}

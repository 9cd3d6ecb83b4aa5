#include "qrnset.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "box_root.h"
#include "common.h"
#include "common_fun.h"
#include "global.h"
#include "sender_rule.h"
#include "singleton.h"
#include "uart.h"

namespace {

enum class Kind { kNumber, kText, kLetter };

struct QrnKey {
    const char* key;
    int id;
    Kind kind;
};

// In the order a datagram is searched for them. Three differ from the
// file's keys: ksvinfraredport, kSetIO_0 and kSetIO_1.
const QrnKey kKeys[] = {
    {"kctlip", SoftwareConfig::kctlip, Kind::kText},
    {"kctl232port", SoftwareConfig::kctl232port, Kind::kNumber},
    {"kctl485port", SoftwareConfig::kctl485port, Kind::kNumber},
    {"kctlrelayport", SoftwareConfig::kctlrelayport, Kind::kNumber},
    {"kctlinfraredport", SoftwareConfig::kctlinfraredport, Kind::kNumber},
    {"kctlIO0port", SoftwareConfig::kctlIO0port, Kind::kNumber},
    {"kctlIO1port", SoftwareConfig::kctlIO1port, Kind::kNumber},
    {"ksv232port", SoftwareConfig::ksv232port, Kind::kNumber},
    {"ksv485port", SoftwareConfig::ksv485port, Kind::kNumber},
    {"ksvrelayport", SoftwareConfig::ksvrelayport, Kind::kNumber},
    {"ksvinfraredport", SoftwareConfig::kinfraredport, Kind::kNumber},
    {"ksvIOport", SoftwareConfig::ksvIOport, Kind::kNumber},
    {"ken232", SoftwareConfig::ken232, Kind::kNumber},
    {"k232port", SoftwareConfig::k232port, Kind::kText},
    {"k232uartspeed", SoftwareConfig::k232uartspeed, Kind::kNumber},
    {"k232nbit", SoftwareConfig::k232nbit, Kind::kNumber},
    {"k232nstop", SoftwareConfig::k232nstop, Kind::kNumber},
    {"k232event", SoftwareConfig::k232event, Kind::kLetter},
    {"k232vtime", SoftwareConfig::k232vtime, Kind::kNumber},
    {"k232vmin", SoftwareConfig::k232vmin, Kind::kNumber},
    {"ken485", SoftwareConfig::ken485, Kind::kNumber},
    {"k485port", SoftwareConfig::k485port, Kind::kText},
    {"k485uartspeed", SoftwareConfig::k485uartspeed, Kind::kNumber},
    {"k485nbit", SoftwareConfig::k485nbit, Kind::kNumber},
    {"k485nstop", SoftwareConfig::k485nstop, Kind::kNumber},
    {"k485event", SoftwareConfig::k485event, Kind::kLetter},
    {"k485vtime", SoftwareConfig::k485vtime, Kind::kNumber},
    {"k485vmin", SoftwareConfig::k485vmin, Kind::kNumber},
    {"kenrelay", SoftwareConfig::kenrelay, Kind::kNumber},
    {"kenInfrared", SoftwareConfig::kenInfrared, Kind::kNumber},
    {"kInfraredport", SoftwareConfig::kInfraredport, Kind::kText},
    {"kInfrareduartspeed", SoftwareConfig::kInfrareduartspeed, Kind::kNumber},
    {"kInfrarednbit", SoftwareConfig::kInfrarednbit, Kind::kNumber},
    {"kInfrarednstop", SoftwareConfig::kInfrarednstop, Kind::kNumber},
    {"kInfraredevent", SoftwareConfig::kInfraredevent, Kind::kLetter},
    {"kInfraredvtime", SoftwareConfig::kInfraredvtime, Kind::kNumber},
    {"kInfraredvmin", SoftwareConfig::kInfraredvmin, Kind::kNumber},
    {"kSetIO_0", SoftwareConfig::kSet0IO, Kind::kNumber},
    {"kSetIO_1", SoftwareConfig::kSet1IO, Kind::kNumber},
    {"kTcpEnable", SoftwareConfig::kTcpEnable, Kind::kNumber},
    {"kTcpServerPort", SoftwareConfig::kTcpServerPort, Kind::kNumber},
    {"kTcpLinkMax", SoftwareConfig::kTcpLinkMax, Kind::kNumber},
};

}  // namespace

qrnSet::qrnSet() { std::memset(&configdata, 0, sizeof configdata); }

qrnSet::~qrnSet() {
    CloseSocket(&sockFd);
}

int qrnSet::qrnIni() {
    sockFd = createGroupUdp(kPort, kGroup);
    AddMemberShip(sockFd, kGroup, "eth0");
    RegisterFd(sockFd);
    return 1;
}

bool qrnSet::SenderMayConfigure() const { return box::SenderOnOwnNetwork(peer_, "eth0"); }

int qrnSet::rcvData() {
    configdata = global_data;
    char buf[513] = {};
    socklen_t len = sizeof peer_;
    ssize_t n = recvfrom(sockFd, buf, 512, 0, reinterpret_cast<sockaddr*>(&peer_), &len);
    if (n <= 0) {
        QL_LOG("rcv qrn data error\n");
        return -1;
    }
    std::string text(buf, strnlen(buf, static_cast<size_t>(n)));
    printf("rcv data:%s\n", text.c_str());
    if (text.compare(0, 5, "reply") == 0) {
        replyGroup_ = 0;
        if (n > 6) {
            char asked[20] = "";
            size_t colon = text.find(':');
            if (colon != std::string::npos) std::sscanf(text.c_str() + colon + 1, "%19s", asked);
            replyGroup_ = !g_board.local_ip.empty() && g_board.local_ip == asked;
        }
        return 0;
    }
    // Settings are changed only by a tool on the box's own network.
    if (!SenderMayConfigure()) {
        char from[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer_.sin_addr, from, sizeof from);
        QL_LOG("configuration from %s refused: not on this network\n", from);
        return -1;
    }
    if (text.compare(0, 3, "del") == 0) return 1;
    printf("rcv qrn set data:\n%s\n", text.c_str());
    return getQrnData(configdata, text) ? 2 : -1;
}

bool qrnSet::getP(size_t& start, size_t& end, const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return false;
    start = at;
    end = text.size();
    return true;
}

bool qrnSet::getQrnData(configdata_& record, const std::string& text) {
    for (const QrnKey& k : kKeys) {
        size_t start = 0, end = 0;
        if (!getP(start, end, text, k.key)) continue;
        // One separator character stands between the key and its value.
        size_t valueAt = start + std::strlen(k.key) + 1;
        std::string value = valueAt < end ? text.substr(valueAt) : std::string();
        if (k.kind == Kind::kNumber) value = value.substr(0, 7);
        if (k.kind == Kind::kLetter) value = value.substr(0, 1);
        SetFieldText(record, k.id, value);
        std::string now = FieldText(record, k.id), live = FieldText(global_data, k.id);
        if (k.kind == Kind::kLetter) return now.substr(0, 1) != live.substr(0, 1);
        return now != live;
    }
    // A datagram that names no setting changes nothing: re-applying the
    // same settings would re-create every serial socket and lose data.
    QL_LOG("no setting named, ignored\n");
    return false;
}

bool qrnSet::relyQRN() {
    // The text the store really keeps, wherever it lives.
    std::string path = Singleton<SoftwareConfig>::instance()->Path();
    FILE* f = std::fopen(box::HostPath(path).c_str(), "rb");
    if (!f) {
        QL_LOG("can't fopen ini file\n");
        return false;
    }
    char buf[1024] = {};
    size_t n = 0;
    int c;
    while (n < sizeof buf && (c = std::fgetc(f)) != EOF) {
        buf[n++] = static_cast<char>(c);
        printf("%c ", c);
    }
    std::fclose(f);
    printf("\n");
    if (replyGroup_) {
        peer_ = sockaddr_in{};
        peer_.sin_family = AF_INET;
        peer_.sin_port = htons(kAnswerPort);
        inet_pton(AF_INET, kGroup, &peer_.sin_addr);
    }
    size_t len = strnlen(buf, n);
    return sendFromBox(sockFd, buf, len, peer_) >= 0;
}

// The text command port, UDP 41302: queries, the control-right commands,
// settings commands, the configuration tool's "[seq]" and "getKvmInfo".

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_clock.h"
#include "cmd_ch9329.h"
#include "sender_rule.h"
#include "singleton.h"
#include "software_config.h"
#include "tolvane.h"

namespace tolvane {

namespace {

std::shared_ptr<SoftwareConfig> Cfg() { return Singleton<SoftwareConfig>::instance(); }

bool Begins(const char* text, const char* word) { return strncmp(text, word, strlen(word)) == 0; }

// The value after '=' up to the first blank, at most 7 characters.
std::string ShortValue(const char* text) {
    const char* eq = strchr(text, '=');
    if (eq == nullptr) return "";
    std::string value(eq + 1);
    value = value.substr(0, value.find(' '));
    return value.substr(0, 7);
}

void Echo(const std::string& text) {
    UDPSocket* sock = S().commandSocket;
    if (sock) sock->EchoTo(text.data(), static_cast<long>(text.size()));
}

void ChipCommand(const char* text) {
    State& s = S();
    std::string value = ShortValue(text);
    printf("QRN set chip model:%s\n", value.c_str());
    auto cfg = Cfg();
    if (value.compare(0, 3, "rel") == 0) {
        s.rel_enable = true;
        cfg->SetConfig(SoftwareConfig::kChipModel, "rel");
        if (!s.version) setCH9350Rel();
    } else if (value.compare(0, 3, "abs") == 0) {
        s.rel_enable = false;
        cfg->SetConfig(SoftwareConfig::kChipModel, "abs");
    }
    cfg->SaveConfig();
}

void PerCommand(const char* text) {
    std::string value = ShortValue(text);
    printf("QRN set per:%s\n", value.c_str());
    S().per = str2int(value) != 0;
    auto cfg = Cfg();
    cfg->SetConfig(SoftwareConfig::kPerEnable, value);
    cfg->SaveConfig();
}

void UsbPowerCommand(const char* text) {
    std::string value = ShortValue(text);
    set_usb_power(str2int(value) != 0, S().hd_info);
    auto cfg = Cfg();
    cfg->SetConfig(SoftwareConfig::kUsbPower, value);
    cfg->SaveConfig();
}

void KvmInfoCommand(const char* text) {
    State& s = S();
    FILE* f = fopen("./tolvane.ini", "rb");
    if (f == nullptr) {
        printf("fopen ini file error\n");
        return;
    }
    char content[512];
    size_t n = fread(content, 1, sizeof content, f);
    fclose(f);
    if (n == 0) return;
    if (strlen(text) < 11) {
        s.commandSocket->EchoTo(content, static_cast<long>(n));
        return;
    }
    const char* ip = text + 11;
    if (strcmp(ip, s.curLocalIp) != 0) return;
    printf("get cmd:%s, need ip:%s\n", text, ip);
    s.commandSocket->SendTo(kCommandGroup, kInfoPort, content, static_cast<long>(n));
    printf("send mult ip:224.168.1.1 port 4001\n");
}

void SeqCommand(const char* text, const std::string& sender, unsigned senderPort) {
    State& s = S();
    if (strstr(text, "usb_is_link_pc") == nullptr) return;
    char ctrl_ip[16] = {0};
    char dst_ip[16] = {0};
    int dst_port = 0;
    // The test toggles Num Lock on the computer: only the box the request
    // names runs it.
    if (!get_seq_ip(text, ctrl_ip, dst_ip, &dst_port) || strcmp(ctrl_ip, s.curLocalIp) != 0) return;
    s.query_link = true;
    box::SleepMs(50);
    bool linked = query_usb_link();
    char answer[64] = {0};
    snprintf(answer, sizeof answer, "[ack]\n[controlled]=%s\nusb_is_link_pc=%d", s.curLocalIp, linked ? 1 : 0);
    if (dst_port == 0) {
        s.commandSocket->SendTo(sender.c_str(), senderPort, answer, sizeof answer);
    } else if (box::AnswerGoesToAsker(dst_ip, sender)) {
        s.commandSocket->SendTo(dst_ip, static_cast<unsigned>(dst_port), answer, sizeof answer);
    } else {
        printf("seq reply to %s refused\n", dst_ip);
    }
}

}  // namespace

bool get_seq_ip(const char* src, char* ctrl_ip, char* dst_ip, int* dst_port) {
    std::vector<std::string> pieces;
    SplitString(src, pieces, "\n");
    if (pieces.size() < 4) return false;
    auto after = [](const std::string& piece) {
        size_t eq = piece.find('=');
        return eq == std::string::npos ? piece : piece.substr(eq + 1);
    };
    std::string ctrl = after(pieces[1]).substr(0, 15);
    memcpy(ctrl_ip, ctrl.c_str(), ctrl.size() + 1);
    if (pieces[2].size() > 18) {
        std::string target = after(pieces[2]);
        size_t colon = target.find(':');
        std::string ip = target.substr(0, colon).substr(0, 15);
        memcpy(dst_ip, ip.c_str(), ip.size() + 1);
        *dst_port = colon == std::string::npos ? 0 : str2int(target.substr(colon + 1));
    }
    return true;
}

void HandleCommand(const char* text, long) {
    State& s = S();
    sockaddr_in from = s.commandSocket->GetClientSockaddr();
    std::string sender = s.commandSocket->GetClientSocketIP();
    unsigned senderPort = ntohs(from.sin_port);
    if (Begins(text, "query")) {
        Echo(QueryAnswer());
    } else if (s.per && Begins(text, "connect")) {
        ConnectCommand(text, sender);
    } else if (s.per && Begins(text, "apply")) {
        ApplyCommand(text, sender);
    } else if (s.per && Begins(text, "disconnect")) {
        DisconnectCommand(text, sender);
    } else if (Begins(text, "chip") || Begins(text, "per_enable") || Begins(text, "kUsbPower")) {
        // These cut the computer's USB power or let any seat type into it:
        // only the box itself and the configuration tool on its own network
        // may give them.
        if (!box::SenderOnOwnNetwork(from, "eth0"))
            printf("setting from %s refused: not on this network\n", sender.c_str());
        else if (Begins(text, "chip")) ChipCommand(text);
        else if (Begins(text, "per_enable")) PerCommand(text);
        else UsbPowerCommand(text);
    } else if (Begins(text, "getKvmInfo")) {
        KvmInfoCommand(text);
    } else if (Begins(text, "[seq]")) {
        SeqCommand(text, sender, senderPort);
    }
}

}  // namespace tolvane

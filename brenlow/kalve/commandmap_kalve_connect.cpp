// Encoder connection, stream relay set and subtitle relay of the KALVe dialect.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <arpa/inet.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "command_runner.h"
#include "box_files.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "log_mask.h"
#include "players/signalsource.h"
#include "singleton.h"
#include "shell/software_config.h"
#include "udp_socket.h"

namespace {

// The encoders' JSON command port, and the group every encoder listens on.
constexpr unsigned kEncoderPort = 12345;
constexpr const char* kEncoderGroup = "224.168.1.1";
// kestrow's command port on this box.
constexpr const char* kLocalHost = "127.0.0.1";
constexpr unsigned kKestrowPort = 41236;
// The box's own command port, served by the front end.
constexpr unsigned kOwnCommandPort = 41234;
// Longest relay source URL taken; the RTSP library and the logs need a bound.
constexpr size_t kMaxSourceUrl = 255;

// A plain dotted quad; the address ends up inside KALVe commands, JSON texts
// and kestrow's notices, where anything else could change their meaning.
bool ParseIPv4(const std::string& text, in_addr* out = nullptr) {
    in_addr a{};
    if (text.empty() || inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
    if (out) *out = a;
    return true;
}

bool HasControlChars(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// The port the encoders send this box's stream packets to, from its own
// address a.b.c.d: 4 x (7500 + 256 x (c mod 10) + d).
int StreamPortOf(const in_addr& own) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&own.s_addr);
    return 4 * (7500 + 256 * (b[2] % 10) + b[3]);
}

// A number made only of decimal digits, 1 to 65535.
int PortOf(const std::string& text) {
    if (text.empty() || text.size() > 5) return 0;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + (c - '0');
    }
    return v <= 65535 ? v : 0;
}

void SendDatagram(UDPSocket& socket, const char* ip, unsigned port, const std::string& text) {
    if (socket.SendTo(ip, port, text.c_str(), static_cast<long>(text.size())) < 0)
        log_e("send to %s:%u failed", ip, port);
}

// A relay destination <scheme>://<ip>:<port>; false when it is none.
bool ParseDestination(const std::string& dst, char (&ip)[24], unsigned* port) {
    char host[24] = {};
    int p = 0;
    // The field width keeps a longer host out of ip: its 24th character is
    // then no ':' and the match fails.
    if (sscanf(dst.c_str(), "%*[^:/]://%23[^:]:%d", host, &p) != 2) return false;
    if (!ParseIPv4(host) || p <= 0 || p > 65535) return false;
    std::memcpy(ip, host, sizeof ip);
    *port = static_cast<unsigned>(p);
    return true;
}

std::string SchemeOf(const std::string& url) { return url.substr(0, url.find(':')); }

// The box's own address (kEth0Ip). It goes into the encoders' JSON texts and
// kestrow's notices, so a setting that is no address counts as none.
std::string OwnAddress(in_addr* addr) {
    std::string own = Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kEth0Ip);
    if (own.empty() || ParseIPv4(own, addr)) return own;
    log_e("own address (%s) Invalid format", own.c_str());
    return std::string();
}

}  // namespace

// ---- encoder connection ----

void CommandMap_KALVe::SendEncoderStop(const std::string& own) {
    if (own.empty()) return;
    const std::string stop[] = {
        "{\"Type\":\"System\",\"Function\":\"setMulticast\",\"Value\":{\"source_ip\":\"" + own +
            "\",\"channel\":\"chn0\",\"name\":\"main\",\"mcast_enable\":0}}",
        "{\"Type\":\"System\",\"Function\":\"setAuMulticast\",\"Value\":{\"name\":\"hdmi0\",\"mcast_enable\":0}}",
        "{\"Type\":\"System\",\"Function\":\"setAuMulticast\",\"Value\":{\"name\":\"3.5mm\",\"mcast_enable\":0}}",
    };
    UDPSocket socket;
    if (socket.CreateUDPClient(kEncoderGroup, kEncoderPort, false, false) < 0) return;
    socket.SetRevBuf(32);
    // Nothing confirms a stop, so the sequence goes out three times.
    for (int round = 0; round < 3; ++round)
        for (const std::string& msg : stop) socket.SendTo(msg.c_str(), static_cast<long>(msg.size()));
    socket.CloseUDPSocket();
}

int CommandMap_KALVe::ConnectionPortOfLayout() const {
    std::vector<std::string> stored = kalve_->GetKALVeItems(windows_cmd_);
    if (stored.size() < 3) return 0;
    std::vector<std::string> first = kalve_->GetKALVeValues(stored[2]);
    if (first.size() < 2) return 0;
    // Only a window made by a connection: the stream packets an encoder
    // sends to this box, labelled with that encoder's address. Any other
    // layout would keep showing something else while the encoder is told to
    // send into a port nobody watches (or that another stream already uses).
    const std::string& label = first[0];
    const std::string& url = first[1];
    const std::string prefix = "udp://" + label + ":";
    in_addr host{};
    if (!ParseIPv4(label, &host) || IN_MULTICAST(ntohl(host.s_addr))) return 0;
    if (url.compare(0, prefix.size(), prefix) != 0) return 0;
    return PortOf(url.substr(url.rfind(':') + 1));
}

void CommandMap_KALVe::ReplaceWall(const std::string& window) {
    std::vector<std::string> items = {"SetWindows", videowall_id_};
    if (!window.empty()) items.push_back(window);
    std::string text = BuildCommand(items);
    std::vector<std::string> split = kalve_->GetKALVeItems(text);
    if (!split.empty()) ProcessCmd(split[0], split);
}

int CommandMap_KALVe::ConnectHandler(std::vector<std::string> items) {
    {
        std::vector<std::string> stored = kalve_->GetKALVeItems(windows_cmd_);
        std::vector<std::string> first;
        if (stored.size() > 2) first = kalve_->GetKALVeValues(stored[2]);
        connected_encoder_ = first.empty() ? std::string() : first[0];
    }
    if (items.size() > 2) {
        log_e("KALVe CMD Format Error!");
        return 1;
    }
    in_addr ownAddr{};
    const std::string own = OwnAddress(&ownAddr);

    if (items.size() == 1) {
        ReplaceWall("");
        SendEncoderStop(own);
        UDPSocket kestrow;
        if (kestrow.CreateUDPClient(kLocalHost, kKestrowPort, false, false) >= 0) {
            kestrow.SetRevBuf(32);
            SendDatagram(kestrow, kLocalHost, kKestrowPort, "details&" + own + "#0,0,0.0.0.0");
            kestrow.CloseUDPSocket();
        }
        return 1;
    }

    const std::string& ip = items[1];
    if (!ParseIPv4(ip)) {
        log_e("Connect: encoder address (%s) Invalid format", MaskUrlCredentials(ip).c_str());
        return 1;
    }
    if (own.empty()) {
        log_e("Connect: no own address, nothing sent");
        return 1;
    }

    int port = ConnectionPortOfLayout();
    if (port == 0) {
        port = StreamPortOf(ownAddr);
        std::string window;
        kalve_->AddValueToItem(window, ip.c_str());
        kalve_->AddValueToItem(window, ("udp://" + ip + ":" + std::to_string(port)).c_str());
        kalve_->AddValueToItem(window, own_rect_.s32X);
        kalve_->AddValueToItem(window, own_rect_.s32Y);
        kalve_->AddValueToItem(window, static_cast<unsigned>(own_rect_.u32Width));
        kalve_->AddValueToItem(window, static_cast<unsigned>(own_rect_.u32Height));
        ReplaceWall(window);
    }

    SendEncoderStop(own);

    const std::string target = "\"mcast_ip\":\"" + own + "\",\"mcast_port\":" + std::to_string(port) + "}}";
    const std::string setup[] = {
        "{\"Type\":\"System\",\"Function\":\"setMulticast\",\"Value\":{\"channel\":\"chn0\",\"name\":\"main\","
        "\"mcast_enable\":1," + target,
        "{\"Type\":\"System\",\"Function\":\"setAuMulticast\",\"Value\":{\"name\":\"hdmi0\",\"mcast_enable\":1," +
            target,
        "{\"Type\":\"System\",\"Function\":\"setAuMulticast\",\"Value\":{\"name\":\"3.5mm\",\"mcast_enable\":1," +
            target,
        "{\"Type\":\"System\",\"Function\":\"insertIDR\",\"Value\":0}",
    };
    UDPSocket socket;
    if (socket.CreateUDPClient(kLocalHost, kKestrowPort, false, false) >= 0) {
        socket.SetRevBuf(32);
        for (const std::string& msg : setup) SendDatagram(socket, ip.c_str(), kEncoderPort, msg);
        SendDatagram(socket, kLocalHost, kKestrowPort, "relation&0,0," + own);
        SendDatagram(socket, kLocalHost, kKestrowPort, "details&" + own + "#0,0," + ip);
        socket.CloseUDPSocket();
    }
    return 1;
}

int CommandMap_KALVe::ConnectRtspHandler(std::vector<std::string> items) {
    if (items.size() > 2) {
        log_e("KALVe CMD Format Error!");
        return 1;
    }
    if (items.size() == 2 && !ParseIPv4(items[1])) {
        log_e("ConnectRtsp: address (%s) Invalid format", MaskUrlCredentials(items[1]).c_str());
        return 1;
    }
    const std::string own = OwnAddress(nullptr);

    std::string window;
    if (items.size() == 2) {
        const std::string& ip = items[1];
        kalve_->AddValueToItem(window, ip.c_str());
        kalve_->AddValueToItem(window, ("rtsp://" + ip + "/0").c_str());
        kalve_->AddValueToItem(window, own_rect_.s32X);
        kalve_->AddValueToItem(window, own_rect_.s32Y);
        kalve_->AddValueToItem(window, static_cast<unsigned>(own_rect_.u32Width));
        kalve_->AddValueToItem(window, static_cast<unsigned>(own_rect_.u32Height));
    }
    ReplaceWall(window);

    UDPSocket kestrow;
    if (kestrow.CreateUDPClient(kLocalHost, kKestrowPort, false, false) >= 0) {
        kestrow.SetRevBuf(32);
        if (items.size() == 2) {
            SendDatagram(kestrow, kLocalHost, kKestrowPort, "relation&0,0," + own);
            SendDatagram(kestrow, kLocalHost, kKestrowPort, "details&" + own + "#0,0," + items[1]);
        } else {
            SendDatagram(kestrow, kLocalHost, kKestrowPort, "details&" + own + "#0,0,0.0.0.0");
        }
        kestrow.CloseUDPSocket();
    }
    return 1;
}

// ---- stream relay set ----

void CommandMap_KALVe::DebugPrintTransmit() {
    for (const auto& s : transmit_sources_)
        log_d("ts(%s -> %s)", MaskUrlCredentials(s->url_).c_str(), MaskUrlCredentials(s->loop_url_).c_str());
}

int CommandMap_KALVe::SetTransmitHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;

    struct Pair {
        std::string src;
        std::string dst;
        char ip[24];
        unsigned port;
    };
    std::vector<Pair> pairs;
    std::vector<std::string> kept(items.begin(), items.begin() + 2);
    for (size_t i = 2; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (!kalve_->isArray(item)) continue;
        std::vector<std::string> v = kalve_->GetKALVeValues(item);
        if (v.size() != 2) {
            log_e("KALVe CMD Format Error!");
            continue;
        }
        Pair p{v[0], v[1], {}, 0};
        std::string scheme = SchemeOf(p.src);
        // A pair the relay cannot carry out is refused whole: nothing is
        // opened or sent for it and it is not stored.
        if (p.src.size() > kMaxSourceUrl || HasControlChars(p.src) || HasControlChars(item) ||
            (scheme != "rtsp" && scheme != "udp") || !ParseDestination(p.dst, p.ip, &p.port)) {
            log_e("KALVe CMD Format Error!(transmit %s -> %s)", MaskUrlCredentials(p.src).c_str(),
                  MaskUrlCredentials(p.dst).c_str());
            continue;
        }
        pairs.push_back(p);
        kept.push_back(item);
    }

    // Relays that no pair names any more end.
    for (auto it = transmit_sources_.begin(); it != transmit_sources_.end();) {
        bool named = false;
        for (const Pair& p : pairs)
            if ((*it)->url_ == p.src) named = true;
        if (named)
            ++it;
        else
            it = transmit_sources_.erase(it);
    }

    for (const Pair& p : pairs) {
        SignalSource* source = nullptr;
        for (const auto& s : transmit_sources_) {
            if (s->url_ != p.src) continue;
            if (s->loop_url_ != p.dst) {
                log_d("Close (%s) Transmit (%s)", MaskUrlCredentials(p.src).c_str(),
                      MaskUrlCredentials(s->loop_url_).c_str());
                s->DeleteTransmit();
            }
            source = s.get();
        }
        if (source == nullptr) {
            std::unique_ptr<SignalSource> fresh(new SignalSource(static_cast<unsigned>(-100)));
            const std::string scheme = SchemeOf(p.src);
            if (scheme == "rtsp")
                fresh->protocol_ = "rtsp";
            else if (scheme == "udp")
                fresh->protocol_ = "multicast";
            fresh->b_video_ = 1;
            fresh->b_audio_ = 1;
            // Kept only once its player took it: a refused source is tried
            // again by the next command naming it.
            if (!fresh->PlayNetStream(p.src.c_str(), "")) continue;
            transmit_sources_.emplace_back(std::move(fresh));
            source = transmit_sources_.back().get();
            log_d("create new one in the ts! [%s] -> [%s]", MaskUrlCredentials(p.src).c_str(),
                  MaskUrlCredentials(p.dst).c_str());
        }
        if (source->loop_url_ != p.dst) {
            std::memcpy(source->ts_ip_, p.ip, sizeof source->ts_ip_);
            source->ts_port_ = p.port;
            source->InitTransmit();
            source->url_ = p.src;
            source->loop_url_ = p.dst;
        }
    }

    transmit_cmd_ = kept.size() > 2 ? BuildCommand(kept) : std::string();
    AutoSaveCommandCnt();
    save_->SetSlot(2, transmit_cmd_);
    DebugPrint("SetTransmitHandler", 588);
    return 1;
}

int CommandMap_KALVe::GetTransmitHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    std::string reply = transmit_cmd_;
    if (!reply.empty()) {
        size_t at = reply.find("SetTransmit");
        if (at != std::string::npos) reply.replace(at, 11, items[0]);
    } else {
        reply = BuildCommand({items[0], videowall_id_});
    }
    ACK(reply.c_str(), items, 2);
    return 1;
}

// ---- subtitle relay ----

int CommandMap_KALVe::SubtitleOsdHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    if (items.size() != 2 && items.size() != 4) {
        log_e("KALVe CMD Format Error!");
        return 0;
    }

    bool enable = false;
    bool transparent = false;
    std::string background = "#000000";
    std::string direction = "left";
    int startX = 0;
    int startY = 0;
    int high = 0;
    int cycle = 0;

    if (items.size() == 4) {
        std::vector<std::string> place = kalve_->isArray(items[2]) ? kalve_->GetKALVeValues(items[2])
                                                                   : std::vector<std::string>();
        std::vector<std::string> look = kalve_->isArray(items[3]) ? kalve_->GetKALVeValues(items[3])
                                                                  : std::vector<std::string>();
        if (place.size() != 3 || look.size() != 4) {
            log_e("KALVe CMD Format Error!");
            return 0;
        }
        enable = true;
        startX = str2int(place[0]);
        startY = str2int(place[1]);
        high = str2int(place[2]);
        transparent = str2int(look[0]) != 0;
        background = look[1];
        cycle = str2int(look[2]);
        direction = look[3];

        if (startX < 0 || startX > wall_length_) {
            log_w("subtitle osd \"osd_start_x\" overflow.");
            startX = 0;
        }
        if (high < 0 || high > g_shell.gOsdMaxHeight) {
            log_w("subtitle osd \"osd_high\" overflow.");
            high = g_shell.gOsdMaxHeight;
        }
        if (startY < 0 || static_cast<long long>(startY) > static_cast<long long>(own_rect_.u32Height) - high) {
            log_w("subtitle osd \"osd_start_y\" overflow.");
            startY = 0;
        }
        if (background.size() != 7 || background[0] != '#') {
            log_w("subtitle osd \"background_color\" overflow.");
            background = "#000000";
        }
        if (direction != "left" && direction != "right") {
            log_w("subtitle osd \"direction\" overflow.");
            direction = "left";
        }
    }

    // The display loop reads the subtitle pictures beside the program; they
    // are kept with the stored files.
    box::MakeSymlink("/data/server_data/storage/osd1.yuv", "./osd1.yuv");
    box::MakeSymlink("/data/server_data/storage/osd2.yuv", "./osd2.yuv");

    cJSON* array = cJSON_CreateArray();
    cJSON* advanced = cJSON_CreateObject();
    cJSON_AddStringToObject(advanced, "Type", "System");
    cJSON_AddStringToObject(advanced, "Function", "setAdvancedConfig");
    cJSON* advancedValue = cJSON_CreateObject();
    cJSON_AddTrueToObject(advancedValue, "en_title_osd");
    cJSON_AddItemToObject(advanced, "Value", advancedValue);
    cJSON_AddItemToArray(array, advanced);

    cJSON* set = cJSON_CreateObject();
    cJSON_AddStringToObject(set, "Type", "OSD");
    cJSON_AddStringToObject(set, "Function", "setSubtitleOSD");
    cJSON* setValue = cJSON_CreateObject();
    cJSON_AddBoolToObject(setValue, "transparent", transparent);
    cJSON_AddStringToObject(setValue, "videowall_id", videowall_id_.c_str());
    cJSON_AddNumberToObject(setValue, "total_length", wall_length_);
    cJSON_AddNumberToObject(setValue, "pos_x", own_rect_.s32X);
    cJSON_AddNumberToObject(setValue, "pos_y", startY);
    cJSON_AddNumberToObject(setValue, "osd_high", high);
    cJSON_AddStringToObject(setValue, "background_color", background.c_str());
    cJSON_AddNumberToObject(setValue, "cycle", cycle);
    cJSON_AddStringToObject(setValue, "direction", direction.c_str());
    cJSON_AddItemToObject(set, "Value", setValue);
    cJSON_AddItemToArray(array, set);

    cJSON* ctrl = cJSON_CreateObject();
    cJSON_AddStringToObject(ctrl, "Type", "OSD");
    cJSON_AddStringToObject(ctrl, "Function", "ctrlSubtitleOSD");
    cJSON* ctrlValue = cJSON_CreateObject();
    cJSON_AddBoolToObject(ctrlValue, "enable", enable);
    cJSON_AddNumberToObject(ctrlValue, "text_x_start", startX);
    cJSON_AddBoolToObject(ctrlValue, "move", cycle >= 1);
    cJSON_AddItemToObject(ctrl, "Value", ctrlValue);
    cJSON_AddItemToArray(array, ctrl);

    char* text = cJSON_PrintUnformatted(array);
    cJSON_Delete(array);
    if (text == nullptr) {
        log_e("subtitle osd: the JSON text cannot be made");
        return 0;
    }
    std::string json(text);
    cJSON_free(text);

    UDPSocket socket;
    if (socket.CreateUDPClient(kLocalHost, kOwnCommandPort, true, false) >= 0) {
        socket.SetRevBuf(32);
        SendDatagram(socket, kLocalHost, kOwnCommandPort, json);
        socket.CloseUDPSocket();
    }
    return 1;
}

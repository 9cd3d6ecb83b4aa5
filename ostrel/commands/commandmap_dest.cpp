// Stream destination commands: where the video streams ("setMulticast"),
// the audio ("setAuMulticast") and the snapshots ("setSnapMulticast") are
// sent, and "connect", with which a processor pulls the main stream to
// itself. Each keeps the stored setting (what a restart starts with) and
// the live entry the senders read for every packet.

#include "stream/stream_push.h"
#include "commands/commandmap.h"

#include <cstring>
#include <memory>

#include "common_fun.h"
#include "commands/commandmap_fields.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "settings/prt.h"
#include "singleton.h"
#include "settings/software_config.h"
#include "stream/stream_state.h"

using ostrel_cmd::StreamDestinationFits;
using ostrel_cmd::MemberNumber;
using ostrel_cmd::MemberText;

namespace {

typedef SoftwareConfig C;

int Num(C& cfg, int id) { return str2int(cfg.GetConfig(id)); }

// Every frame from now on is a key frame until the stream-push loop puts
// the configured GOP back: a new receiver can start decoding at once.
void ForceKeyFrame(int chn) {
    HI35xx_COMM_VENC_SetRcAttr(chn, 1);
    HI35xx_COMM_VENC_RequestIDR(chn);
}

bool IsNspc(const cJSON* value) {
    const char* from = MemberText(value, "cmd_frome");
    return from != nullptr && strcmp(from, "nspc") == 0;
}

// The address member of a destination: stored when it is a dotted quad
// that fits the live field; true when stored.
bool StoreAddress(C& cfg, const cJSON* value, int id, const char* what) {
    const char* ip = MemberText(value, "mcast_ip");
    if (ip == nullptr) return false;
    if (!StreamDestinationFits(ip, sizeof(g_params.viParam.mcast_ip[0])) || cfg.SetConfig(id, ip) == 0) {
        PRT("set %s->mcast_ip set failed\n", what);
        return false;
    }
    return true;
}

bool StorePort(C& cfg, const cJSON* value, int id, const char* what) {
    int n = 0;
    if (!MemberNumber(value, "mcast_port", &n)) return false;
    if (n < 1 || n > 65535 || cfg.SetConfig(id, n) == 0) {
        PRT("set %s->mcast_port set failed\n", what);
        return false;
    }
    return true;
}

bool StoreNumber(C& cfg, const cJSON* value, const char* member, int id, int lo, int hi, const char* what) {
    int n = 0;
    if (!MemberNumber(value, member, &n)) return false;
    if (n < lo || n > hi || cfg.SetConfig(id, n) == 0) {
        PRT("set %s->%s set failed\n", what, member);
        return false;
    }
    return true;
}

struct VideoDest {
    const char* name;
    int enable, ip, port, len, delay, num;
};
const VideoDest kChn0Dests[] = {
    {"main", C::kChn0_M_McastEnable, C::kChn0_M_McastIp, C::kChn0_M_McastPort, C::kChn0_M_McastLen,
     C::kChn0_M_McastDelay, C::kChn0_M_McastNum},
    {"sub0", C::kChn0_S0_McastEnable, C::kChn0_S0_McastIp, C::kChn0_S0_McastPort, C::kChn0_S0_McastLen,
     C::kChn0_S0_McastDelay, C::kChn0_S0_McastNum},
    {"sub1", C::kChn0_S1_McastEnable, C::kChn0_S1_McastIp, C::kChn0_S1_McastPort, C::kChn0_S1_McastLen,
     C::kChn0_S1_McastDelay, C::kChn0_S1_McastNum},
};
const VideoDest kUvcDests[] = {
    {"main", C::kUVC_M_McastEnable, C::kUVC_M_McastIpAddr, C::kUVC_M_McastPort, -1, -1, -1},
    {"sub0", C::kUVC_S0_McastEnable, C::kUVC_S0_McastIpAddr, C::kUVC_S0_McastPort, -1, -1, -1},
};

int FindDest(const VideoDest* dests, int count, const char* name) {
    if (name == nullptr) return -1;
    for (int i = 0; i < count; ++i)
        if (strcmp(dests[i].name, name) == 0) return i;
    return -1;
}

void SetChn0Stream(C& cfg, const cJSON* value, int s, bool nspc) {
    const VideoDest& d = kChn0Dests[s];
    // Whether the sender of a switch-off is the stream's current receiver.
    const char* source = MemberText(value, "source_ip");
    const bool mismatch = source != nullptr && ParamText(g_params.viParam.mcast_ip[s]) != source;

    int v = 0;
    if (MemberNumber(value, "mcast_enable", &v)) {
        if (nspc) {
            // For the running program only: the stored enable stays.
            g_params.viParam.mcast_enable[s] = v != 0 ? Num(cfg, d.enable) : 0;
            if (g_params.viParam.mcast_enable[s] != 0) ForceKeyFrame(s);
        } else {
            // A switch-off from a receiver that is not the current one
            // changes nothing.
            if (mismatch && v == 0) v = Num(cfg, d.enable);
            if (cfg.SetConfig(d.enable, v) == 0) PRT("set mcast->mcast_enable set failed\n");
            g_params.viParam.mcast_enable[s] = Num(cfg, d.enable);
            if (g_params.viParam.mcast_enable[s] != 0) ForceKeyFrame(s);
        }
    }
    if (StoreAddress(cfg, value, d.ip, "mcast") && cfg.GetConfig(d.ip) != ParamText(g_params.viParam.mcast_ip[s])) {
        // The sender takes the new address when it joins the new group.
        g_stream.mcast_ship[s] = 1;
        ForceKeyFrame(s);
    }
    if (StorePort(cfg, value, d.port, "mcast")) g_params.viParam.mcast_port[s] = Num(cfg, d.port);
    StoreNumber(cfg, value, "mcast_len", d.len, 1, 65507, "mcast");
    StoreNumber(cfg, value, "mcast_delay", d.delay, 0, 1000000, "mcast");
    if (StoreNumber(cfg, value, "mcast_num", d.num, 0, ostrel_cmd::kMaxStreamRepeats, "mcast"))
        g_params.viParam.mcast_num[s] = Num(cfg, d.num);
}

}  // namespace

bool CommandMap::SetMulticastHandler(cJSON* value) {
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    const bool nspc = IsNspc(value);
    const char* channel = MemberText(value, "channel");
    const char* name = MemberText(value, "name");
    if (channel != nullptr && strcmp(channel, "chn0") == 0) {
        const int s = FindDest(kChn0Dests, 3, name);
        if (s < 0)
            PRT("set mcast failed:name error\n");
        else
            SetChn0Stream(*cfg, value, s, nspc);
    } else if (channel != nullptr && strcmp(channel, "uvc") == 0) {
        const int s = FindDest(kUvcDests, 2, name);
        if (s < 0) {
            PRT("set mcast failed:name error\n");
        } else {
            const VideoDest& d = kUvcDests[s];
            if (!nspc) StoreNumber(*cfg, value, "mcast_enable", d.enable, INT_MIN, INT_MAX, "mcast");
            StoreAddress(*cfg, value, d.ip, "mcast");
            StorePort(*cfg, value, d.port, "mcast");
        }
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}

bool CommandMap::SetAuMulticastHandler(cJSON* value) {
    struct AudioDest {
        const char* name;
        int enable, ip, port;
        bool nspcKeepsStored;  // an nspc command leaves the stored enable in force
    };
    static const AudioDest kDests[] = {
        {"hdmi0", C::kHdmi0_Au_McastEnable, C::kHdmi0_Au_McastIp, C::kHdmi0_Au_McastPort, true},
        {"3.5mm", C::kAnalog_Au_McastEnable, C::kAnalog_Au_McastIp, C::kAnalog_Au_McastPort, false},
        {"I2S", C::kI2s_Au_McastEnable, C::kI2s_Au_McastIp, C::kI2s_Au_McastPort, false},
    };
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    const bool nspc = IsNspc(value);
    const char* name = MemberText(value, "name");
    const AudioDest* d = nullptr;
    for (const AudioDest& row : kDests)
        if (name != nullptr && strcmp(row.name, name) == 0) d = &row;
    if (d != nullptr) {
        int v = 0;
        if (MemberNumber(value, "mcast_enable", &v)) {
            if (!nspc) {
                if (cfg->SetConfig(d->enable, v) == 0) PRT("set au mcast->mcast_enable set failed\n");
                g_params.viParam.au_mcast_enable = Num(*cfg, d->enable);
            } else if (d->nspcKeepsStored) {
                g_params.viParam.au_mcast_enable = Num(*cfg, d->enable);
            } else {
                g_params.viParam.au_mcast_enable = v != 0 ? Num(*cfg, d->enable) : 0;
            }
        }
        if (StoreAddress(*cfg, value, d->ip, "au mcast")) {
            const std::string ip = cfg->GetConfig(d->ip);
            if (ip != g_params.viParam.au_mcast_ip) g_stream.Amcast_ship = 1;
            CopySettingText(g_params.viParam.au_mcast_ip, sizeof(g_params.viParam.au_mcast_ip), ip, "audio multicast address");
        }
        if (StorePort(*cfg, value, d->port, "au mcast")) g_params.viParam.au_mcast_port = Num(*cfg, d->port);
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}

bool CommandMap::SetSnapMulticastHandler(cJSON* value) {
    const char* channel = MemberText(value, "channel");
    if (channel == nullptr) return true;
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    const bool nspc = IsNspc(value);
    int v = 0;
    if (strcmp(channel, "chn0") == 0) {
        if (MemberNumber(value, "mcast_enable", &v)) {
            g_params.viParam.snap_mcast_enable = v;
            if (!nspc && cfg->SetConfig(C::kChn0_Snap_McastEnable, v) == 0)
                PRT("set snap mcast->mcast_enable set failed\n");
        }
        if (StoreAddress(*cfg, value, C::kChn0_Snap_McastIp, "snap mcast")) {
            const std::string ip = cfg->GetConfig(C::kChn0_Snap_McastIp);
            if (ip != g_params.viParam.snap_mcast_ip) g_stream.Smcast_ship = 1;
            CopySettingText(g_params.viParam.snap_mcast_ip, sizeof(g_params.viParam.snap_mcast_ip), ip, "snapshot multicast address");
        }
        if (StorePort(*cfg, value, C::kChn0_Snap_McastPort, "snap mcast"))
            g_params.viParam.snap_mcast_port = Num(*cfg, C::kChn0_Snap_McastPort);
        // The snapshot rate reaches the JPEG encoder: whole frames per
        // second it can give.
        StoreNumber(*cfg, value, "mcast_freq", C::kChn0_Snap_McastFreq, 1, 240, "snap mcast");
        if (StoreNumber(*cfg, value, "mcast_level", C::kChn0_Snap_McastLevel, 0, 1000000, "snap mcast"))
            g_params.viParam.snap_mcast_level = Num(*cfg, C::kChn0_Snap_McastLevel);
        const int freq = Num(*cfg, C::kChn0_Snap_McastFreq);
        if (g_params.viParam.snap_mcast_enable != 0 && g_params.viParam.snap_mcast_freq != freq) {
            g_params.viParam.snap_mcast_freq = freq;
            HI_S32 rc = HI35xx_COMM_VENC_SetFrameRate(g_params.viParam.stream_count, g_params.viParam.vi_frame_rate, freq);
            if (rc != 0) {
                PRT("HI35xx_COMM_VENC_SetFrameRate error 0x%x\n", static_cast<unsigned>(rc));
                return true;
            }
        }
    } else if (strcmp(channel, "uvc") == 0) {
        if (!nspc) StoreNumber(*cfg, value, "mcast_enable", C::kUVC_SnapMcastEnable, INT_MIN, INT_MAX, "snap mcast");
        StoreAddress(*cfg, value, C::kUVC_SnapMcastIpAddr, "snap mcast");
        StorePort(*cfg, value, C::kUVC_SnapMcastPort, "snap mcast");
        StoreNumber(*cfg, value, "mcast_freq", C::kUVC_SnapFrmRate, 1, 240, "snap mcast");
    }
    AckSaved(cfg->SaveConfig() != 0);
    return true;
}

bool CommandMap::SetMcastConnect(cJSON* value) {
    std::shared_ptr<C> cfg = Singleton<C>::instance();
    const char* src = MemberText(value, "src_ip");
    const bool mine = src != nullptr && !localip_.empty() && localip_ == src;
    const char* dstText = MemberText(value, "dst_ip");
    const std::string dst = dstText ? dstText : "";
    const bool same = dstText != nullptr && dst == ParamText(g_params.viParam.mcast_ip[0]);
    int port = 0;
    if (!MemberNumber(value, "dst_port", &port)) port = 0;

    if (!mine && same) {
        // Another encoder feeds this receiver now.
        g_params.viParam.mcast_enable[0] = 0;
    } else if (mine) {
        // The address goes into the sender's fixed field and onto its
        // socket: only a dotted quad that fits (or none at all) is taken.
        if ((!dst.empty() && !StreamDestinationFits(dst.c_str(), sizeof(g_params.viParam.mcast_ip[0]))) || port < 0 ||
            port > 65535) {
            PRT("connect dst_ip or dst_port refused\n");
        } else {
            g_params.viParam.mcast_enable[0] = 1;
            SetParamText(g_params.viParam.mcast_ip[0], sizeof(g_params.viParam.mcast_ip[0]), dst.c_str());
            g_params.viParam.mcast_port[0] = port;
            // The address is given here, not in the setting: a re-join still
            // pending (from the start, or an earlier "setMulticast") would
            // put the stored address back in its place.
            g_stream.mcast_ship[0] = 0;
            ForceKeyFrame(0);
        }
    }
    bool saved = true;
    if (Num(*cfg, C::kAutoSave) == 1) {
        cfg->SetConfig(C::kChn0_M_McastEnable, g_params.viParam.mcast_enable[0]);
        cfg->SetConfig(C::kChn0_M_McastIp, ParamText(g_params.viParam.mcast_ip[0]));
        cfg->SetConfig(C::kChn0_M_McastPort, g_params.viParam.mcast_port[0]);
        saved = cfg->SaveConfig() != 0;
    }
    AckSaved(saved);
    return true;
}

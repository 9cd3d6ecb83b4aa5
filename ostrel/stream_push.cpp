#include "stream_push.h"

#include <cstdio>

#include "global.h"
#include "hi35xx_comm_fun.h"
#include "prt.h"
#include "send_sockets.h"
#include "software_config.h"
#include "singleton.h"
#include "ucast_list.h"

volatile unsigned char mcast_ship[3] = {1, 1, 1};

namespace {

const int kJpegPayload = 26;
const int kListPrintEvery = 600;

// The multicast address setting of each stream.
const SoftwareConfig::SoftWareConfigID kMcastIpSetting[3] = {
    SoftwareConfig::kChn0_M_McastIp, SoftwareConfig::kChn0_S0_McastIp, SoftwareConfig::kChn0_S1_McastIp};

}  // namespace

StreamSender::StreamSender(unsigned index, int channel) : index_(index), channel_(channel) {
    OpenSenderSocket(a_, true);
    OpenSenderSocket(b_, false);
}

void StreamSender::Rejoin() {
    CopySettingText(viParam.mcast_ip[index_], sizeof(viParam.mcast_ip[index_]),
                    Singleton<SoftwareConfig>::instance()->GetConfig(kMcastIpSetting[index_]), "stream multicast address");
    RejoinGroup(a_, viParam.mcast_ip[index_]);
    mcast_ship[index_] = 0;
}

void StreamSender::SendUnit(const uint8_t* unit, size_t length, uint8_t frameId, unsigned width, unsigned height) {
    int highest = -1;
    const int count = CountDownUcast(static_cast<int>(index_), &highest);
    multicast_ = MultCastCtrl_num < 0 || count > MultCastCtrl_num;
    if (!multicast_) {
        if (list_counter_ == 0 && count > 0) {
            const UCAST_SLOT_S& slot = UcastList[index_];
            for (int i = 0; i <= highest; ++i) {
                const int life = slot.life[i].load();
                if (life >= 1) printf("stream[%u]: %d, %s, %d; ", index_, i, slot.ip[i], life);
            }
            printf("\n");
        }
        list_counter_ = (list_counter_ + 1) % kListPrintEvery;
    }

    const int venc = viParam.venc_type[index_];
    const bool key = StreamUnitIsKeyFrame(unit, length) || venc == kJpegPayload;
    if (key) {
        ++key_run_;
        send_ = viParam.mcast_enable[index_] != 0;
    } else {
        key_run_ = 0;
        if (viParam.mcast_enable[index_] == 0) send_ = false;
    }

    if (send_) {
        if (mcast_ship[index_]) Rejoin();
        if (frame_number_ >= 256) frame_number_ = 0;
        StreamPacketInfo info;
        info.frameCounter = static_cast<uint8_t>(frame_number_);
        info.frameId = frameId;
        if (venc == kJpegPayload)
            info.flags = kStreamFlagJpeg;
        else
            info.flags = static_cast<uint8_t>((key ? kStreamFlagKeyFrame : 0) | (v_type[index_] == 2 ? kStreamFlagH265 : 0));
        info.frameRate = static_cast<uint8_t>(viParam.dst_frame_rate[index_] & 0xFF);
        info.width = static_cast<uint16_t>(width);
        info.height = static_cast<uint16_t>(height);
        info.channel = static_cast<uint8_t>(channel_);
        info.kind = 'V';
        if (cutter_.Start(info, unit, length)) SendPackets(highest);
    }
    frame_number_ = static_cast<uint16_t>(frame_number_ + 1);
}

void StreamSender::SendPackets(int highest) {
    const int repeats = viParam.mcast_num[index_];
    const unsigned port = static_cast<unsigned>(viParam.mcast_port[index_]);
    for (int r = 0; r < repeats; ++r) {
        for (size_t p = 0; p < cutter_.count(); ++p) {
            const long bytes = static_cast<long>(cutter_.Build(p));
            const char* packet = reinterpret_cast<const char*>(cutter_.packet());
            if (multicast_) {
                a_.SendTo(viParam.mcast_ip[index_], port, packet, bytes);
                continue;
            }
            ForEachUnicastReceiver(static_cast<int>(index_), highest, a_, b_,
                                   [&](const char* ip, UDPSocket& s) { s.SendTo(ip, port, packet, bytes); });
        }
    }
}

void RestoreGop(int channel, int configuredGop, int keyRun) {
    int gop = 0;
    if (HI35xx_COMM_VENC_GetRcAttr(channel, &gop) != 0) return;
    if (gop != configuredGop && keyRun > 3 && vi_flag) HI35xx_COMM_VENC_SetRcAttr(channel, configuredGop);
}

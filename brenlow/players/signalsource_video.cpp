// The video half of a signal source: frame-rate estimate, the 60-slot frame
// pattern on the display's frame clock, parameter sets sent in front of the
// next picture, the decode budget, and the decoder feed (or the relay).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "elog.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "mpi_vdec.h"
#include "mpi_vpss.h"
#include "players/signalsource.h"
#include "players/signalsource_engine.h"

#define LOG_TAG "SignalSource"

namespace {

// Offset of the NAL header behind a leading start code; 0 when the data
// does not begin with one.
unsigned NalHeaderOffset(const uint8_t* p, unsigned len) {
    if (len >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    if (len >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    return 0;
}

}  // namespace

bool DecodeBudgetExceeded(unsigned wnd, bool key) {
    if (wnd > 15) return false;
    int n = g_shell.gVdecChnMax < 16 ? g_shell.gVdecChnMax : 16;
    if (n < 1) return false;
    double load = 0.0;
    for (int i = 0; i < n; ++i) {
        int c = g_shell.gSignalPri[i];
        if (c < 0 || c > 15) continue;
        load += g_shell.gStreamFrameRate[c] * g_compositor.gdVdecPicNum[c];
        if (c == static_cast<int>(wnd)) break;
    }
    if (load < 280.0) return false;
    return !(g_compositor.vdec_win_num[wnd] > 0 && key);
}

void SignalSource::BuildSlotMap(int rate) {
    if (rate < 1) rate = 1;
    if (rate > 60) rate = 60;
    std::memset(slot_map_, 0, sizeof slot_map_);
    double step = 60.0 / rate;
    slot_map_[0] = 1;
    for (int k = 1; k < rate; ++k) {
        int s = static_cast<int>(k * step + 0.5);
        if (s > 59) s = 59;
        slot_map_[s] = 1;
    }
}

// Parameter sets, SEI and delimiters are held back to go in front of the
// next picture; pictures themselves, however small, never are.
bool SignalSource::HoldAsParameterSet(int type, const uint8_t* data, unsigned len) const {
    if (len + static_cast<unsigned>(prefix_len_) > static_cast<unsigned>(kPrefixSize) - 1) return false;
    unsigned h = NalHeaderOffset(data, len);
    if (h == 0) return false;
    if (type == VIDEO_H264) {
        int nal = data[h] & 0x1F;
        return nal == 6 || nal == 7 || nal == 8 || nal == 9;
    }
    if (type == VIDEO_H265) {
        int nal = (data[h] >> 1) & 0x3F;
        return nal == 32 || nal == 33 || nal == 34 || nal == 35 || nal == 39 || nal == 40;
    }
    return false;
}

void SignalSource::on_video(int type, int width, int height, void* data, unsigned len, unsigned long long pts,
                            unsigned wnd) {
    // Tracing every unit is only wanted while chasing an RTSP problem, so it
    // needs both the verbose level and a keyword starting "rtsp".
    if (data != nullptr && len >= 5 && elog_get_filter_lvl() == ELOG_LVL_VERBOSE &&
        strncmp(elog_get_filter_kw(), "rtsp", 4) == 0) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        printf("\r<rtsp> [wnd:%d] video_type: %d, video_width: %d, video_heigth: %d, len: %d, pts: %lld "
               "[%#x %#x %#x %#x %#x]",
               static_cast<int>(wnd), type, width, height, static_cast<int>(len), static_cast<long long>(pts), b[0],
               b[1], b[2], b[3], b[4]);
    }
    if (!b_video_ || static_cast<int>(wnd) == -1 || data == nullptr || len == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bool relayOnly = static_cast<int>(wnd) < 0;
    if (!relayOnly && wnd > 15) wnd &= 15;

    // Frame-rate estimate from the time stamps (milliseconds).
    if (pts > last_pts_) {
        rate_cnt_ += 1;
        pts_sum_ += static_cast<double>(pts - last_pts_);
        if ((rate_cnt_ >= 3 && b_first_estimate_) || rate_cnt_ >= 60) {
            int rate = 60;
            if (pts_sum_ != 0.0) {
                rate = static_cast<int>(rate_cnt_ * 1000.2 / pts_sum_ + 0.5);
                if (rate < 10) rate = 10;
                if (rate > 60) rate = 60;
            }
            fps_ = rate;
            b_first_estimate_ = 0;
            rate_cnt_ = 0;
            pts_sum_ = 0;
            BuildSlotMap(rate);
        }
    }

    unsigned h = NalHeaderOffset(p, len);
    if (type == VIDEO_H264 && h != 0) {
        int nal = p[h] & 0x1F;
        b_key_ = (nal == 5 || nal == 6 || nal == 7 || nal == 8) ? 1 : 0;
    }

    if (HoldAsParameterSet(type, p, len)) {
        std::memcpy(prefix_ + prefix_len_, p, len);
        prefix_len_ += static_cast<int>(len);
        last_pts_ = pts;
        return;
    }

    // Frame slot: the marked slot nearest the display clock, or the next one
    // after the last frame while the stream keeps in step.
    int F = g_shell.gFrameID.load();
    if (F < 0 || F > 59) F = ((F % 60) + 60) % 60;
    int d = 0;
    for (int i = 0; i < 30; ++i) {
        if (slot_map_[(F + i) % 60]) {
            d = (F + i) % 60;
            break;
        }
        if (slot_map_[(F - i + 60) % 60]) {
            d = (F - i + 60) % 60;
            break;
        }
    }
    int f = 0;
    for (int j = 1; j < 60; ++j) {
        if (slot_map_[(frame_slot_ + j) % 60]) {
            f = (frame_slot_ + j) % 60;
            break;
        }
    }
    if (F != last_frame_id_) {
        int diff = std::abs(f - d);
        int q = 120 / (fps_ > 0 ? fps_ : 60);
        if (diff > q && 60 - diff > q) f = d;
    }
    frame_slot_ = f;
    last_frame_id_ = F;

    if (!g_shell.gbEnKvmMode && b_transmit_) {
        std::lock_guard<std::mutex> lock(mutex_);
        TransmitVideo(type, width, height, p, len, static_cast<unsigned>(frame_slot_), static_cast<unsigned>(fps_),
                      static_cast<unsigned>(ts_video_cnt_));
        ts_video_cnt_ += 1;
        prefix_len_ = 0;
        last_pts_ = pts;
        return;
    }
    if (relayOnly) {
        prefix_len_ = 0;
        last_pts_ = pts;
        return;
    }

    g_shell.gStreamFrameRate[wnd] = fps_;
    if (DecodeBudgetExceeded(wnd, b_key_ != 0)) {
        prefix_len_ = 0;
        last_pts_ = pts;
        return;
    }
    unsigned long long stamp = static_cast<unsigned>(frame_slot_) | (static_cast<unsigned>(fps_) << 16);
    if (prefix_len_ > 0) DecodeVideo(prefix_, static_cast<unsigned>(prefix_len_), stamp, wnd, type, width, height);
    DecodeVideo(p, len, stamp, wnd, type, width, height);
    prefix_len_ = 0;
    last_pts_ = pts;
}

void SignalSource::on_loopvideo(int type, int width, int height, void* data, unsigned len, unsigned slotrate,
                                unsigned wnd, bool key) {
    if (!b_video_ || static_cast<int>(wnd) == -1 || data == nullptr) return;
    b_key_ = key ? 1 : 0;
    DecodeVideo(data, len, slotrate, wnd, type, width, height);
}

int SignalSource::DecodeVideo(const void* data, unsigned len, unsigned long long stamp, unsigned vdchn, int type,
                              int width, int height) {
    if (type == VIDEO_H265) return 1;
    int max = g_shell.gVdecChnMax < 16 ? g_shell.gVdecChnMax : 16;
    if (static_cast<int>(vdchn) < 0 || static_cast<int>(vdchn) >= max || !g_shell.gbSendStream) return 1;
    int chn = static_cast<int>(vdchn);

    for (VDEC_SEPARATE_S& rec : g_compositor.stVdecSeparate) {
        if (rec.active && rec.srcChn == chn) {
            if (b_key_) rec.toggle = rec.toggle ? 0 : 1;
            if (rec.toggle) chn = rec.sepChn;
            break;
        }
    }

    if (width == 0) width = 1920;
    if (height == 0) height = 1080;
    hiSIZE_S pic = {1920, 1080};
    VDEC_CHN_ATTR_S attr;
    std::memset(&attr, 0, sizeof attr);
    if (HI_MPI_VDEC_GetChnAttr(chn, &attr) == HI_SUCCESS) pic = {attr.u32PicWidth, attr.u32PicHeight};
    if (type != video_type_ || static_cast<unsigned>(width) != pic.u32Width ||
        static_cast<unsigned>(height) != pic.u32Height) {
        bool switched = true;
        if (video_type_ == VIDEO_H264) {
            log_d("[%d]loopvideo 264 = video_type: %d", chn, type);
            hiSIZE_S size = {static_cast<HI_U32>(width), static_cast<HI_U32>(height)};
            if (ss_engine::VdecProtocolSwitch(chn, PT_H264, size) != 0) {
                log_e("vdchn: %d, VdecProtocolSwitch failed!", chn);
                switched = false;
            }
        }
        if (switched || video_type_ == -1) {
            video_type_ = type;
            log_d("[%d] %d | %d x %d", chn, type, width, height);
        }
    }

    VDEC_STREAM_S stream;
    std::memset(&stream, 0, sizeof stream);
    stream.pu8Addr = const_cast<HI_U8*>(static_cast<const HI_U8*>(data));
    stream.u32Len = len;
    stream.u64PTS = stamp & 0xFFFFFFFFull;
    stream.bEndOfFrame = HI_FALSE;
    stream.bEndOfStream = HI_FALSE;
    if (HI_MPI_VDEC_SendStream(chn, &stream, 0) != HI_SUCCESS) return 0;

    if (!g_shell.gbLowLatency) {
        VIDEO_FRAME_INFO_S frame;
        while (HI_MPI_VDEC_GetImage(chn, &frame, 0) == HI_SUCCESS) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& w : vochn_map_) HI_MPI_VPSS_SendFrame(static_cast<VPSS_GRP>(w.first), &frame, 0);
            }
            HI_MPI_VDEC_ReleaseImage(chn, &frame);
        }
    }
    return 1;
}

// The encoder's frame paths: the video loop (captured frame -> main encoder
// and scalers), one push loop per stream (access units -> RTSP) and the
// audio loop (left/right frames -> AAC or G.711 -> RTSP), with the audio
// module start and stop.

#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "aacenc.h"
#include "audio_g711.h"
#include "box_clock.h"
#include "elog.h"
#include "media/pcm_collector.h"
#include "settings/prt.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "librtsp.h"
#include "mpi_ai.h"
#include "mpi_ao.h"
#include "mpi_venc.h"
#include "mpi_vi.h"
#include "mpi_vpss.h"
#include "sample_comm.h"
#include "singleton.h"
#include "stream/send_sockets.h"
#include "media/osd_title.h"
#include "settings/software_config.h"
#include "stream_packet.h"
#include "stream/ucast_list.h"
#include "udp_socket.h"
#include "stream/venc_fetch.h"
#include "stream/stream_push.h"
#include "media/media_state.h"
#include "media/vgs_line_server.h"
#include "stream/stream_state.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"


namespace {

const unsigned kMaxPcmBytes = 2048;  // 1024 samples of one channel

unsigned NowMs() {
    timeval now;
    gettimeofday(&now, nullptr);
    return static_cast<unsigned>(static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000);
}

bool Board(const char* id) { return strcmp(g_params.hw_info_, id) == 0; }

// The highest encoder descriptor seen; every push thread raises it.
std::atomic<int> maxfd{0};

}  // namespace

int aacenc::enc(const short* left, const short* right, int bytes, unsigned char* out, int* outLen) {
    const int samples = bytes / 2;
    std::vector<short> pcm(static_cast<size_t>(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        pcm[2 * i] = left[i];
        pcm[2 * i + 1] = right[i];
    }
    if (handle == nullptr) return -1;
    return AACEncoderFrame(handle, pcm.data(), out, outLen);
}

// ---------------------------------------------------------------- video

namespace {

const unsigned kFrameStampRegisters[7] = {0x130D0900, 0x130D4900, 0x130D8900, 0x130DC900,
                                          0x130E4900, 0x130E8900, 0x130EC900};

enum class Stamp { kNone, kUsed, kDrop };

// Looks the frame's buffer up in the stamp registers. A usable stamp gives
// the frame-clock id and frees its register.
Stamp ReadFrameStamp(HI_U32 lumaPhys, int* id) {
    for (unsigned addr : kFrameStampRegisters) {
        unsigned value = 0;
        Hi_GetReg(addr, &value);
        if ((value >> 8) != (lumaPhys >> 8)) continue;
        const unsigned number = value & 0xFF;
        if (number == 0xFF) return Stamp::kDrop;
        *id = static_cast<int>((number + 63) % 60);
        Hi_SetReg(addr, 0);
        return Stamp::kUsed;
    }
    return Stamp::kNone;
}

}  // namespace

int HimppMaster::StartVideoGet() {
    // The mark frames were made and cleared with the pool (InitHimpp): the
    // mark server may have drawn into them before this thread runs.
    VIDEO_FRAME_INFO_S titleColor, titleMask;
    HI35xx_StructureVFrmInfo(&titleColor, 2, static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_));
    HI35xx_StructureVFrmInfo(&titleMask, 3, static_cast<HI_U32>(max_width_), static_cast<HI_U32>(max_height_));
    RECT_S title = {0, 0, 0, 0};
    bool drop = false;
    while (g_media.pthread_running_viget) {
        if (!g_media.l_startloop.load()) {
            usleep(500);
            continue;
        }
        VIDEO_FRAME_INFO_S frame;
        HI_S32 rc = HI_MPI_VI_GetFrame(vi_chn_, &frame, 1000);
        if (rc != HI_SUCCESS) {
            if (g_media.pthread_running_viget) PRT("get vi frame err:0x%x\n", rc);
            continue;
        }
        bool use = true;
        if (g_media.vi_flag) {
            int id = g_media.pts;
            const Stamp stamp = ReadFrameStamp(frame.stVFrame.u32PhyAddr[0], &id);
            if (stamp == Stamp::kDrop) drop = true;
            // After a frame marked unusable, frames without a stamp go too.
            if (stamp == Stamp::kDrop || (stamp == Stamp::kNone && drop)) use = false;
            if (stamp == Stamp::kUsed) g_media.pts = id;
        } else {
            g_media.pts = g_media.glFrameID.load();
        }
        if (use) {
            // The frame-clock id rides in the top byte of the time stamp; the
            // encoder carries it into its stream packs.
            frame.stVFrame.u64pts = (frame.stVFrame.u64pts & 0x00FFFFFFFFFFFFFFull) |
                                    (static_cast<HI_U64>(static_cast<HI_U8>(g_media.pts)) << 56);
            if (g_params.viParam.osd_enable == 1) {
                if (g_media.osd_chng) {
                    RebuildTitle(&titleColor, &titleMask, cap_width_, cap_height_, &title);
                    g_media.osd_chng = 0;
                }
                DrawTitle(&frame, &titleColor, &titleMask, title);
            }
            if (g_media.start_mark_flag) DrawMarks(&frame);
            VIDEO_FRAME_INFO_S copy = frame;
            rc = HI_MPI_VENC_SendFrame(venc_chn_[0], &frame, -1);
            if (rc != HI_SUCCESS) PRT("VencChn_[%d] Send Frame failed:0x%x\n", venc_chn_[0], rc);
            frame = copy;
            rc = HI_MPI_VPSS_SendFrame(0, &frame, -1);
            if (rc != HI_SUCCESS) PRT("VPSS 0 Send Frame failed:0x%x\n", rc);
            rc = HI_MPI_VPSS_SendFrame(1, &frame, -1);
            if (rc != HI_SUCCESS) PRT("VPSS 1 Send Frame failed:0x%x\n", rc);
            drop = false;
        }
        rc = HI_MPI_VI_ReleaseFrame(vi_chn_, &frame);
        if (rc != HI_SUCCESS) PRT("release vi frame err:0x%x\n", rc);
    }
    if (g_params.viParam.osd_enable == 1) ReleaseTitle();
    return 0;
}

void HimppMaster::DrawTitle(VIDEO_FRAME_INFO_S* frame, VIDEO_FRAME_INFO_S* color, VIDEO_FRAME_INFO_S* mask,
                            const RECT_S& title) {
    // Only the part of the title's rectangle inside the captured frame.
    const int x = title.s32X, y = title.s32Y;
    if (x < 0 || y < 0) return;
    const int w = std::min({static_cast<int>(title.u32Width), static_cast<int>(frame->stVFrame.u32Width) - x,
                            static_cast<int>(color->stVFrame.u32Width)});
    const int h = std::min({static_cast<int>(title.u32Height), static_cast<int>(frame->stVFrame.u32Height) - y,
                            static_cast<int>(color->stVFrame.u32Height)});
    if (w <= 0 || h <= 0) return;
    if (Hi35xx_IVE_And(frame, mask, frame, x, y, 0, 0, x, y, w, h, false, false) == 0) PRT("HI35xx_IVE_And failed!\n");
    if (Hi35xx_IVE_Or(frame, color, frame, x, y, 0, 0, x, y, w, h, true, true) == 0) PRT("HI35xx_IVE_Or failed!\n");
}

void HimppMaster::DrawMarks(VIDEO_FRAME_INFO_S* frame) {
    // The marks cover the captured picture, taken from the mark frames at the
    // capture rectangle's place; both are clipped to what the frame holds.
    const int x = static_cast<int>(g_params.viParam.vi_rect_x);
    const int y = static_cast<int>(g_params.viParam.vi_rect_y);
    const int w = std::min({cap_width_, static_cast<int>(frame->stVFrame.u32Width), max_width_ - x});
    const int h = std::min({cap_height_, static_cast<int>(frame->stVFrame.u32Height), max_height_ - y});
    if (w <= 0 || h <= 0) return;
    std::lock_guard<std::mutex> merging(MarkFramesLock());
    if (Hi35xx_IVE_And(frame, &g_media.st1Frame, frame, 0, 0, x, y, 0, 0, w, h, false, false) == 0)
        PRT("HI35xx_IVE_And failed!\n");
    if (Hi35xx_IVE_Or(frame, &g_media.st0Frame, frame, 0, 0, x, y, 0, 0, w, h, true, true) == 0)
        PRT("HI35xx_IVE_Or failed!\n");
}

// ---------------------------------------------------------------- stream push

bool HimppMaster::StartPushVenc(unsigned index) {
    if (Board("KTPB23015d_400_V1")) box::SleepMs(5000);
    const VENC_CHN chn = venc_chn_[index];
    const int fd = HI_MPI_VENC_GetFd(chn);
    if (fd < 0) {
        PRT("HI_MPI_VENC[%d]_GetFd failed with %#x!\n", chn, fd);
        return false;
    }
    int highest = maxfd.load();
    while (highest < fd && !maxfd.compare_exchange_weak(highest, fd)) {
    }
    PRT("venc=%d, maxfd=%d,vencFd=%d\n", chn, std::max(highest, fd), fd);
    // Room for the largest unit, left unwritten: a page of it is memory only
    // once a unit reaches that far.
    const size_t unitRoom = static_cast<size_t>(max_width_) * max_height_ * 3 / 2;
    std::unique_ptr<unsigned char[]> unit(new unsigned char[unitRoom]);
    StreamSender sender(index, chn);
    int failures = 0;
    while (g_media.pthread_running_loop) {
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval timeout = {1, 0};
        int ready = select(fd + 1, &fds, nullptr, nullptr, &timeout);
        if (ready < 0 && errno == EINTR) continue;  // a signal is no reason to stop streaming
        if (ready < 0) {
            PRT("select failed!\n");
            break;
        }
        if (ready == 0) {
            PRT("get venc%d stream time out, exit thread\n", chn);
            continue;
        }
        if (!g_media.l_startloop.load()) {
            usleep(1000);
            continue;
        }
        std::vector<VENC_PACK_S> packs;
        VENC_STREAM_S stream;
        HI_S32 rc = HI_SUCCESS;
        const VencFetch got = FetchVencStream(chn, 10, &failures, packs, &stream, &rc);
        if (got == VencFetch::kQueryFailed) continue;
        if (got != VencFetch::kGot) {
            if (got == VencFetch::kGetFailed) PRT("HI_MPI_VENC_GetStream%d failed with %#x!\n", chn, rc);
            failures = 0;
            continue;
        }
        size_t length = 0;
        if (!ConcatStreamPacks(stream, unit.get(), unitRoom, &length)) {
            // Half a unit would only break the picture at every receiver.
            log_e("venc chn %d: access unit larger than %u bytes dropped", chn, static_cast<unsigned>(unitRoom));
        } else {
            if (index < 4 && g_media.rtsp_stream[index] >= 0)
                crtsps_pushvideo(g_media.rtsp_stream[index], unit.get(), static_cast<int>(length), true, NowMs(), false);
            const uint8_t frameId = stream.u32PackCount > 0 ? static_cast<uint8_t>(stream.pstPack[0].u64PTS >> 56) : 0;
            sender.SendUnit(unit.get(), length, frameId, venc_size_[index].u32Width, venc_size_[index].u32Height);
        }
        rc = HI_MPI_VENC_ReleaseStream(chn, &stream);
        if (rc != HI_SUCCESS) PRT("free venc%d failed %#x\n", chn, rc);
        RestoreGop(static_cast<int>(index), g_params.viParam.gop[index], sender.keyRun());
    }
    printf("---> vencpush pthread end <---\n");
    return true;
}

// ---------------------------------------------------------------- audio devices

int HimppMaster::GetAiDev(AUDIO_DEV_E kind, AUDIO_DEV_ATTR_S* attr) {
    auto it = board_audio_.find(g_params.hw_info_);
    if (it == board_audio_.end()) return -1;
    *attr = it->second.dev[kind];
    aio_dev_attr_.dev[kind] = *attr;
    return attr->dev;
}

int HimppMaster::GetAoDev(AUDIO_DEV_E kind, AUDIO_DEV_ATTR_S* attr) {
    SAMPLE_SYS_SetReg(0x120F01BC, 1);
    auto it = board_audio_.find(g_params.hw_info_);
    if (it == board_audio_.end()) return -1;
    *attr = it->second.dev[3 + kind];
    aio_dev_attr_.dev[3 + kind] = *attr;
    return attr->dev;
}

namespace {

AIO_ATTR_S AioAttr(int rate, int workMode, int clkSel, unsigned frames) {
    AIO_ATTR_S a;
    memset(&a, 0, sizeof(a));
    a.enSamplerate = static_cast<AUDIO_SAMPLE_RATE_E>(rate);
    a.enBitwidth = AUDIO_BIT_WIDTH_16;
    a.enWorkmode = static_cast<AIO_MODE_E>(workMode);
    a.enSoundmode = AUDIO_SOUND_MODE_MONO;
    a.u32EXFlag = 1;
    a.u32FrmNum = frames;
    a.u32PtNumPerFrm = 1024;
    a.u32ChnCnt = 2;
    a.u32ClkChnCnt = 2;
    a.u32ClkSel = static_cast<HI_U32>(clkSel);
    return a;
}

bool AiDevIs(const char* name) {
    return Singleton<SoftwareConfig>::instance()->GetConfig(SoftwareConfig::kChn0_AiDev) == name;
}

}  // namespace

bool HimppMaster::ResampleFor(int kind, int workMode) const {
    (void)kind;
    return AiDevIs("HDMI") || (AiDevIs("3.5mm") && workMode == 1);
}

int HimppMaster::AiModuleInit(int mode, int rate) {
    (void)mode;
    for (int kind = 0; kind < 3; ++kind) {
        AUDIO_DEV_ATTR_S a;
        ai_dev_[kind] = GetAiDev(static_cast<AUDIO_DEV_E>(kind), &a);
        ai_resample_[kind] = false;
        if (ai_dev_[kind] == -1) continue;
        int workMode = a.work_mode;
        if (Board("KTPA23010a_100_V1") || Board("KTPA23010a_200_V1") || Board("KTPBSS020c_100_V1"))
            workMode = AiDevIs("HDMI") ? 1 : 0;
        int captureRate = rate;
        bool resample = false;
        if (!Board("KTPBSS0272_100_V1") && rate != 48000 && ResampleFor(kind, workMode)) {
            captureRate = 48000;
            resample = true;
        }
        AIO_ATTR_S attr = AioAttr(captureRate, workMode, a.clk_sel, 30);
        HI_S32 rc = SAMPLE_COMM_AUDIO_StartAi(ai_dev_[kind], 2, &attr, static_cast<AUDIO_SAMPLE_RATE_E>(rate),
                                              resample ? HI_TRUE : HI_FALSE, nullptr, 0);
        if (rc != HI_SUCCESS) {
            PRT("SAMPLE_COMM_AUDIO_StartAi dev %d failed with %x\n", ai_dev_[kind], rc);
            continue;
        }
        ai_resample_[kind] = resample;
        AI_CHN_PARAM_S param = {1, 0};
        for (int chn = 0; chn < 2; ++chn) {
            rc = HI_MPI_AI_SetChnParam(ai_dev_[kind], chn, &param);
            if (rc != HI_SUCCESS) {
                PRT("HI_MPI_AI_SetChnParam %d error:0x%x\n", chn, rc);
                return 1;
            }
        }
    }
    return 1;
}

int HimppMaster::AoModuleInit(int rate) {
    for (int kind = 0; kind < 3; ++kind) {
        AUDIO_DEV_ATTR_S a;
        ao_dev_[kind] = GetAoDev(static_cast<AUDIO_DEV_E>(kind), &a);
        if (ao_dev_[kind] == -1) continue;
        int workMode = a.work_mode;
        if (kind == AUDIO_DEV_35MM && (Board("KTPA2301fa_100_V1") || Board("KTPA2301fd_300_V2") ||
                                       Board("KTPB2301fd_100_V4") || Board("KTPB2301fa_100_V1")) &&
            g_params.audio_set >= 0 && g_params.audio_set < 3)
            workMode = aio_dev_attr_.dev[g_params.audio_set].work_mode;
        AIO_ATTR_S attr = AioAttr(rate, workMode, a.clk_sel, 100);
        HI_S32 rc = SAMPLE_COMM_AUDIO_StartAo(ao_dev_[kind], 2, &attr, static_cast<AUDIO_SAMPLE_RATE_E>(rate), HI_FALSE,
                                              nullptr, 0);
        if (rc != HI_SUCCESS) {
            PRT("SAMPLE_COMM_AUDIO_StartAo failed with %x\n", rc);
            continue;
        }
        rc = HI_MPI_AO_SetVolume(ao_dev_[kind], g_params.viParam.ao_volume);
        if (rc != HI_SUCCESS) PRT("HI_MPI_AO_SetVolume failed with %x\n", rc);
        ao_init_ok_ = 1;
    }
    return 1;
}

namespace {

// The AAC-LC bit-rate range of each sample rate, its fallback and the
// message printed for a rate outside the range.
struct AacLcRule {
    int rate;
    int low;
    int high;
    int fallback;
    const char* message;
};
const AacLcRule kAacLcRules[] = {
    {16000, 16000, 96000, 64000, "AACLC 16000 Hz bitRate(%d) should not be 16000 ~ 96000\n"},
    {22050, 16000, 128000, 64000, "AACLC 22025 Hz bitRate(%d) should not be 16000 ~ 128000\n"},
    {24000, 20000, 128000, 64000, "AACLC 24000 Hz bitRate(%d) should not be 20000 ~ 128000\n"},
    {32000, 24000, 256000, 128000, "AACLC 32000 Hz bitRate(%d) should not be 24000 ~ 256000\n"},
    {44100, 32000, 320000, 128000, "AACLC 44100 Hz bitRate(%d) should not be 32000 ~ 320000\n"},
    {48000, 48000, 320000, 128000, "AACLC 32000 Hz bitRate(%d) should not be 48000 ~ 320000\n"},
};

// Checks the configuration's bit rate for its format; false for a sample
// rate the format cannot take.
bool FitBitRate(AACENC_CONFIG& c) {
    if (c.coderFormat == AACLC) {
        if (c.nChannelsOut != 2) printf("AACLC nChannelsOut(%d) should be 1\n", c.nChannelsOut);
        c.nChannelsOut = 2;
        for (const AacLcRule& r : kAacLcRules) {
            if (r.rate != c.sampleRate) continue;
            if (c.bitRate < r.low || c.bitRate > r.high) {
                printf(r.message, c.bitRate);
                c.bitRate = r.fallback;
            }
            return true;
        }
        printf("AACLC invalid samplerate(%d) should be 16000~48000\n", c.sampleRate);
        return false;
    }
    if (c.coderFormat == EAAC) {
        c.nChannelsOut = 2;
        if (c.sampleRate == 32000) {
            if (c.bitRate < 18000 || c.bitRate > 23000) c.bitRate = 22000;
        } else if (c.sampleRate == 44100 || c.sampleRate == 48000) {
            if (c.bitRate < 24000 || c.bitRate > 51000) c.bitRate = 48000;
        } else {
            return false;
        }
        return true;
    }
    if (c.coderFormat == EAACPLUS) {
        c.nChannelsOut = 1;
        if (c.sampleRate == 32000 || c.sampleRate == 44100) {
            if (c.bitRate < 10000 || c.bitRate > 17000) c.bitRate = 16000;
        } else if (c.sampleRate == 48000) {
            if (c.bitRate < 12000 || c.bitRate > 35000) c.bitRate = 32000;
        } else {
            return false;
        }
        return true;
    }
    return true;
}

}  // namespace

int HimppMaster::AudioModuleInit(int mode, AUDIO_SAMPLE_RATE_E rate) {
    std::lock_guard<std::mutex> devices(audio_devices_);
    AiModuleInit(mode, rate);
    AoModuleInit(rate);
    if (g_params.audio_set >= 0 && g_params.audio_set < 3 && aio_dev_attr_.dev[g_params.audio_set].codec && ai_dev_[g_params.audio_set] != -1) {
        if (Board("KTPA2301fd_310_V1") && g_params.audio_set == AUDIO_DEV_I2S)
            HI35xx_Tlv320_CfgAudio_b(static_cast<AIO_MODE_E>(aio_dev_attr_.dev[AUDIO_DEV_I2S].work_mode), rate);
        else
            HI35xx_Tlv320_CfgAudio(static_cast<AIO_MODE_E>(aio_dev_attr_.dev[g_params.audio_set].work_mode), rate, 0, 0);
    }
    if (g_params.viParam.ai_coder_format == 0 && g_params.g_audio_aac != nullptr) {
        if (g_params.g_audio_aac->handle != nullptr) {
            AACEncoderClose(g_params.g_audio_aac->handle);
            g_params.g_audio_aac->handle = nullptr;
        }
        g_params.g_audio_aac->sample_rate = g_params.viParam.ai_sample_rate;
        g_params.g_audio_aac->bit_rate = g_params.viParam.ai_bit_rate;
        AACENC_CONFIG config;
        AACInitGetDefaultConfig(&config);
        config.bitsPerSample = 16;
        config.nChannelsIn = 2;
        config.sampleRate = g_params.viParam.ai_sample_rate;
        config.bitRate = g_params.viParam.ai_bit_rate;
        if (FitBitRate(config) && AACCheckConfig(&config) == 0) AACEncoderOpen(&g_params.g_audio_aac->handle, &config);
    }
    PRT("himpp audio module init succeed!\n");
    return 0;
}

int HimppMaster::AiModuleDestroy() {
    for (int kind = 0; kind < 3; ++kind) {
        if (ai_dev_[kind] == -1) continue;
        HI_S32 rc = SAMPLE_COMM_AUDIO_StopAi(ai_dev_[kind], 2, ai_resample_[kind] ? HI_TRUE : HI_FALSE, HI_FALSE);
        if (rc != HI_SUCCESS) {
            PRT("SAMPLE_COMM_AUDIO_StopAi(%d) failed with %x", ai_dev_[kind], rc);
            return -1;
        }
    }
    return 0;
}

int HimppMaster::AoModuleDestroy() {
    for (int kind = 0; kind < 3; ++kind) {
        if (ao_dev_[kind] == -1) continue;
        HI_S32 rc = SAMPLE_COMM_AUDIO_StopAo(ao_dev_[kind], 2, HI_FALSE, HI_FALSE);
        if (rc != HI_SUCCESS) {
            PRT("SAMPLE_COMM_AUDIO_StopAo(%d) failed with %x", ao_dev_[kind], rc);
            return -1;
        }
    }
    return 0;
}

int HimppMaster::AudioModuleDestroy() {
    std::lock_guard<std::mutex> devices(audio_devices_);
    AiModuleDestroy();
    AoModuleDestroy();
    log_d("himpp audio module destroy succeed!");
    return 1;
}

// ---------------------------------------------------------------- audio loop

namespace {

// Frame pairs between two level reports: rback_freq milliseconds in frames
// of the capture rate, plus one. Without a known capture rate there is no
// frame period to divide by: every pair counts as a report period.
int ReportThreshold(int rbackFreq, int frameRate) {
    if (frameRate <= 0) return 1;
    return static_cast<int>(rbackFreq / (1000.0 / frameRate) + 1);
}

}  // namespace

int HimppMaster::StartAudioEnc() {
    std::vector<unsigned char> g711(1034);
    std::vector<short> mixed(1034);
    std::vector<unsigned char> aac(AAC_MAX_FRAME_BYTES);
    std::unique_ptr<PcmCollector> collecting = std::make_unique<PcmCollector>();
    PcmCollector& collector = *collecting;
    std::vector<unsigned char> payload;
    UDPSocket a, b;
    OpenSenderSocket(a, true);
    OpenSenderSocket(b, false);
    unsigned char group = 0;
    int pairs = 0;
    int threshold = 0;
    const int pushes = kAudioRtspStreams;

    while (g_media.audio_running) {
        // The devices are used under their lock for one pass, and never
        // while waiting, so that a rebuild takes them between two passes.
        std::unique_lock<std::mutex> devices(audio_devices_);
        const int kind = g_params.audio_set;
        if (kind < 0 || kind > 2 || ai_dev_[kind] == -1) {
            // No input device of the selected kind: nothing to capture.
            devices.unlock();
            box::SleepMs(100);
            continue;
        }
        if (!g_media.audio_loop) {
            // The devices are under rebuild ("setAudio"): their descriptors
            // are going or gone. Wait for them without touching them, and
            // start collecting afresh.
            devices.unlock();
            collector.Reset();
            box::SleepMs(1);
            continue;
        }
        const int dev = ai_dev_[kind];
        int fd = HI_MPI_AI_GetFd(dev, ai_chn_);
        if (fd < 0) {
            if (!g_media.audio_loop) continue;
            PRT("HI_MPI_AI_GetFd[%d-%d] failed with %d!", dev, ai_chn_, fd);
            break;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval timeout = {1, 0};
        int ready = select(fd + 1, &fds, nullptr, nullptr, &timeout);
        if (ready < 0) {
            // A signal is no failure of the device, nor a device taken down
            // for a rebuild while this thread waited on it: wait again.
            if (errno == EINTR || !g_media.audio_loop) continue;
            log_e("select failed!");
            break;
        }
        if (ready == 0) continue;
        if (!g_media.audio_loop) {
            // The devices may be under rebuild: start collecting afresh, and
            // do not spin on a frame left waiting.
            devices.unlock();
            collector.Reset();
            usleep(1000);
            continue;
        }
        AUDIO_FRAME_S lf, rf;
        AEC_FRAME_S aec;
        HI_S32 rc = HI_MPI_AI_GetFrame(dev, ai_chn_, &lf, &aec, 0);
        if (rc != HI_SUCCESS) {
            PRT("HI_MPI_AI0_GetFrame err:0x%x\n", rc);
            continue;
        }
        const unsigned char frameId = static_cast<unsigned char>(g_media.pts);
        lf.u64TimeStamp = (lf.u64TimeStamp & 0x00FFFFFFFFFFFFFFull) | (static_cast<HI_U64>(frameId) << 56);
        rc = HI_MPI_AI_GetFrame(dev, ai_chn_ + 1, &rf, &aec, -1);
        if (rc != HI_SUCCESS) {
            PRT("HI_MPI_AI1_GetFrame err:0x%x\n", rc);
            HI_MPI_AI_ReleaseFrame(dev, ai_chn_, &lf, nullptr);
            continue;
        }
        if (!(g_params.audio_set == 0 && g_media.vi_flag == 0)) {
            // Loop-back on the local output.
            if (ao_init_ok_ && g_params.ao_set >= 0 && g_params.ao_set < 3 && ao_dev_[g_params.ao_set] != -1) {
                rc = HI_MPI_AO_SendFrame(ao_dev_[g_params.ao_set], 0, &lf, -1);
                if (rc == HI_SUCCESS) rc = HI_MPI_AO_SendFrame(ao_dev_[g_params.ao_set], 1, &rf, -1);
                if (rc != HI_SUCCESS) PRT("HI_MPI_AO0_SendFrame error:0x%x\n", rc);
            }
            const short* l = static_cast<const short*>(lf.pVirAddr[0]);
            const short* r = static_cast<const short*>(rf.pVirAddr[0]);
            const unsigned bytes = std::min(lf.u32Len, rf.u32Len);
            const int firstLeft = bytes >= 2 ? l[0] : 0;
            const int firstRight = bytes >= 2 ? r[0] : 0;
            g_media.audio_left = static_cast<short>(firstLeft);
            g_media.audio_right = static_cast<short>(firstRight);

            // Level report.
            const int freq = g_params.viParam.rback_freq;
            if (freq != 0) {
                threshold = ReportThreshold(freq, g_params.viParam.vi_frame_rate);
                ++pairs;
            }
            if (g_params.viParam.rback_enable != 0 && pairs >= threshold) {
                char report[32];
                const int n = snprintf(report, sizeof(report), "{GetAoData;%d}", std::abs(firstLeft + firstRight) >> 7);
                a.SendTo(ParamText(g_params.viParam.rback_ip).c_str(), static_cast<unsigned>(g_params.viParam.rback_port), report, n);
                pairs = 0;
                if (freq == 0) g_params.viParam.rback_enable = 0;
            }

            const unsigned ms = NowMs();
            if (g_params.viParam.ai_coder_format == 1) {
                // The mix goes into a buffer of its own: the captured left
                // channel still goes out unchanged in the audio packets.
                const unsigned n = std::min<unsigned>(bytes / 2, static_cast<unsigned>(mixed.size()));
                for (unsigned i = 0; i < n; ++i) mixed[i] = static_cast<short>((l[i] + r[i]) / 2);
                g711_encode(mixed.data(), n * 2, g711.data());
                for (int i = 0; i < pushes; ++i)
                    if (g_media.rtsp_stream[i] >= 0) crtsps_pushaudio(g_media.rtsp_stream[i], g711.data(), static_cast<int>(n), ms);
            } else if (g_params.viParam.ai_coder_format == 0) {
                auto encodeAndPush = [&](const short* x, const short* y) {
                    int outLen = 0;
                    if (g_params.g_audio_aac != nullptr && g_params.g_audio_aac->enc(x, y, static_cast<int>(kMaxPcmBytes), aac.data(), &outLen) == 0 && outLen > 0)
                        for (int i = 0; i < pushes; ++i)
                            if (g_media.rtsp_stream[i] >= 0) crtsps_pushaudio(g_media.rtsp_stream[i], aac.data(), outLen, ms);
                };
                // Whole frames go to the encoder straight from the captured
                // buffers; shorter ones are collected first.
                if (bytes == kMaxPcmBytes && collector.empty())
                    encodeAndPush(l, r);
                else
                    collector.Add(l, r, bytes, encodeAndPush);
            }

            // Receivers of the audio stream.
            int highest = -1;
            const int count = CountDownUcast(kUcastAudioSlot, &highest);
            const bool unicast = g_params.MultCastCtrl_num >= 0 && count <= g_params.MultCastCtrl_num;
            if (g_params.viParam.au_mcast_enable != 0 && bytes > 0) {
                if (g_stream.Amcast_ship) {
                    RejoinGroup(a, ParamText(g_params.viParam.au_mcast_ip).c_str());
                    g_stream.Amcast_ship = 0;
                }
                payload.resize(2 * static_cast<size_t>(bytes));
                memcpy(payload.data(), l, bytes);
                memcpy(payload.data() + bytes, r, bytes);
                StreamPacketInfo header;
                header.frameCounter = group;
                header.frameId = frameId;
                header.width = static_cast<uint16_t>(g_params.viParam.ai_sample_rate);  // the sample rate
                header.channel = 2;
                header.kind = 'A';
                const unsigned port = static_cast<unsigned>(g_params.viParam.au_mcast_port);
                if (unicast) {
                    ForEachUnicastReceiver(kUcastAudioSlot, highest, a, b, [&](const char* ip, UDPSocket& s) {
                        SendStreamPackets(&s, ip, port, payload.data(), payload.size(), header);
                    });
                } else {
                    SendStreamPackets(&a, ParamText(g_params.viParam.au_mcast_ip).c_str(), port, payload.data(), payload.size(), header);
                }
                ++group;
            }
        }
        HI_MPI_AI_ReleaseFrame(dev, ai_chn_, &lf, nullptr);
        rc = HI_MPI_AI_ReleaseFrame(dev, ai_chn_ + 1, &rf, nullptr);
        if (rc != HI_SUCCESS) printf("%s: HI_MPI_AI_ReleaseFrame(%d), failed with %#x!\n", __FUNCTION__, dev, rc);
    }
    printf("---> audio pthread end <---\n");
    return 0;
}

void RestoreGop(int channel, int configuredGop, int keyRun) {
    int gop = 0;
    if (HI35xx_COMM_VENC_GetRcAttr(channel, &gop) != 0) return;
    if (gop != configuredGop && keyRun > 3 && g_media.vi_flag) HI35xx_COMM_VENC_SetRcAttr(channel, configuredGop);
}

// The audio half of a signal source: G.711 A-law, AAC (through faad2, behind
// an ADTS header) and PCM decoded to 16-bit PCM and handed in pieces to the
// audio output or the mixer; while the output runs at 48 kHz the source
// measures the rate at which audio really arrives and tunes the SoC's audio
// clock to it.

#include <sys/time.h>

#include <cstring>
#include <memory>
#include <vector>

#include "box_clock.h"
#include "elog.h"
#include "shell/global.h"
#include "hi_comm_aio.h"
#include "mpi_ao.h"
#include "players/signalsource.h"
#include "players/signalsource_engine.h"
#include "sim_registers.h"

#define LOG_TAG "SignalSource"

namespace {

constexpr unsigned kAacOutSize = 8192;
constexpr unsigned kNominalClock = 0x3254E7;  // the divider for 48 kHz
constexpr unsigned kClockReg0 = 0x13140140;
constexpr unsigned kClockReg1 = 0x13140150;

int SampleRateIndex(int rate) {
    switch (rate) {
        case 96000: return 0;
        case 88200: return 1;
        case 64000: return 2;
        case 44100: return 4;
        case 32000: return 5;
        case 24000: return 6;
        case 22050: return 7;
        case 16000: return 8;
        case 12000: return 9;
        case 11025: return 10;
        case 8000: return 11;
        case 7350: return 12;
        default: return 3;
    }
}

long long MsOf(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000; }

}  // namespace

// ---- aacdec ----

aacdec::aacdec() = default;

aacdec::~aacdec() { Close(); }

bool aacdec::Open() {
    Close();
    handle_ = NeAACDecOpen();
    if (!handle_) return false;
    NeAACDecConfigurationPtr conf = NeAACDecGetCurrentConfiguration(handle_);
    if (conf) {
        conf->defObjectType = LC;
        conf->defSampleRate = 48000;
        conf->outputFormat = FAAD_FMT_16BIT;
        conf->dontUpSampleImplicitSBR = 1;
        NeAACDecSetConfiguration(handle_, conf);
    }
    init_ = 0;
    return true;
}

void aacdec::Close() {
    if (handle_) NeAACDecClose(handle_);
    handle_ = nullptr;
    init_ = 0;
}

unsigned aacdec::Decode(unsigned char* adts, unsigned long len, uint8_t* out, unsigned outSize) {
    if (!handle_ || len == 0) return 0;
    if (!init_) {
        unsigned long rate = 0;
        unsigned char channels = 0;
        if (NeAACDecInit(handle_, adts, len, &rate, &channels) < 0) return 0;
        samplerate_ = rate;
        channels_ = channels;
        init_ = 1;
    }
    void* pcm = NeAACDecDecode(handle_, &info_, adts, len);
    if (info_.error != 0 || pcm == nullptr || info_.samples == 0) return 0;
    unsigned long bytes = info_.samples * 2;
    if (bytes > outSize) bytes = outSize;
    std::memcpy(out, pcm, bytes);
    return static_cast<unsigned>(bytes);
}

// ---- receive path ----

void SignalSource::UnmuteOnce() {
    if (!b_unmute_) return;
    ss_engine::SetAudioMute(false, true, 7, 7);
    b_unmute_ = 0;
}

void SignalSource::on_audio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                            unsigned wnd) {
    (void)wnd;
    if (data == nullptr || len == 0) return;
    if (b_audio_) {
        DecodeAudio(data, len, static_cast<unsigned>(pts), type, rate, channels);
        UnmuteOnce();
    } else if (b_transmit_) {
        std::lock_guard<std::mutex> lock(mutex_);
        TransmitAudio(type, rate, channels, data, len, pts, static_cast<unsigned>(ts_audio_cnt_));
        ts_audio_cnt_ += 1;
    }
}

void SignalSource::on_loopaudio(int type, int rate, int channels, void* data, unsigned len, unsigned long long pts,
                                unsigned wnd) {
    (void)wnd;
    if (!b_audio_ || data == nullptr || len == 0) return;
    DecodeAudio(data, len, static_cast<unsigned>(pts), type, rate, channels);
    UnmuteOnce();
}

int SignalSource::AddAdtsHead(const void* data, unsigned char* out, unsigned& len, int rate, int channels) {
    unsigned frame = len + 7;
    unsigned ch = static_cast<unsigned>(channels);
    out[0] = 0xFF;
    out[1] = 0xF1;
    out[2] = static_cast<unsigned char>(0x40 + SampleRateIndex(rate) * 4 + (ch >> 2));
    out[3] = static_cast<unsigned char>(((ch & 3) << 6) + (frame >> 11));
    out[4] = static_cast<unsigned char>((frame >> 3) & 0xFF);
    out[5] = static_cast<unsigned char>(((frame & 7) << 5) + 0x1F);
    out[6] = 0xFC;
    std::memcpy(out + 7, data, len);
    len = frame;
    return 1;
}

int SignalSource::PushOneFramePCM(const void* pcm, unsigned len, unsigned pts, int channels) {
    unsigned piece;
    int split;
    if (channels == 2) {
        piece = 4096;
        split = 1;
    } else if (channels != 0) {
        piece = 2048;
        split = 0;
    } else if (len >= 4096) {
        piece = 4096;
        split = 1;
    } else {
        piece = 2048;
        split = 0;
    }
    if (len == 0) return 1;
    const uint8_t* p = static_cast<const uint8_t*>(pcm);
    for (unsigned done = 0; done < len; done += piece) {
        unsigned n = len - done < piece ? len - done : piece;
        ss_engine::AudioSendData(g_shell.gAoDev, p + done, n, pts, split, mix_chn_);
    }
    return 1;
}

void SignalSource::AudioClockAdjust() {
    AO_CHN_STATE_S st;
    std::memset(&st, 0, sizeof st);
    if (HI_MPI_AO_QueryChnStat(g_shell.gAoDev, 0, &st) == HI_SUCCESS) {
        if (st.u32ChnBusyNum > 3) ao_full_cnt_ += 1000;
        if (st.u32ChnBusyNum == 0) {
            ao_empty_cnt_ += 1000;
        } else {
            unsigned limit = static_cast<unsigned>(g_shell.gAoDelayFrm + (g_shell.gbEnKvmMode ? 5 : 11));
            if (st.u32ChnBusyNum > limit) {
                log_d("Clear AO Buf: %d", static_cast<int>(st.u32ChnBusyNum));
                HI_MPI_AO_ClearChnBuf(g_shell.gAoDev, 0);
                HI_MPI_AO_ClearChnBuf(g_shell.gAoDev, 1);
            }
        }
    }
    // Measured on the monotonic clock: a wall-clock step (time sync) in the
    // middle of a measurement would otherwise set the audio clock wrong.
    int64_t ms = box::NowMs();
    timeval now;
    now.tv_sec = static_cast<time_t>(ms / 1000);
    now.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (now.tv_sec == 0 && now.tv_usec == 0) now.tv_usec = 1000;  // zero means "no measurement"
    if (ao_start_.tv_sec == 0 && ao_start_.tv_usec == 0) {
        ao_start_ = now;
        ao_frames_ = 0;
        ao_full_cnt_ = 0;
        ao_empty_cnt_ = 0;
        return;
    }
    bool done = ao_frames_ > 4192302u;
    ao_frames_ += 1000;
    if (!done) return;
    ao_now_ = now;
    if (ao_full_cnt_ > 2097151u)
        ao_offset_ = 1;
    else if (ao_empty_cnt_ > 2097151u)
        ao_offset_ = 0;
    long long elapsed = MsOf(ao_now_) - MsOf(ao_start_);
    if (elapsed > 90999 || elapsed <= 0) {
        SAMPLE_SYS_SetReg(kClockReg0, kNominalClock);
        SAMPLE_SYS_SetReg(kClockReg1, kNominalClock);
        log_e("difftime: %d", static_cast<int>(elapsed));
    } else {
        unsigned rate = static_cast<unsigned>(static_cast<unsigned long long>(ao_frames_) * 1024ull /
                                              static_cast<unsigned long long>(elapsed)) +
                        static_cast<unsigned>(ao_offset_);
        long long value = static_cast<long long>(rate) * 3298535ll / 48000ll;
        SAMPLE_SYS_SetReg(kClockReg0, static_cast<unsigned>(value));
        SAMPLE_SYS_SetReg(kClockReg1, static_cast<unsigned>(value));
        log_d("real audio freq: %ld, set 0x%llx, offset: %d, difftime: %d", static_cast<long>(rate),
              static_cast<unsigned long long>(value), ao_offset_, static_cast<int>(elapsed));
    }
    log_d("Total: %d, Busy: %d, Delay: %d", static_cast<int>(st.u32ChnTotalNum), static_cast<int>(st.u32ChnBusyNum),
          g_shell.gAoDelayFrm);
    ao_start_ = timeval{0, 0};
}

int SignalSource::DecodeAudio(const void* data, unsigned len, unsigned pts, int type, int rate, int channels) {
    if (g_shell.gbAudioLoop) {
        std::lock_guard<std::mutex> lock(info_mutex_);
        audio_info_.sample = 0;
        return 1;
    }
    if (g_shell.gbAoDelayAdjust || !g_shell.gbSendStream) return 1;
    const int reportedChannels = channels;
    if (rate <= 0) {
        rate = 48000;
        channels = 0;
    }
    bool rateChanged = false;
    {
        std::lock_guard<std::mutex> lock(info_mutex_);
        audio_info_.type = type;
        audio_info_.status = 1;
        audio_info_.nchannel = reportedChannels;
        rateChanged = rate != audio_info_.sample;
        if (rateChanged) audio_info_.sample = rate;
    }
    if (rateChanged) {
        log_d("audio_type: %d, audio_sample: %d, audio_channel: %d, len: %d, pts:%lld", type, rate, channels,
              static_cast<int>(len), static_cast<long long>(pts));
        ss_engine::AudioRateChanged(rate);
        aacdec_.Open();
    }
    if (rate == 48000 && g_shell.gbAoEnAdjust) AudioClockAdjust();
    if (!b_audio_) return 1;

    if (type == AUDIO_PCMA) {
        std::vector<int16_t> pcm(len);
        ss_engine::G711Decode(static_cast<const uint8_t*>(data), static_cast<int>(len), pcm.data());
        PushOneFramePCM(pcm.data(), len * 2, pts, channels);
    } else if (type == AUDIO_AAC) {
        std::vector<unsigned char> adts(static_cast<size_t>(len) + 10);
        unsigned alen = len;
        AddAdtsHead(data, adts.data(), alen, rate, channels);
        std::vector<uint8_t> out(kAacOutSize);
        unsigned bytes = aacdec_.Decode(adts.data(), alen, out.data(), kAacOutSize);
        if (bytes > 0 && aacdec_.info_.channels == 2) {
            // Interleaved to planar: left samples first, then right; at most
            // 1024 pairs a frame.
            if (bytes > 4096) bytes = 4096;
            unsigned pairs = bytes / 4;
            std::vector<int16_t> planar(pairs * 2);
            const int16_t* in = reinterpret_cast<const int16_t*>(out.data());
            for (unsigned i = 0; i < pairs; ++i) {
                planar[i] = in[2 * i];
                planar[pairs + i] = in[2 * i + 1];
            }
            std::memcpy(out.data(), planar.data(), pairs * 4);
            bytes = pairs * 4;
        }
        PushOneFramePCM(out.data(), bytes, pts, channels);
    } else if (type == AUDIO_PCM) {
        PushOneFramePCM(data, len, pts, channels);
    }
    return 1;
}

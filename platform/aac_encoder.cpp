// The AAC encoder calls over libavcodec's AAC-LC encoder.

#include <cstring>
#include <memory>
#include <vector>

#include "aacenc.h"
#include "mpp_codec_engine.h"

struct AAC_ENCODER_S {
    AACENC_CONFIG config;
    platform::codec::AacEncoderEngine engine;
    std::vector<HI_S16> stereo;
};

namespace {

bool KnownRate(HI_S32 rate) {
    static const HI_S32 kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (HI_S32 r : kRates) {
        if (r == rate) return true;
    }
    return false;
}

}  // namespace

HI_S32 AACInitGetDefaultConfig(AACENC_CONFIG* pstConfig) {
    if (!pstConfig) return HI_ERR_AACENC_INVALID_PARAM;
    std::memset(pstConfig, 0, sizeof *pstConfig);
    pstConfig->sampleRate = 48000;
    pstConfig->bitRate = 128000;
    pstConfig->quality = 2;
    pstConfig->coderFormat = AACLC;
    pstConfig->bitsPerSample = 16;
    pstConfig->nChannelsIn = 2;
    pstConfig->nChannelsOut = 2;
    pstConfig->bandWidth = 0;
    pstConfig->transtype = AACENC_ADTS;
    return 0;
}

HI_S32 AACCheckConfig(AACENC_CONFIG* pstConfig) {
    if (!pstConfig) return HI_ERR_AACENC_INVALID_PARAM;
    const AACENC_CONFIG& c = *pstConfig;
    // Only the low-complexity profile in ADTS frames is built on this host.
    if (c.coderFormat != AACLC || c.transtype != AACENC_ADTS) return HI_ERR_AACENC_UNSUPPORTED;
    if (!KnownRate(c.sampleRate) || c.bitsPerSample != 16) return HI_ERR_AACENC_INVALID_PARAM;
    if (c.nChannelsIn < 1 || c.nChannelsIn > 2 || c.nChannelsOut < 1 || c.nChannelsOut > 2) {
        return HI_ERR_AACENC_INVALID_PARAM;
    }
    if (c.bitRate < 8000 || c.bitRate > 320000 * c.nChannelsOut) return HI_ERR_AACENC_INVALID_PARAM;
    return 0;
}

HI_S32 AACEncoderOpen(AAC_ENCODER_S** phAacPlusEnc, AACENC_CONFIG* pstConfig) {
    if (!phAacPlusEnc || !pstConfig) return HI_ERR_AACENC_INVALID_PARAM;
    *phAacPlusEnc = nullptr;
    if (HI_S32 r = AACCheckConfig(pstConfig)) return r;
    auto enc = std::make_unique<AAC_ENCODER_S>();
    enc->config = *pstConfig;
    if (enc->engine.Open(pstConfig->sampleRate, pstConfig->nChannelsOut, pstConfig->bitRate) != 0) {
        return HI_ERR_AACENC_NOMEM;
    }
    *phAacPlusEnc = enc.release();
    return 0;
}

HI_S32 AACEncoderFrame(AAC_ENCODER_S* hAacPlusEnc, HI_S16* ps16PcmBuf, HI_U8* pu8Outbuf, HI_S32* ps32NumOutBytes) {
    if (ps32NumOutBytes) *ps32NumOutBytes = 0;
    if (!hAacPlusEnc || !ps16PcmBuf || !pu8Outbuf || !ps32NumOutBytes) return HI_ERR_AACENC_INVALID_PARAM;
    const AACENC_CONFIG& c = hAacPlusEnc->config;
    const HI_S16* input = ps16PcmBuf;
    // Channel counts in and out may differ: mono in is doubled, stereo in
    // to mono out is mixed down.
    if (c.nChannelsIn != c.nChannelsOut) {
        auto& buf = hAacPlusEnc->stereo;
        buf.resize(static_cast<size_t>(AAC_FRAME_SAMPLES) * c.nChannelsOut);
        for (int i = 0; i < AAC_FRAME_SAMPLES; ++i) {
            if (c.nChannelsIn == 1) {
                buf[2 * i] = buf[2 * i + 1] = ps16PcmBuf[i];
            } else {
                buf[i] = static_cast<HI_S16>((ps16PcmBuf[2 * i] + ps16PcmBuf[2 * i + 1]) / 2);
            }
        }
        input = buf.data();
    }
    std::vector<uint8_t> out;
    if (hAacPlusEnc->engine.Encode(input, &out) != 0) return HI_ERR_AACENC_ENCODE;
    if (out.size() > AAC_MAX_FRAME_BYTES) return HI_ERR_AACENC_ENCODE;
    if (!out.empty()) std::memcpy(pu8Outbuf, out.data(), out.size());
    *ps32NumOutBytes = static_cast<HI_S32>(out.size());
    return 0;
}

HI_S32 AACEncoderClose(AAC_ENCODER_S* hAacPlusEnc) {
    delete hAacPlusEnc;
    return 0;
}

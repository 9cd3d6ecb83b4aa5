#pragma once

// The AAC encoder library of the media platform: 16-bit PCM in, one ADTS
// frame out per 1024 samples of each channel. Functions return 0 or a
// negative code.

#include "hi_type.h"

typedef enum {
    AACLC = 0,     // AAC low complexity
    EAAC = 1,      // HE-AAC
    EAACPLUS = 2,  // HE-AAC v2
    AACLD = 3,
    AACELD = 4,
} AuEncoderFormat;

typedef enum {
    AACENC_ADTS = 0,
    AACENC_LOAS = 1,
    AACENC_LATM_MCP1 = 2,
} AACENCTransportType;

typedef struct {
    HI_S32 sampleRate;  // Hz
    HI_S32 bitRate;     // bit/s
    HI_S16 quality;
    AuEncoderFormat coderFormat;
    HI_S16 bitsPerSample;  // 16 only
    HI_S16 nChannelsIn;    // 1 or 2, interleaved
    HI_S16 nChannelsOut;
    HI_S16 bandWidth;
    AACENCTransportType transtype;
} AACENC_CONFIG;

typedef struct AAC_ENCODER_S AAC_ENCODER_S;

#define AAC_FRAME_SAMPLES 1024
// Largest output of one AACEncoderFrame call.
#define AAC_MAX_FRAME_BYTES 6144

#define HI_ERR_AACENC_INVALID_PARAM (-1)
#define HI_ERR_AACENC_UNSUPPORTED (-2)
#define HI_ERR_AACENC_NOMEM (-3)
#define HI_ERR_AACENC_ENCODE (-4)

HI_S32 AACInitGetDefaultConfig(AACENC_CONFIG* pstConfig);
HI_S32 AACCheckConfig(AACENC_CONFIG* pstConfig);
HI_S32 AACEncoderOpen(AAC_ENCODER_S** phAacPlusEnc, AACENC_CONFIG* pstConfig);
// ps16PcmBuf: AAC_FRAME_SAMPLES x nChannelsIn interleaved samples.
// pu8Outbuf: room for AAC_MAX_FRAME_BYTES. *ps32NumOutBytes may be 0 while
// the encoder fills its look-ahead at the start.
HI_S32 AACEncoderFrame(AAC_ENCODER_S* hAacPlusEnc, HI_S16* ps16PcmBuf, HI_U8* pu8Outbuf, HI_S32* ps32NumOutBytes);
HI_S32 AACEncoderClose(AAC_ENCODER_S* hAacPlusEnc);

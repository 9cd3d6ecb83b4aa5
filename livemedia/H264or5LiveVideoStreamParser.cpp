#include "H264or5LiveVideoStreamParser.h"

#include <cstdio>
#include <cstring>

#include "BitVector.h"
#include "H264or5VideoStreamFramer.h"
#include "LiveLibraryHooks.h"

H264or5LiveVideoStreamParser::H264or5LiveVideoStreamParser(int hNumber, H264or5VideoStreamFramer* usingSource,
                                                           FramedSource* inputSource, bool includeStartCodeInOutput)
    : StreamParser(inputSource),
      fHNumber(hNumber),
      fUsingSource(usingSource),
      fOutputStartCodeSize(includeStartCodeInOutput ? 4 : 0) {
    // H.265 timing counts pictures, not fields: its rate is time_scale /
    // num_units_in_tick unless a picture-timing SEI says otherwise.
    if (hNumber == 265) DeltaTfiDivisor = 1.0;
}

void H264or5LiveVideoStreamParser::registerReadInterest(unsigned char* to, unsigned maxSize) {
    fStartOfFrame = fTo = to;
    fLimit = to + maxSize;
    fNumTruncatedBytes = 0;
}

void H264or5LiveVideoStreamParser::flushInput() {
    fHaveSeenFirstStartCode = false;
    fHaveSeenFirstByteOfNALUnit = false;
    StreamParser::flushInput();
}

void H264or5LiveVideoStreamParser::saveByte(unsigned char byte) {
    if (fTo >= fLimit) {
        ++fNumTruncatedBytes;
        return;
    }
    *fTo++ = byte;
}

void H264or5LiveVideoStreamParser::saveBytes(const unsigned char* from, unsigned n) {
    unsigned room = static_cast<unsigned>(fLimit - fTo);
    unsigned take = n <= room ? n : room;
    if (take > 0) memcpy(fTo, from, take);
    fTo += take;
    fNumTruncatedBytes += n - take;
}

unsigned H264or5LiveVideoStreamParser::parse() {
    if (!fInputInitialized && !InitInput()) {
        printf("%s fTotNumValidBytes is too big\n", liveLogPrefix());
        return 0;
    }
    if (!fHaveSeenFirstStartCode) {
        uint32_t first4Bytes;
        while ((first4Bytes = test4Bytes()) != 0x00000001) {
            if (fAtEndOfBuffer) break;
            get1Byte();
            saveParserState();
        }
        if (fAtEndOfBuffer) {
            flushInput();
            printf("%s HavenotSeenFirstStartCode before EOBUF!\n", liveLogPrefix());
            return 0;
        }
        skipBytes(4);
        saveParserState();
        fHaveSeenFirstStartCode = true;
    }

    if (fOutputStartCodeSize > 0 && fTo == fStartOfFrame) {
        static const unsigned char kStartCode[4] = {0, 0, 0, 1};
        saveBytes(kStartCode, 4);
    }

    const unsigned char* nalStart = curBytes();
    uint32_t next4Bytes = test4Bytes();
    if (!fHaveSeenFirstByteOfNALUnit) {
        fFirstByteOfNALUnit = static_cast<unsigned char>(next4Bytes >> 24);
        fHaveSeenFirstByteOfNALUnit = true;
    }
    unsigned nalBytes = 0;
    for (;;) {
        if (fAtEndOfBuffer) {
            // The rest of the frame, fewer than four bytes, ends the NAL unit.
            unsigned left = totNumValidBytes() > curOffset() ? totNumValidBytes() - curOffset() : 0;
            nalBytes += left;
            skipBytes(left);
            fAtEndOfBuffer = true;
            break;
        }
        if (next4Bytes == 0x00000001) {
            skipBytes(4);
            break;
        }
        if ((next4Bytes & 0xFFFFFF00) == 0x00000100) {
            skipBytes(3);
            break;
        }
        if ((next4Bytes & 0xFF) > 1) {
            nalBytes += 4;
            skipBytes(4);
        } else {
            nalBytes += 1;
            skipBytes(1);
        }
        saveParserState();
        next4Bytes = test4Bytes();
    }
    saveBytes(nalStart, nalBytes);
    bool atEnd = fAtEndOfBuffer || curOffset() >= totNumValidBytes();

    fHaveSeenFirstByteOfNALUnit = false;
    unsigned char nal_unit_type =
        fHNumber == 264 ? (fFirstByteOfNALUnit & 0x1F) : ((fFirstByteOfNALUnit & 0x7E) >> 1);
    const unsigned char* nal = nalStart;
    unsigned nalSize = nalBytes;

    if (isVPS(nal_unit_type)) {
        fUsingSource->saveCopyOfVPS(nal, nalSize);
        if (fParsedFrameRate == 0.0) analyzeVideoParameterSet(nal, nalSize);
    } else if (isSPS(nal_unit_type)) {
        if (fSaveSPS) {
            fSaveSPS = false;
            fUsingSource->saveCopyOfSPS(nal, nalSize);
            if (fParsedFrameRate == 0.0) analyzeSeqParameterSet(nal, nalSize);
        }
    } else if (isPPS(nal_unit_type)) {
        if (fSavePPS) {
            fSavePPS = false;
            fUsingSource->saveCopyOfPPS(nal, nalSize);
        }
    } else if (isSEI(nal_unit_type)) {
        if (fAnalyzeSEI) {
            fAnalyzeSEI = false;
            analyzeSEI(nal, nalSize);
        }
    }

    fUsingSource->setPresentationTime();
    if (atEnd) {
        flushInput();
        fUsingSource->fPictureEndMarker = true;
        ++fUsingSource->fPictureCount;
        struct timeval& next = fUsingSource->fNextPresentationTime;
        next = fUsingSource->fPresentationTime;
        double rate = fUsingSource->fFrameRate;
        if (rate > 0.0) {
            unsigned nextFraction = next.tv_usec + static_cast<unsigned>(1000000.0 / rate);
            next.tv_sec += nextFraction / 1000000;
            next.tv_usec = nextFraction % 1000000;
        }
    } else {
        fUsingSource->fPictureEndMarker = false;
        fUsingSource->fPictureCount = 0;
        saveParserState();
    }
    return static_cast<unsigned>(fTo - fStartOfFrame);
}

void H264or5LiveVideoStreamParser::setFrameRate(unsigned num_units_in_tick, unsigned time_scale) {
    if (num_units_in_tick == 0 || time_scale == 0) return;
    fParsedFrameRate = time_scale / (DeltaTfiDivisor * num_units_in_tick);
    fUsingSource->fFrameRate = fParsedFrameRate;
}

void H264or5LiveVideoStreamParser::profile_tier_level(BitVector& bv, unsigned max_sub_layers_minus1) {
    bv.skipBits(96);
    bool sub_layer_profile_present_flag[7] = {}, sub_layer_level_present_flag[7] = {};
    for (unsigned i = 0; i < max_sub_layers_minus1 && i < 7; ++i) {
        sub_layer_profile_present_flag[i] = bv.get1BitBoolean();
        sub_layer_level_present_flag[i] = bv.get1BitBoolean();
    }
    if (max_sub_layers_minus1 > 0) bv.skipBits(2 * (8 - max_sub_layers_minus1));
    for (unsigned i = 0; i < max_sub_layers_minus1 && i < 7; ++i) {
        if (sub_layer_profile_present_flag[i]) bv.skipBits(88);
        if (sub_layer_level_present_flag[i]) bv.skipBits(8);
    }
}

void H264or5LiveVideoStreamParser::analyze_hrd_parameters(BitVector& bv) {
    unsigned cpb_cnt_minus1 = bv.get_expGolomb();
    bv.skipBits(8);  // bit_rate_scale, cpb_size_scale
    for (unsigned i = 0; i <= cpb_cnt_minus1 && i < 32; ++i) {
        bv.get_expGolomb();
        bv.get_expGolomb();
        bv.skipBits(1);
    }
    bv.skipBits(5);
    cpb_removal_delay_length_minus1 = bv.getBits(5);
    dpb_output_delay_length_minus1 = bv.getBits(5);
    bv.skipBits(5);
}

void H264or5LiveVideoStreamParser::analyze_vui_parameters(BitVector& bv, unsigned& num_units_in_tick,
                                                          unsigned& time_scale) {
    if (bv.get1BitBoolean()) {  // aspect_ratio_info_present_flag
        if (bv.getBits(8) == 255) bv.skipBits(32);
    }
    if (bv.get1BitBoolean()) bv.skipBits(1);  // overscan
    if (bv.get1BitBoolean()) {                 // video_signal_type_present_flag
        bv.skipBits(4);
        if (bv.get1BitBoolean()) bv.skipBits(24);
    }
    if (bv.get1BitBoolean()) {  // chroma_loc_info_present_flag
        bv.get_expGolomb();
        bv.get_expGolomb();
    }
    if (fHNumber == 265) {
        bv.skipBits(2);  // neutral_chroma_indication_flag, field_seq_flag
        pic_struct_present_flag = bv.get1BitBoolean();  // frame_field_info_present_flag
        if (bv.get1BitBoolean()) {                       // default_display_window_flag
            for (int i = 0; i < 4; ++i) bv.get_expGolomb();
        }
    }
    if (bv.get1BitBoolean()) {  // timing_info_present_flag
        num_units_in_tick = bv.getBits(32);
        time_scale = bv.getBits(32);
        if (fHNumber == 264) bv.skipBits(1);  // fixed_frame_rate_flag
    }
    if (fHNumber == 264) {
        bool nal_hrd = bv.get1BitBoolean();
        if (nal_hrd) analyze_hrd_parameters(bv);
        bool vcl_hrd = bv.get1BitBoolean();
        if (vcl_hrd) analyze_hrd_parameters(bv);
        CpbDpbDelaysPresentFlag = nal_hrd || vcl_hrd;
        if (CpbDpbDelaysPresentFlag) bv.skipBits(1);  // low_delay_hrd_flag
        pic_struct_present_flag = bv.get1BitBoolean();
    }
}

void H264or5LiveVideoStreamParser::analyzeVideoParameterSet(const unsigned char* nal, unsigned size) {
    unsigned char vps[1000];
    unsigned vpsSize = removeH264or5EmulationBytes(vps, sizeof vps, nal, size);
    BitVector bv(vps, 0, 8 * vpsSize);
    bv.skipBits(28);  // NAL header, vps_id, two flags, max_layers_minus1
    unsigned vps_max_sub_layers_minus1 = bv.getBits(3);
    bv.skipBits(17);
    profile_tier_level(bv, vps_max_sub_layers_minus1);
    bool ordering_present = bv.get1BitBoolean();
    for (unsigned i = ordering_present ? 0 : vps_max_sub_layers_minus1; i <= vps_max_sub_layers_minus1; ++i) {
        bv.get_expGolomb();
        bv.get_expGolomb();
        bv.get_expGolomb();
    }
    unsigned vps_max_layer_id = bv.getBits(6);
    unsigned vps_num_layer_sets_minus1 = bv.get_expGolomb();
    for (unsigned i = 1; i <= vps_num_layer_sets_minus1 && !bv.overrun(); ++i) bv.skipBits(vps_max_layer_id + 1);
    if (bv.get1BitBoolean() && !bv.overrun()) {
        unsigned num_units_in_tick = bv.getBits(32);
        unsigned time_scale = bv.getBits(32);
        if (!bv.overrun()) setFrameRate(num_units_in_tick, time_scale);
    }
}

void H264or5LiveVideoStreamParser::analyzeSeqParameterSet(const unsigned char* nal, unsigned size) {
    unsigned char sps[1000];
    unsigned spsSize = removeH264or5EmulationBytes(sps, sizeof sps, nal, size);
    BitVector bv(sps, 0, 8 * spsSize);
    unsigned num_units_in_tick = 0, time_scale = 0;

    if (fHNumber == 264) {
        bv.skipBits(8);
        unsigned profile_idc = bv.getBits(8);
        bv.skipBits(16);  // constraint flags, level_idc
        bv.get_expGolomb();
        if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244 ||
            profile_idc == 44 || profile_idc == 83 || profile_idc == 86 || profile_idc == 118 || profile_idc == 128) {
            unsigned chroma_format_idc = bv.get_expGolomb();
            if (chroma_format_idc == 3) bv.skipBits(1);
            bv.get_expGolomb();
            bv.get_expGolomb();
            bv.skipBits(1);
            if (bv.get1BitBoolean()) {  // seq_scaling_matrix_present_flag
                for (int i = 0; i < (chroma_format_idc != 3 ? 8 : 12); ++i) {
                    if (!bv.get1BitBoolean()) continue;
                    int sizeOfScalingList = i < 6 ? 16 : 64;
                    int lastScale = 8, nextScale = 8;
                    for (int j = 0; j < sizeOfScalingList; ++j) {
                        if (nextScale != 0) {
                            int delta_scale = bv.get_expGolombSigned();
                            nextScale = (lastScale + delta_scale + 256) % 256;
                        }
                        lastScale = nextScale == 0 ? lastScale : nextScale;
                    }
                }
            }
        }
        bv.get_expGolomb();  // log2_max_frame_num_minus4
        unsigned pic_order_cnt_type = bv.get_expGolomb();
        if (pic_order_cnt_type == 0) {
            bv.get_expGolomb();
        } else if (pic_order_cnt_type == 1) {
            bv.skipBits(1);
            bv.get_expGolombSigned();
            bv.get_expGolombSigned();
            unsigned n = bv.get_expGolomb();
            for (unsigned i = 0; i < n && !bv.overrun(); ++i) bv.get_expGolombSigned();
        }
        bv.get_expGolomb();  // max_num_ref_frames
        bv.skipBits(1);
        bv.get_expGolomb();
        bv.get_expGolomb();
        if (!bv.get1BitBoolean()) bv.skipBits(1);  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
        bv.skipBits(1);
        if (bv.get1BitBoolean()) {  // frame_cropping_flag
            for (int i = 0; i < 4; ++i) bv.get_expGolomb();
        }
        if (bv.get1BitBoolean()) analyze_vui_parameters(bv, num_units_in_tick, time_scale);
    } else {
        bv.skipBits(16);
        bv.skipBits(4);
        unsigned sps_max_sub_layers_minus1 = bv.getBits(3);
        bv.skipBits(1);
        profile_tier_level(bv, sps_max_sub_layers_minus1);
        bv.get_expGolomb();
        unsigned chroma_format_idc = bv.get_expGolomb();
        if (chroma_format_idc == 3) bv.skipBits(1);
        bv.get_expGolomb();
        bv.get_expGolomb();
        if (bv.get1BitBoolean()) {  // conformance_window_flag
            for (int i = 0; i < 4; ++i) bv.get_expGolomb();
        }
        bv.get_expGolomb();
        bv.get_expGolomb();
        unsigned log2_max_pic_order_cnt_lsb_minus4 = bv.get_expGolomb();
        bool ordering_present = bv.get1BitBoolean();
        for (unsigned i = ordering_present ? 0 : sps_max_sub_layers_minus1; i <= sps_max_sub_layers_minus1; ++i) {
            bv.get_expGolomb();
            bv.get_expGolomb();
            bv.get_expGolomb();
        }
        for (int i = 0; i < 6; ++i) bv.get_expGolomb();
        if (bv.get1BitBoolean()) {    // scaling_list_enabled_flag
            if (bv.get1BitBoolean()) {  // sps_scaling_list_data_present_flag
                for (unsigned sizeId = 0; sizeId < 4; ++sizeId) {
                    for (unsigned matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
                        if (!bv.get1BitBoolean()) {
                            bv.get_expGolomb();
                        } else {
                            unsigned coefNum = 1u << (4 + (sizeId << 1));
                            if (coefNum > 64) coefNum = 64;
                            if (sizeId > 1) bv.get_expGolombSigned();
                            for (unsigned i = 0; i < coefNum && !bv.overrun(); ++i) bv.get_expGolombSigned();
                        }
                    }
                }
            }
        }
        bv.skipBits(2);             // amp, sample_adaptive_offset
        if (bv.get1BitBoolean()) {  // pcm_enabled_flag
            bv.skipBits(8);
            bv.get_expGolomb();
            bv.get_expGolomb();
            bv.skipBits(1);
        }
        unsigned num_short_term_ref_pic_sets = bv.get_expGolomb();
        if (num_short_term_ref_pic_sets > 64) return;
        unsigned num_negative_pics = 0, prev_num_negative_pics = 0, num_positive_pics = 0, prev_num_positive_pics = 0;
        for (unsigned i = 0; i < num_short_term_ref_pic_sets && !bv.overrun(); ++i) {
            bool inter_ref_pic_set_prediction_flag = i != 0 && bv.get1BitBoolean();
            if (inter_ref_pic_set_prediction_flag) {
                bv.skipBits(1);
                bv.get_expGolomb();
                unsigned NumDeltaPocs = prev_num_negative_pics + prev_num_positive_pics;
                for (unsigned j = 0; j <= NumDeltaPocs; ++j) {
                    if (!bv.get1BitBoolean()) bv.skipBits(1);
                }
            } else {
                prev_num_negative_pics = num_negative_pics;
                num_negative_pics = bv.get_expGolomb();
                prev_num_positive_pics = num_positive_pics;
                num_positive_pics = bv.get_expGolomb();
                if (num_negative_pics > 16 || num_positive_pics > 16) return;
                for (unsigned k = 0; k < num_negative_pics + num_positive_pics; ++k) {
                    bv.get_expGolomb();
                    bv.skipBits(1);
                }
            }
        }
        if (bv.get1BitBoolean()) {  // long_term_ref_pics_present_flag
            unsigned num_long_term_ref_pics_sps = bv.get_expGolomb();
            for (unsigned i = 0; i < num_long_term_ref_pics_sps && !bv.overrun(); ++i) {
                bv.skipBits(log2_max_pic_order_cnt_lsb_minus4 + 4);
                bv.skipBits(1);
            }
        }
        bv.skipBits(2);  // temporal mvp, strong intra smoothing
        if (bv.get1BitBoolean()) analyze_vui_parameters(bv, num_units_in_tick, time_scale);
    }
    if (!bv.overrun()) setFrameRate(num_units_in_tick, time_scale);
}

void H264or5LiveVideoStreamParser::analyzeSEI(const unsigned char* nal, unsigned size) {
    unsigned char sei[5000];
    unsigned seiSize = removeH264or5EmulationBytes(sei, sizeof sei, nal, size);
    unsigned j = fHNumber == 264 ? 1 : 2;
    while (j < seiSize) {
        unsigned payloadType = 0;
        while (j < seiSize && sei[j] == 255) {
            payloadType += 255;
            ++j;
        }
        if (j >= seiSize) break;
        payloadType += sei[j++];
        unsigned payloadSize = 0;
        while (j < seiSize && sei[j] == 255) {
            payloadSize += 255;
            ++j;
        }
        if (j >= seiSize) break;
        payloadSize += sei[j++];
        if (payloadSize > seiSize - j) break;
        if (payloadType == 1) {  // pic_timing
            BitVector bv(&sei[j], 0, 8 * payloadSize);
            double prevDivisor = DeltaTfiDivisor;
            if (fHNumber == 264) {
                if (CpbDpbDelaysPresentFlag) {
                    bv.skipBits(cpb_removal_delay_length_minus1 + 1);
                    bv.skipBits(dpb_output_delay_length_minus1 + 1);
                }
                if (pic_struct_present_flag) {
                    unsigned pic_struct = bv.getBits(4);
                    switch (pic_struct) {
                        case 1: case 2: DeltaTfiDivisor = 1.0; break;
                        case 5: case 6: DeltaTfiDivisor = 3.0; break;
                        case 7: DeltaTfiDivisor = 4.0; break;
                        case 8: DeltaTfiDivisor = 6.0; break;
                        default: DeltaTfiDivisor = 2.0; break;
                    }
                }
            } else {
                if (pic_struct_present_flag) {
                    unsigned pic_struct = bv.getBits(4);
                    switch (pic_struct) {
                        case 1: case 2: case 9: case 10: case 11: case 12: DeltaTfiDivisor = 1.0; break;
                        case 5: case 6: case 8: DeltaTfiDivisor = 3.0; break;
                        default: DeltaTfiDivisor = 2.0; break;
                    }
                } else {
                    DeltaTfiDivisor = 1.0;
                }
            }
            if (DeltaTfiDivisor != prevDivisor && fParsedFrameRate != 0.0) {
                fParsedFrameRate = fParsedFrameRate * prevDivisor / DeltaTfiDivisor;
                fUsingSource->fFrameRate = fParsedFrameRate;
            }
        }
        j += payloadSize;
        // Stop at rbsp trailing bits.
        if (j + 1 >= seiSize) break;
    }
}

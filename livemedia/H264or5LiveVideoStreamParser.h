#pragma once

#include "StreamParser.h"

class H264or5VideoStreamFramer;
class BitVector;

// Splits the pushed access unit into NAL units, one per parse(); the NAL
// unit that reaches the end of the pushed frame ends the access unit.
class H264or5LiveVideoStreamParser : public StreamParser {
public:
    H264or5LiveVideoStreamParser(int hNumber, H264or5VideoStreamFramer* usingSource, FramedSource* inputSource,
                                 bool includeStartCodeInOutput);

    void registerReadInterest(unsigned char* to, unsigned maxSize);
    unsigned parse();
    unsigned numTruncatedBytes() const { return fNumTruncatedBytes; }
    void flushInput() override;
    double parsedFrameRate() const { return fParsedFrameRate; }

    // Exposed for tests: frame-rate analysis of one NAL unit (header included).
    void analyzeVideoParameterSet(const unsigned char* nal, unsigned size);
    void analyzeSeqParameterSet(const unsigned char* nal, unsigned size);
    void analyzeSEI(const unsigned char* nal, unsigned size);

private:
    bool isVPS(unsigned char t) const { return fHNumber == 265 && t == 32; }
    bool isSPS(unsigned char t) const { return fHNumber == 264 ? t == 7 : t == 33; }
    bool isPPS(unsigned char t) const { return fHNumber == 264 ? t == 8 : t == 34; }
    bool isSEI(unsigned char t) const { return fHNumber == 264 ? t == 6 : (t == 39 || t == 40); }

    void profile_tier_level(BitVector& bv, unsigned max_sub_layers_minus1);
    void analyze_vui_parameters(BitVector& bv, unsigned& num_units_in_tick, unsigned& time_scale);
    void analyze_hrd_parameters(BitVector& bv);
    void setFrameRate(unsigned num_units_in_tick, unsigned time_scale);
    void saveByte(unsigned char byte);
    void saveBytes(const unsigned char* from, unsigned n);

    int fHNumber;
    H264or5VideoStreamFramer* fUsingSource;
    unsigned fOutputStartCodeSize;
    bool fHaveSeenFirstStartCode = false;
    bool fHaveSeenFirstByteOfNALUnit = false;
    unsigned char fFirstByteOfNALUnit = 0;
    double fParsedFrameRate = 0.0;
    unsigned cpb_removal_delay_length_minus1 = 23, dpb_output_delay_length_minus1 = 23;
    bool CpbDpbDelaysPresentFlag = false, pic_struct_present_flag = false;
    double DeltaTfiDivisor = 2.0;
    bool fSaveSPS = true, fSavePPS = true, fAnalyzeSEI = true;

    unsigned char* fStartOfFrame = nullptr;
    unsigned char* fTo = nullptr;
    unsigned char* fLimit = nullptr;
    unsigned fNumTruncatedBytes = 0;
};

#pragma once

// The AAC decoder state of a signal source: one faad2 handle, opened with
// the source's fixed configuration (AAC LC, 48 kHz, 16-bit output, no SBR
// up-sampling) and initialised from the first frame after each opening.

#include <neaacdec.h>

#include <cstdint>

class aacdec {
public:
    aacdec();
    virtual ~aacdec();
    aacdec(const aacdec&) = delete;
    aacdec& operator=(const aacdec&) = delete;

    // Closes any open handle and opens a fresh one; false when faad2 refuses.
    bool Open();
    void Close();
    // Decodes one ADTS frame into 16-bit PCM; initialises the decoder from
    // this frame when it is the first since Open. Returns the PCM byte count
    // written to `out` (at most `outSize`), 0 for an error or no output.
    unsigned Decode(unsigned char* adts, unsigned long len, uint8_t* out, unsigned outSize);

    uint8_t init_ = 0;
    unsigned long samplerate_ = 48000;
    unsigned char channels_ = 2;
    NeAACDecHandle handle_ = nullptr;
    NeAACDecFrameInfo info_ = {};
};

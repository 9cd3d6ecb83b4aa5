#pragma once

// Sampling frequencies of ISO/IEC 14496-3 by index (13 to 15 reserved).
extern const unsigned samplingFrequencyTable[16];
// Table index of a rate, or -1 when the rate is not in the table.
int samplingFrequencyIndex(unsigned rate);

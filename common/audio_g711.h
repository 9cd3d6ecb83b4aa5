#pragma once

// G.711 A-law (ITU-T G.711), shared by the encoder and the processor's
// encode mode and players. The tables are built once (g711_init); the
// encoder maps each 16-bit sample through the 14-bit table, the decoder
// looks each code up in the 256-entry table.

// Indexed by (16-bit sample + 32768) >> 2.
extern unsigned char linear_to_alaw[16384];
// Indexed by the A-law byte.
extern short decode_alaw_table[256];

// Builds both tables; later calls do nothing.
void g711_init();
// One A-law byte per 16-bit sample of `samples` (`bytes` bytes) into `out`.
void g711_encode(const short* samples, unsigned bytes, unsigned char* out);
// `count` 16-bit samples from `count` A-law bytes; nothing when count < 1.
void g711_decode(const unsigned char* alaw, int count, short* out);

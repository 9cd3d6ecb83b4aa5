#pragma once

// G.711 A-law: the tables are built once at start (para_init) and the
// encoder maps each 16-bit sample through the 14-bit table.

void g711_init();
// One A-law byte per 16-bit sample of `samples` (`bytes` bytes) into `out`.
void g711_encode(const short* samples, int bytes, unsigned char* out);
// The 16-bit value an A-law code stands for (the decoding table).
int g711_decode(unsigned char code);

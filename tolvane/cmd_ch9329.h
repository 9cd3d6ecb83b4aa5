#pragma once

// Chip-level operations: opening the line with the stored settings,
// bringing a CH9329 to 115200 baud, reading the computer's lock LEDs
// through the chip, the USB-link test and the CH9350 relative mode.

namespace tolvane {

// Opens the port named by the settings and applies the line settings; 1.
int openPort();
// Settles the CH9329's line speed at 115200. Non-zero once the chip has
// answered; 0 when it never answered within the bounded probe (the program
// then goes on without a chip).
int setCh9329();
// Reads the chip's 50 parameter bytes into data (64 bytes): 1 when exactly
// the 56-byte answer arrived.
int ch9329Rata(unsigned char* data);
long getRate(const unsigned char* data, int len);
// Writes the parameters back with the speed 115200.
int setBaudRate(unsigned char* data, int len);
// The computer's lock LEDs through the get-info command; false (all three
// off) when the chip gave no valid answer.
bool queryKeyLock(bool* capsLock, bool* numLock, bool* scrollLock);
// True when a computer answered a Num Lock toggle (its LED changed).
bool query_usb_link();
int setCH9350Rel();
// Reads pieces of up to max_len bytes (each waiting t_us, 0 = 60 ms) until
// one yields nothing; keeps at most `capacity` bytes. True when anything
// was read.
bool cntRead(unsigned char* data, int capacity, int* cnt, int max_len, int t_us);
void debugPrint(const unsigned char* data, int cnt);
// A 56-byte image of a parameter answer (57 AB 00 88 32 ...); 13.
int ch9329Ini(unsigned char* data);
// The chip's parameters on a freshly opened port: answer byte 8 (logged),
// or -1 when no answer came within ten reads.
int getKvmBaudRate();
// Brings the chip to 115200 in one parameter read: a chip at 9600 gets the
// speed written (it takes it up at its next reset) and 115200 stored; a
// chip that gave no answer or another speed is reset and 9600 stored. The
// settings are saved. 1 when the chip answered the read, 0 otherwise.
int timeSetCH9329BaudRate();
// Sends the reset command and, 2 s later, reads the answer: true when the
// chip acknowledged it.
bool resetCH9329();
// Asks for the chip's info (up to 11 reads, at most the 14 answer bytes)
// and applies the stored line settings again: true for a whole get-info
// answer.
bool cmd_get_info();
// One read of at most 11 bytes (and at most `capacity`): nread's result.
int serialRead(unsigned char* data, int capacity);

// Parameter reads of the speed probe before it gives up.
constexpr int kMaxParameterReads = 8;

}  // namespace tolvane

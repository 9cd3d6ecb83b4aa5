#pragma once

// The one serial line of tolvane: the UART that leads to the HID chip.
// Every member is static, so all parts of the program share the open port;
// Singleton<MySerial> only hands out a holder.
//
// Reads and writes may run on several threads at once; opening and closing
// wait until none of them uses the descriptor, so a descriptor is never
// closed (and its number handed to another file) under a waiting read.

#include <atomic>
#include <shared_mutex>

namespace tolvane {

class MySerial {
public:
    enum ComPort { kUART0 = 0, kUART1 = 1, kUART2 = 2, KUART3 = 3, kCOMPortMax = 4 };

    // Opens the port's device and makes it blocking. Any other value opens
    // nothing and goes on with the descriptor already held. False when the
    // device cannot be opened or made blocking, and also when standard input
    // is no terminal (the port then stays open).
    static bool open_port(ComPort comport);
    // Raw line set-up: speed (2400, 4800, 38400, 57600, 115200; any other
    // value 9600), 7 or 8 data bits (other: 5), parity 'N', 'O', 'E' (other:
    // none), 1 or 2 stop bits, VTIME and VMIN.
    static bool set_opt(int nSpeed, int nBits, int nStop, char nEvent, int nVtime, int nVmin);
    // Writes the whole buffer; the number of bytes written. Stops at once
    // when the port is not open and when a write keeps failing, with what
    // was written so far.
    static int nwrite(const char* data, int datalength);
    // Waits up to t_us microseconds (0: 60 ms) for input and reads once:
    // -1 on a wait error or with no port, 0 on time-out, else the read's
    // result. Adds no terminating zero.
    static int nread(char* data, int datalength, int t_us);
    // Closes the port once no read or write uses it; afterwards it counts as
    // not open (-1). A write still stuck after two seconds (a line nobody
    // drains) keeps the descriptor: it is left to the end of the process.
    static void close_port();
    // Transmits through the UART's registers, bypassing the driver. Always 1.
    static int uartWrite(char* data, int len);

    static int fd() { return fd_; }

private:
    static std::atomic<int> fd_;
    // Shared by reads, writes and the line set-up; held alone to open or
    // close.
    static std::shared_mutex useLock_;
    // Set while a close waits: reads and writes then find no port.
    static std::atomic<bool> closing_;
};

void delaytime_(unsigned);
// Decimal (atoul), hexadecimal (atoulx) or either by a "0x"/"0X" prefix
// (StrToNumber) text to unsigned: 0, or -1 for a text that is no number or
// too large (the value read so far is stored).
int atoul(const char* str, unsigned* pulValue);
int atoulx(const char* str, unsigned* pulValue);
int StrToNumber(const char* str, unsigned* pulValue);

}  // namespace tolvane

#pragma once

// Test side of the serial-line stand-in. A board UART (/dev/ttyAMA0..4,
// /dev/ttyUSB0..4, any name under the root) is, under the filesystem root, a
// symbolic link to the slave side of a pseudo-terminal whose master this
// object holds. A program opens the box path as it would on the box (through
// platform::DeviceOpen or box::HostPath) and gets a real terminal: the line
// settings it makes with tcsetattr are kept by the kernel and read back
// here (see platform/serial_line.h for the character size and parity),
// what it writes arrives on the master, and what a device model writes
// into the master the program reads.
//
// The line starts raw (no echo, no line editing), as a UART does. This object
// also keeps a slave descriptor of its own, so the line survives a program
// closing and reopening it. Destroying the object removes the link and ends
// the line; every descriptor it makes is closed on exec, so a program the
// test starts inherits none of them.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {

// Bits per second of a termios speed code; 0 for B0 and codes not listed.
int BaudOfSpeed(speed_t speed);

class PtyLine {
public:
    // `boxPath` is the device's box path, e.g. "/dev/ttyAMA0"; its folder is
    // made under the root when missing, and a file already at the path is
    // replaced by the link.
    explicit PtyLine(std::string boxPath);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // False when no pseudo-terminal or no link could be made.
    bool ok() const { return master_ >= 0 && linked_; }
    const std::string& boxPath() const { return boxPath_; }
    // The host name of the slave side ("/dev/pts/N").
    const std::string& slaveName() const { return slaveName_; }
    // The master descriptor, for device models that wait on it with poll.
    int master() const { return master_; }

    // The line settings as the kernel keeps them (a pseudo-terminal always
    // shows 8-bit characters without parity).
    bool Attributes(termios* attributes) const;
    // The record the program last applied through
    // platform::SerialSetAttributes, character size and parity included;
    // false when it applied none.
    bool Requested(termios* attributes) const;
    // The line's output speed in bits per second (0 when unknown).
    int Baud() const;

    // For device models: with ServeModel(true), every later
    // SerialSetAttributes waits until TakeUp(n) with its record number n,
    // so the model can first take the bytes written at the old speed.
    void ServeModel(bool on);
    // The number of the last record (0: none yet), and the record.
    uint64_t RecordNumber(termios* attributes = nullptr) const;
    void TakeUp(uint64_t seq);

    // Sends bytes to the program, whole; false when the line is gone.
    bool Write(const void* data, size_t length);
    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }

    // What the program wrote: waits up to `timeoutMs` for the first byte,
    // then gives what has arrived, at most `max` bytes.
    std::vector<uint8_t> Read(size_t max, int timeoutMs);
    // Gathers exactly `count` bytes, or fewer when `timeoutMs` passes first.
    std::vector<uint8_t> ReadExactly(size_t count, int timeoutMs);
    // Drops everything the program wrote and nobody read yet.
    void Discard();

private:
    std::string boxPath_;
    std::string slaveName_;
    // Host paths, fixed when the line is made under the root of that time.
    std::string linkHost_, recordHost_, modelHost_, takenHost_;
    int master_ = -1;
    int slave_ = -1;
    bool linked_ = false;
};

}  // namespace platform::testing

#pragma once

// Board UARTs on this host. A program opens /dev/ttyAMA0 (or any serial
// node) by its box path through platform::DeviceOpen and uses the
// descriptor as a terminal. Under the filesystem root the node is a link to
// a pseudo-terminal whose other side a test holds (testing/pty_line.h).
//
// A pseudo-terminal keeps the speed, stop bits, input flags and control
// characters a program sets, but always reports 8-bit characters without
// parity, and its bytes carry no speed. Programs therefore apply their line
// settings through SerialSetAttributes, which applies them as tcsetattr
// does and also keeps the record as asked for beside the line (numbered,
// the holder reads the character size and parity there). When a device
// model serves the line, the call waits, as a UART's drain does, until the
// model has taken every byte written before it: those bytes went out at the
// old speed.

#include <termios.h>

#include <cstdint>
#include <string>

namespace platform {

// tcsetattr(fd, optionalActions, attributes); on a line under the root the
// record is also kept for the holder, and a model on the line first takes
// the bytes already written.
int SerialSetAttributes(int fd, int optionalActions, const termios* attributes);

// The kept record of a line: the attributes and their number (1 for the
// first setting, 0 when none was made).
struct SerialRecord {
    uint64_t seq = 0;
    termios attributes{};
};

// Box paths beside the line whose slave is `slaveName` ("/dev/pts/N"): the
// record, the mark of a model serving it, and the number the model has
// taken up.
std::string SerialRecordPath(const std::string& slaveName);
std::string SerialModelPath(const std::string& slaveName);
std::string SerialTakenPath(const std::string& slaveName);

// Holder side, on host paths (a holder keeps them: its root may no longer
// be the process's current one): the record, and the model's taking up of
// record `seq`.
bool ReadSerialRecordFile(const std::string& hostPath, SerialRecord* record);
void WriteSerialTakenFile(const std::string& hostPath, uint64_t seq);

}  // namespace platform

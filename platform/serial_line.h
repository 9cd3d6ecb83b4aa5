#pragma once

// Board UARTs on this host. A program opens /dev/ttyAMA0 (or any serial
// node) by its box path through platform::DeviceOpen and uses the
// descriptor as a terminal. Under the filesystem root the node is a link to
// a pseudo-terminal whose other side a test holds (testing/pty_line.h).
//
// A pseudo-terminal keeps the speed, stop bits, input flags and control
// characters a program sets, but always reports 8-bit characters without
// parity. Programs therefore apply their line settings through
// SerialSetAttributes, which applies them as tcsetattr does and also keeps
// the record as asked for beside the line, where its holder reads the
// character size and parity the program chose.

#include <termios.h>

#include <string>

namespace platform {

// tcsetattr(fd, optionalActions, attributes); on a line under the root the
// record is also kept for the holder.
int SerialSetAttributes(int fd, int optionalActions, const termios* attributes);

// Box path of the kept record of the terminal whose slave is `slaveName`
// ("/dev/pts/N").
std::string SerialRecordPath(const std::string& slaveName);

}  // namespace platform

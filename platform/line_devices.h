#pragma once

// Serial lines and the small character devices of the IO boards:
//
//   /dev/ttyAMA0 .. /dev/ttyAMA4   the SoC's UARTs, and /dev/ttyUSB0 .. 4:
//                                  whatever the root holds at that path (a
//                                  symlink to a pty slave whose master a
//                                  test holds). What a program writes to
//                                  UART n through DeviceWrite keeps that
//                                  UART's flag register (0x12080018 +
//                                  n * 0x10000) busy until the bytes would
//                                  have left at the line's speed, framing
//                                  included (start, data, parity, stop).
//   /dev/precisetimer              a 4-byte native integer written in is
//                                  given back by the next read after that
//                                  many microseconds.
//   any socket node under the root a device a test holds (/dev/gpio_ir):
//                                  opened by connecting to it; each write
//                                  is one message to the holder, each read
//                                  one message from it.
//
// Flag register bits as on the PL011: 7 transmit FIFO empty, 4 receive FIFO
// empty, 3 busy.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace platform {

constexpr uint32_t kUartFlagRegister0 = 0x12080018;
constexpr uint32_t kUartFlagStride = 0x10000;
constexpr int kUartCount = 5;

// For devices.cpp.
bool IsLineDevicePath(const std::string& boxPath);
int LineDeviceOpen(const std::string& boxPath, int flags);
// False when `fd` is none of these devices (the caller then does a plain
// read or write); otherwise the call's result in *result.
bool LineDeviceWrite(int fd, const void* buf, size_t count, ssize_t* result);
bool LineDeviceRead(int fd, void* buf, size_t count, ssize_t* result);
void LineDeviceForget(int fd);

// Connects to a device socket node (host path) as DeviceOpen does.
int ConnectDeviceSocket(const std::string& hostPath, int flags);
// Nanoseconds one character takes on a serial line as the descriptor is set
// now (start, data, parity and stop bits); 0 without a speed.
int64_t LineCharacterNs(int fd);

// Called by the register file on every read: a UART flag register reads as
// the line's state now.
void UartRegisterRead(uint32_t addr, uint32_t* value);

// Nanoseconds the line of UART n stays busy from now (tests).
int64_t UartBusyNs(int uart);

}  // namespace platform

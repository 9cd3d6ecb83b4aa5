#pragma once

// Board devices on this host. Programs reach them by their box path through
// a small open/ioctl seam, and then read and write the returned descriptor
// as usual:
//
//   int fd = platform::DeviceOpen("/dev/interrupt0", O_RDONLY);
//   KoData rec; read(fd, &rec, sizeof rec);      // blocks until the next sync
//   platform::DeviceIoctl(fd, FBIOGET_VSCREENINFO, &var);
//   platform::DeviceClose(fd);
//
// What each path gives:
//   /dev/interrupt0 .. /dev/interrupt15  one 12-byte VsyncRecord per display
//                                        vertical sync, to every open reader
//   /dev/viinterrupt                      the same for the capture interrupt
//   /dev/audiotimer                       one 4-byte record per audio tick
//   /dev/fb0                              framebuffer (HIFB ioctls, mmap)
//   /dev/tlv320aic31, /dev/tlv320aic31b  codec ioctls, recorded
//   /dev/watchdog                         writes recorded as feeds
//   /dev/spidevB.C                        SPI mode, bits, speed and message
//                                         requests; each transfer journalled
//                                         in <root>/.box/spi.log ("<device>
//                                         <hex bytes>"; a repeat of the line
//                                         before is not written again), two-
//                                         byte words set the clock DAC
//                                         (board.h)
//   /dev/mem                              mapped with DeviceMmap: scratch
//                                         pages (registers live in
//                                         sim_registers.h)
//   /dev/input/eventN                     an input device a test holds
//                                         (input_devices.h)
//   /dev/ttyAMAn, /dev/ttyUSBn,           serial lines, the IR timer device
//   /dev/precisetimer, socket nodes       and devices a test holds
//                                         (line_devices.h)
// Any other path is opened as a plain file under the filesystem root.
//
// A reader that is late gets a pending record at once (at most one is kept
// per reader), as the interrupt driver does. A vertical-sync device opened
// with O_NONBLOCK never waits: each read gives the record of the last sync
// (nothing before the first). The display syncs follow the root's oscillator
// (board.h), so every process of one root sees the same numbers and times.
// A FIFO made under the root at /dev/interruptN takes the device's place:
// a test writes 12-byte records into it and the program reads them as they
// come.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

int DeviceOpen(const char* boxPath, int flags);
// Device requests on descriptors from DeviceOpen; anything else goes to ioctl.
int DeviceIoctl(int fd, unsigned long request, void* arg);
int DeviceClose(int fd);
// read of descriptors from DeviceOpen. A display sync device opened with
// O_NONBLOCK gives the record of the last sync as of this very call (a
// thread that hands records over could be late on a busy machine); anything
// else is a plain read.
ssize_t DeviceRead(int fd, void* buf, size_t count);
// write of descriptors from DeviceOpen: a UART (line_devices.h) keeps its
// flag register busy for the bytes' time on the line; anything else is a
// plain write.
ssize_t DeviceWrite(int fd, const void* buf, size_t count);
// mmap of descriptors from DeviceOpen (/dev/mem); anything else goes to mmap.
void* DeviceMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
// How often the box path was opened through DeviceOpen in this process.
int DeviceOpens(const std::string& boxPath);

// One SPI transfer as a spidev node saw it.
struct SpiTransfer {
    std::string path;
    std::vector<uint8_t> tx;
    uint8_t cs_change;
    uint32_t speed_hz;
    uint8_t bits_per_word;
};
std::vector<SpiTransfer> SpiJournal();

// The 12-byte record of a vertical-sync read, host byte order.
struct VsyncRecord {
    uint32_t frame_num;  // 0 .. 59, then 0 again
    int32_t sec;
    int32_t usec;
};
static_assert(sizeof(VsyncRecord) == 12, "vsync record is 12 bytes");

enum class VsyncLine { kDisplay, kCapture, kAudio };

// Syncs are paced by a timer at the line's rate (display: the rate of display
// device 0's timing, 60 Hz until one is enabled; capture 60 Hz; audio timer
// 50 Hz, one tick per 20 ms audio frame). In manual mode the timers stop and
// only StepVsync produces syncs (tests): switching to manual returns once no
// timed sync is still being delivered to the listeners.
void SetVsyncRate(VsyncLine line, unsigned hz);
unsigned VsyncRate(VsyncLine line);
void SetVsyncManual(bool manual);
// Emits n syncs on the line at once, in the calling thread.
void StepVsync(VsyncLine line, int n = 1);
uint64_t VsyncCount(VsyncLine line);
// Called on every sync of the line (platform modules: write-back, capture).
int AddVsyncListener(VsyncLine line, std::function<void(const VsyncRecord&)> fn);
void RemoveVsyncListener(int id);

// Codec driver requests as recorded: {device path, request, first word of arg}.
struct IoctlRecord {
    std::string path;
    unsigned long request;
    uint32_t value;
};
std::vector<IoctlRecord> DeviceIoctlJournal();
int WatchdogFeeds();
void ClearDeviceJournal();

// The HDMI receiver driver's netlink events. Programs open the receiving
// socket here instead of socket()+bind(): protocol and multicast group mask
// as on the box. Tests inject one message (header + payload, as the driver
// sends) to every listener of the group, in this process or in any other
// process under the same filesystem root (a program a test started); the
// result is the number of listeners reached. A listener that was closed,
// or whose process ended, is no longer reached.
int NetlinkOpen(int protocol, uint32_t groups);
int InjectNetlinkEvent(int protocol, uint32_t group, const void* msg, size_t len);

}  // namespace platform

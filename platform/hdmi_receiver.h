#pragma once

// The HDMI receiver of an encoder box, simulated. On the box the receiver's
// driver sends the input format over netlink (protocol 21, group 5) when it
// changes; here a record reaches the receiver through the datagram socket
// <root>/.box/hdmi_receiver, from a test or from the box-hdmi-input tool in
// another process. The receiver lives in the program that listens to the
// driver (it starts with the first netlink listener of protocol 21) and
// does for each record what the chip and its driver do together:
//   - the capture device's input takes the record's size (twice the lines
//     for interlaced input) and is present when the record describes a
//     picture (size and rate above 0), absent otherwise;
//   - the record, behind a 16-byte netlink header, goes to every listener
//     of protocol 21 group 5 under the root.
//
// Record: six little-endian 32-bit fields {width, height (one field when
// interlaced), frame rate, scan mode (0 progressive, 1 interlaced), unused,
// audio sample rate}.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct HdmiInputRecord {
    int32_t width;
    int32_t height;
    int32_t frame_rate;
    int32_t scan_mode;
    int32_t reserved;
    int32_t audio_rate;
};
static_assert(sizeof(HdmiInputRecord) == 24, "an input record is 24 bytes");

const int kHdmiReceiverProtocol = 21;
const unsigned kHdmiReceiverGroup = 5;
const int kHdmiCaptureDevice = 4;

// Box path of the receiver's socket.
std::string HdmiReceiverSocket();

// Starts the receiver in this process (once; later calls do nothing).
void StartHdmiReceiver();

// What the receiver does with one record, in the calling thread: input set,
// event sent. The number of netlink listeners reached.
int ApplyHdmiInput(const HdmiInputRecord& record);

// Sends one record to the receiver of whatever process under the root has
// it running; false when there is none.
bool SendHdmiInput(const HdmiInputRecord& record);

}  // namespace platform

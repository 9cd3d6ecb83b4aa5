#pragma once

#include <string>

// Reads what the box needs to know about one of its network interfaces:
// IPv4 address, broadcast address, netmask and MAC address, as text.

class NetworkInfo {
public:
    // The first four values are the kernel's request numbers for the same
    // datum, so the selector can be handed around wherever those are used.
    enum IF_CONFIG : unsigned {
        kHWADDR = 0x8927,
        kADDR = 0x8915,
        kBRDADDR = 0x8919,
        kNETMASK = 0x891B,
        kALL = 0x891C,
    };

    // Room the caller's buffer must offer: every single datum fits in 32
    // bytes; kALL ("mac:..@ip:..@mask:..@braod:..") fits in 84.
    static constexpr unsigned kInfoTextSize = 32;
    static constexpr unsigned kAllTextSize = 84;

    // Writes datum `id` of the interface named `ethname` into `getch`.
    // The name is a box name ("eth0") and is mapped to the host interface
    // first. Only the first 16 interfaces holding an IPv4 address are seen.
    // For kALL the result is true even when the interface is unknown (the
    // four parts are then empty); for a single datum it is false then.
    bool GetNetworkInfo(const char* ethname, IF_CONFIG id, char* getch);
};

namespace box {

// Checks for network texts that end up on command lines, in settings files
// and in other boxes' commands: only these forms may pass.
bool IsDottedQuad(const std::string& text);
// A dotted quad whose one bits all stand before its zero bits.
bool IsNetmask(const std::string& text);
// Six two-digit hexadecimal groups separated by ':'.
bool IsMacText(const std::string& text);

}  // namespace box

#pragma once

// What the two JSON command dispatchers (processor and encoder) share: the
// reply ways of the long replies and the splitting of a long reply into
// datagrams (the walk over a message: command_receiver.h).

#include <cstddef>
#include <string>

#include <cjson/cJSON.h>

class UDPSocket;

namespace box {

// "ip@port" with a dotted IPv4 address and a decimal port 1..65535.
bool ParseAddressWay(const std::string& way, std::string* ip, unsigned* port);

// Where a long reply goes: the reply way "echo" is the sender of the
// message in hand (clientIp, of clientIpSize bytes, need not end in a zero;
// clientPort), any other text must be "ip@port".
enum class ReplyWay { kOk, kInvalid, kNobody };
ReplyWay ResolveReplyWay(const cJSON* way, const char* clientIp, size_t clientIpSize, int clientPort,
                         std::string* ip, unsigned* port);

// The largest payload of one IPv4 datagram.
constexpr size_t kMaxDatagram = 65507;

// Sends `header`, a line feed and `body` to ip:port. A reply longer than
// one datagram goes in several, each opening with the same header line and
// cut after a line end where the piece holds one, so that a reader joining
// what follows the header lines gets the whole text. False when a datagram
// could not be sent.
bool SendLongReply(const std::string& ip, unsigned port, const std::string& header, const std::string& body);

// Replaces the value of every "key=" line (at a line start) with `mask`.
void MaskSettingLines(std::string* text, const std::string& keyText, const std::string& mask);
// Replaces every occurrence of `what` with `with`.
void ReplaceAllText(std::string* text, const std::string& what, const std::string& with);

}  // namespace box

namespace box {

// A reply that leaves the box carries neither the RTSP server's password
// (as its setting line, its enciphered text or its clear text) nor the key
// file's template that deciphers it. `keyText` is the setting's "key=" text,
// `cipher` its stored text, `purpose` the key's purpose word and `known` a
// clear text the program already holds (may be empty). Clear texts of fewer
// than four characters are masked only where they stand as the setting:
// masking every such short run would leave nothing worth reading.
std::string MaskSecretSetting(std::string text, const std::string& keyText, const std::string& keyFilePath,
                              const std::string& cipher, const char* purpose, const std::string& known);

}  // namespace box

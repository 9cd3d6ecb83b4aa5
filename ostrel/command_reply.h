#pragma once

// The reply side of the encoder's dispatcher: the Type and Function of the
// message in hand and the way back to its sender, and the section-and-text
// replies of the diagnostic commands sent through it.

#include <string>

#include <cjson/cJSON.h>

class CommandReply {
public:
    virtual ~CommandReply() = default;

    // The remembered "Type" and "Function" ("null" when not a text).
    virtual const std::string& CmdType() const = 0;
    virtual const std::string& CmdFunc() const = 0;
    // One datagram to the reply address; 1 sent or nobody to tell, 0 failed.
    virtual int LetMeTellYou(const std::string& text) = 0;
    // The reply address of the message in hand, for the reply way "echo";
    // false while none is known.
    virtual bool ReplyAddress(std::string* ip, unsigned* port) const = 0;
};

namespace ostrel_cmd {

// A section line and a text to the reply way: "echo" (the reply address)
// or "ip@port". Any other way, or one that is no text, gets nothing and
// "get json Invalid format". The RTSP password (enciphered or not) and the
// key that deciphers it are masked. 1 sent, 0 failed.
int SendTextMsg(CommandReply& reply, const cJSON* way, const std::string& header, const std::string& body);
// The same with a whole box file as the text; a file that cannot be read
// gives the section line alone.
int SendFileMsg(CommandReply& reply, const cJSON* way, const std::string& path, const std::string& header);

}  // namespace ostrel_cmd

#pragma once

// The core both JSON command dispatchers (processor and encoder) are built
// on. A message reaches it member by member, in document order: "Type" and
// "Function" are remembered, "Params" filters by its "controlled" list (and,
// where the program takes it, redirects the replies to its "receiver"),
// and "Value" runs the remembered command with its item. Replies are the
// ACK texts, sent as one datagram each to the reply address of the message
// in hand. Each program keeps its own command table and the few ways it
// differs, given here as options.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <cjson/cJSON.h>

class UDPSocket;

namespace box {

class JsonDispatcher {
public:
    typedef std::function<bool(cJSON* item)> Command;

    struct Options {
        // The reply address of the message in hand, set by the receiver
        // from the message's sender: clientIp of clientIpSize bytes (need
        // not end in a zero), clientPort 0 for nobody.
        char* clientIp = nullptr;
        size_t clientIpSize = 0;
        int* clientPort = nullptr;
        // Room of one ACK text with its terminating zero, without and with
        // an error code.
        size_t ackSize = 128;
        size_t codeAckSize = 128;
        // "Params" "receiver" ("ip:port") redirects the replies.
        bool takeReceiver = false;
        // Whether "Params" "controlled" is looked at now (unset: always).
        std::function<bool()> heedControlled;
        // The program's own "Params" members, after the common ones.
        std::function<void(cJSON* params)> moreParams;
        // Told of every reply before it leaves (address, port, text), of a
        // send that failed (the system's error text) and of a "receiver"
        // refused for not fitting the reply address (its address part).
        std::function<void(const char* ip, int port, const char* text)> onReply;
        std::function<void(const char* error)> onSendFailed;
        std::function<void(const std::string& address)> onReceiverRefused;
    };

    explicit JsonDispatcher(const Options& options);
    ~JsonDispatcher();
    JsonDispatcher(const JsonDispatcher&) = delete;
    JsonDispatcher& operator=(const JsonDispatcher&) = delete;

    void AddCommand(const std::string& name, const Command& command);
    bool HasCommand(const std::string& name) const { return commands_.count(name) != 0; }

    // Runs the handler of a top-level key; false for a key that is none of
    // the four, else the handler's result ("Value": the command's, false
    // for a Function that names no command).
    bool ProcessCmd(const std::string& key, cJSON* item);

    // Forgets the message in hand: Type and Function emptied and the
    // "controlled" hold-back lifted.
    void Reset();

    // One reply datagram to the reply address; the format gets the name
    // (and then the code). 1 sent or nobody to tell, 0 the send failed.
    int ACK(const char* format, const char* name);
    int ACK(const char* format, int code, const char* name);
    int LetMeTellYou(const char* text);

    // What the key handlers remembered; the handlers may read and change
    // them (a command that runs another under its name).
    std::string type;
    std::string function;
    // false: the next "Value" is not for this box.
    bool controlled = true;
    // eth0's address, read once when the dispatcher is made; empty when
    // none could be read.
    std::string localIp;

private:
    bool TypeHandler(cJSON* item);
    bool FuncHandler(cJSON* item);
    bool ParamsHandler(cJSON* item);
    bool ValueHandler(cJSON* item);
    void TakeReceiver(const char* text);

    Options options_;
    std::map<std::string, Command> commands_;
    std::unique_ptr<UDPSocket> socket_;
};

// Hands every keyed member of a parsed message to the dispatcher in
// document order (a message that is an array: object by object, each as if
// it were a message of its own); `notTaken` hears of each key the
// dispatcher did not take.
void DispatchJsonMessage(cJSON* root, JsonDispatcher& dispatcher,
                         const std::function<void(const char* key)>& notTaken);

}  // namespace box

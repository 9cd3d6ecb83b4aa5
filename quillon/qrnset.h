#pragma once

// The QRN configuration service: a tool on the local network reads and
// changes the settings by short texts to 224.168.1.1:16123.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "software_config.h"

class qrnSet {
public:
    static constexpr const char* kGroup = "224.168.1.1";
    static constexpr unsigned kPort = 16123;
    static constexpr unsigned kAnswerPort = 4001;

    qrnSet();
    ~qrnSet();
    qrnSet(const qrnSet&) = delete;
    qrnSet& operator=(const qrnSet&) = delete;

    int qrnIni();
    // 0 answer, 1 reset, 2 apply configdata, -1 nothing.
    int rcvData();
    // Stores the first known key's value of `text` into `record`; true when
    // a key was found and its value differs from global_data's.
    bool getQrnData(configdata_& record, const std::string& text);
    bool getP(size_t& start, size_t& end, const std::string& text, const std::string& key);
    bool relyQRN();

    int sockFd = -1;
    configdata_ configdata{};

private:
    bool SenderMayConfigure() const;

    sockaddr_in peer_{};
    uint8_t replyGroup_ = 0;
};

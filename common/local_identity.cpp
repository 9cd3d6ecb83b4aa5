#include "local_identity.h"

#include <cstdio>
#include <cstring>

#include "box_root.h"
#include "command_runner.h"

std::string GetLocalIp() {
    std::string text;
    box::RunCommand("cat /data/net.ini | awk '/kEth0Ip/'", &text);
    static const char kKey[] = "kEth0Ip=";
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, stop - start);
        // Only the key at the start of a line: another setting's value may
        // mention it.
        if (line.compare(0, sizeof(kKey) - 1, kKey) == 0) {
            std::string ip = line.substr(sizeof(kKey) - 1);
            while (!ip.empty() && (ip.back() == '\r' || ip.back() == ' ')) ip.pop_back();
            return ip;
        }
        start = stop + 1;
    }
    return std::string();
}

int readHdVersion(char* hd_version) {
    FILE* f = fopen(box::HostPath("/version/hardware_info").c_str(), "rb");
    if (!f) {
        printf("open hardware_info error\n");
        return 0;
    }
    memset(hd_version, 0, 32);
    char text[256] = {0};
    size_t n = fread(text, 1, 255, f);
    fclose(f);
    if (n == 0) return 0;
    printf("read hardware_info:%s\n", text);
    static const char kKey[] = "\"board\": \"";
    const char* at = strstr(text, kKey);
    if (!at) return 0;
    const char* value = at + sizeof(kKey) - 1;
    const char* close = strchr(value, '"');
    if (!close) return 0;
    size_t len = static_cast<size_t>(close - value);
    if (len > 31) len = 31;
    memcpy(hd_version, value, len);
    hd_version[len] = '\0';
    printf("get hdVersion:%s\n", hd_version);
    return 1;
}

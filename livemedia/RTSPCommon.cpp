#include "RTSPCommon.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool ParseRequest(const char* reqStr, unsigned reqStrSize, const char* versionPrefix, RTSPRequest& request);

}  // namespace

bool parseRTSPRequestString(const char* reqStr, unsigned reqStrSize, RTSPRequest& request) {
    return ParseRequest(reqStr, reqStrSize, "RTSP/", request);
}

bool parseHTTPRequestString(const char* reqStr, unsigned reqStrSize, RTSPRequest& request) {
    return ParseRequest(reqStr, reqStrSize, "HTTP/", request);
}

namespace {

bool ParseRequest(const char* reqStr, unsigned reqStrSize, const char* versionPrefix, RTSPRequest& request) {
    std::string text(reqStr, reqStrSize);
    size_t lineEnd = text.find("\r\n");
    std::string line = text.substr(0, lineEnd);
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0) return false;
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos) return false;
    std::string version = line.substr(sp2 + 1);
    if (version.compare(0, 5, versionPrefix) != 0) return false;
    request.cmdName = line.substr(0, sp1);
    request.url = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (request.cmdName.size() >= RTSP_PARAM_STRING_MAX || request.url.empty()) return false;
    for (char c : request.cmdName) {
        if (!isalpha(static_cast<unsigned char>(c)) && c != '_') return false;
    }

    std::string path;
    if (request.url != "*") {
        size_t start = 0;
        size_t scheme = request.url.find("://");
        if (scheme != std::string::npos) {
            size_t slash = request.url.find('/', scheme + 3);
            start = slash == std::string::npos ? request.url.size() : slash + 1;
        } else if (!request.url.empty() && request.url[0] == '/') {
            start = 1;
        }
        path = request.url.substr(start);
        size_t query = path.find('?');
        if (query != std::string::npos) path.resize(query);
        while (!path.empty() && path.back() == '/') path.pop_back();
        size_t last = path.rfind('/');
        if (last == std::string::npos) {
            request.urlSuffix = path;
        } else {
            request.urlPreSuffix = path.substr(0, last);
            request.urlSuffix = path.substr(last + 1);
        }
        if (request.urlPreSuffix.size() >= RTSP_PARAM_STRING_MAX || request.urlSuffix.size() >= RTSP_PARAM_STRING_MAX)
            return false;
    }

    size_t pos = lineEnd == std::string::npos ? text.size() : lineEnd + 2;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string h = text.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = h.find(':');
        if (colon == std::string::npos) continue;
        std::string name = Trim(h.substr(0, colon));
        for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        request.headers[name] = Trim(h.substr(colon + 1));
    }
    if (const std::string* cseq = request.header("cseq")) request.cseq = *cseq;
    if (const std::string* session = request.header("session")) {
        std::string id = *session;
        size_t semi = id.find(';');
        if (semi != std::string::npos) id.resize(semi);
        request.sessionId = Trim(id);
    }
    if (const std::string* len = request.header("content-length")) {
        long n = strtol(len->c_str(), nullptr, 10);
        request.contentLength = n > 0 ? static_cast<unsigned>(n) : 0;
    }
    if (request.cseq.size() >= RTSP_PARAM_STRING_MAX || request.sessionId.size() >= RTSP_PARAM_STRING_MAX) return false;
    return true;
}

}  // namespace

std::string dateHeader() {
    time_t now = time(nullptr);
    struct tm tmv {};
    gmtime_r(&now, &tmv);
    char buf[100];
    strftime(buf, sizeof buf, "Date: %a, %b %d %Y %H:%M:%S GMT\r\n", &tmv);
    return buf;
}

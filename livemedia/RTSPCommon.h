#pragma once

#include <map>
#include <string>

// One parsed RTSP request head.
struct RTSPRequest {
    std::string cmdName;
    std::string url;           // as sent
    std::string urlPreSuffix;  // path before the last '/', e.g. "0" of "0/track1"
    std::string urlSuffix;     // last path element, e.g. "track1"
    std::string cseq;
    std::string sessionId;
    std::map<std::string, std::string> headers;  // lower-case names
    unsigned contentLength = 0;

    const std::string* header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? nullptr : &it->second;
    }
};

// Fields (command, URL parts, CSeq, Session) longer than this are refused.
constexpr unsigned RTSP_PARAM_STRING_MAX = 200;

// Parses the head of a request (up to, not including, the blank line).
// False when it is not an RTSP request or a field is too long.
bool parseRTSPRequestString(const char* reqStr, unsigned reqStrSize, RTSPRequest& request);

// The same for the HTTP requests of RTSP-over-HTTP tunnelling ("GET / HTTP/1.0").
bool parseHTTPRequestString(const char* reqStr, unsigned reqStrSize, RTSPRequest& request);

// "Date: ...\r\n" in the form RTSP responses carry.
std::string dateHeader();

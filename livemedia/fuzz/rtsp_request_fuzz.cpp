// The head of a request as the server reads it off a connection: the RTSP
// parser first, the HTTP one (tunnelling) for what it refuses, the way the
// connection tries them.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "RTSPCommon.h"
#include "RTSPServer.h"

namespace {

// A field the parser hands on must be one it was allowed to take.
void CheckBounds(const RTSPRequest& r) {
    if (r.cmdName.size() > RTSP_PARAM_STRING_MAX || r.urlPreSuffix.size() > RTSP_PARAM_STRING_MAX ||
        r.urlSuffix.size() > RTSP_PARAM_STRING_MAX || r.cseq.size() > RTSP_PARAM_STRING_MAX ||
        r.sessionId.size() > RTSP_PARAM_STRING_MAX)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A connection never holds a longer head.
    if (size > RTSPServer::kRequestBufferSize) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    RTSPRequest request;
    if (parseRTSPRequestString(text, static_cast<unsigned>(size), request)) {
        CheckBounds(request);
        for (const auto& [name, value] : request.headers) (void)request.header(name);
    }
    RTSPRequest http;
    if (parseHTTPRequestString(text, static_cast<unsigned>(size), http)) CheckBounds(http);
    return 0;
}

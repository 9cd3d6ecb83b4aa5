#include "media/vgs_line_server.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common_fun.h"
#include "elog.h"
#include "settings/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/himpp_master.h"
#include "settings/prt.h"
#include "singleton.h"
#include "udp_socket.h"
#include "media/media_state.h"

#undef LOG_TAG
#define LOG_TAG "NO_TAG"


namespace {

const int kSpaceWidth = 1920;
const int kSpaceHeight = 1080;
const size_t kMaxCommand = 127;
const long kReceiveBytes = 1024 * 1024;
// Private pool blocks of the overlay frames and of the drawing scratch.
const int kColourBlock = 0;
const int kMaskBlock = 1;
const int kScratchBlock = 4;
const HI_U32 kBlack = 0x000000;
const HI_U32 kWhite = 0xFFFFFF;

VIDEO_FRAME_INFO_S g_scratch;

int Even(unsigned v) { return static_cast<int>(v & ~1u); }

// Outside numbers are taken into the drawing space first, so that no mark
// reaches past the capture rectangle and no product overflows.
int Clamp(int v, int hi) { return std::max(0, std::min(v, hi)); }

std::vector<std::string> Split(const std::string& text, const char* sep) {
    std::vector<std::string> out;
    SplitString(text, out, sep);
    return out;
}

// The numbers of item `index`, or none when the command has no such item.
std::vector<int> Values(const std::vector<std::string>& items, size_t index) {
    std::vector<int> out;
    if (index >= items.size()) return out;
    for (const std::string& v : Split(items[index], ",")) out.push_back(str2int(v));
    return out;
}

void ClearBoth(int x, int y, int w, int h) {
    DrawFill(&g_media.st0Frame, &g_scratch, kBlack, x, y, w, h, true);
    DrawFill(&g_media.st1Frame, &g_scratch, kWhite, x, y, w, h, true);
}

void Reply(UDPSocket& socket, const std::string& ipText, int port, const char* text) {
    socket.SendTo(ipText.c_str(), static_cast<unsigned>(port), text, static_cast<long>(strlen(text)));
}

}  // namespace

void PrepareMarkFrames(HI_U32 width, HI_U32 height) {
    HI35xx_StructureVFrmInfo(&g_media.st0Frame, kColourBlock, width, height);
    HI35xx_StructureVFrmInfo(&g_media.st1Frame, kMaskBlock, width, height);
    HI35xx_PaddingYUV420FrameYUV(&g_media.st0Frame, 0, 0, static_cast<int>(width), static_cast<int>(height), kBlack);
    HI35xx_PaddingYUV420FrameYUV(&g_media.st1Frame, 0, 0, static_cast<int>(width), static_cast<int>(height), kWhite);
}

std::mutex& MarkFramesLock() {
    static std::mutex lock;
    return lock;
}

MarkPoint MapMarkPoint(int x, int y) {
    const unsigned cx = static_cast<unsigned>(Clamp(x, kSpaceWidth));
    const unsigned cy = static_cast<unsigned>(Clamp(y, kSpaceHeight));
    return {Even(g_params.viParam.vi_rect_x + cx * g_params.viParam.vi_rect_width / kSpaceWidth),
            Even(g_params.viParam.vi_rect_y + cy * g_params.viParam.vi_rect_height / kSpaceHeight)};
}

MarkPoint MapMarkSize(int x, int y, int w, int h) {
    const unsigned cw = static_cast<unsigned>(Clamp(w, kSpaceWidth - Clamp(x, kSpaceWidth)));
    const unsigned ch = static_cast<unsigned>(Clamp(h, kSpaceHeight - Clamp(y, kSpaceHeight)));
    return {Even(cw * g_params.viParam.vi_rect_width / kSpaceWidth), Even(ch * g_params.viParam.vi_rect_height / kSpaceHeight)};
}

void HandleMarkDatagram(MarkServerState& s, const std::string& datagram, UDPSocket& socket) {
    // The text a C string would hold: up to the first zero byte.
    const std::string text = datagram.substr(0, strnlen(datagram.data(), datagram.size()));
    const size_t open = text.find('{');
    if (open == std::string::npos) return;
    size_t close = text.find('}', open + 1);
    if (close == std::string::npos) close = text.size();
    const std::string body = text.substr(open + 1, close - open - 1);
    if (body.size() > kMaxCommand) return;
    const std::vector<std::string> items = Split(body, ";");
    if (items.empty()) return;
    const std::string& name = items[0];
    const size_t n = items.size();
    const int first = n >= 2 ? str2int(items[1]) : 0;

    if (name == "StartMark") {
        const std::vector<int> v = Values(items, 1);
        if (n < 2 || v.size() < 2 || v[0] < s.mark_level) return;
        s.mark_level = v[0];
        s.mark_id = v[1];
        g_media.start_mark_flag = 1;
    } else if (name == "EndMark") {
        if (n < 2 || first < s.mark_level) return;
        s.mark_level = 0;
        s.mark_id = 0;
        g_media.start_mark_flag = 0;
    } else if (name == "StartPt") {
        const std::vector<int> v = Values(items, 2);
        if (n < 3 || v.size() < 4 || first < s.mark_id) return;
        const MarkPoint p = MapMarkPoint(v[0], v[1]);
        s.start_x = p.x;
        s.start_y = p.y;
        s.thickness = v[2];
        s.colour = static_cast<unsigned>(v[3]);
    } else if (name == "ToPt") {
        const std::vector<int> v = Values(items, 2);
        if (n < 3 || v.size() < 2 || first < s.mark_id) return;
        const MarkPoint p = MapMarkPoint(v[0], v[1]);
        if (!Hi35xx_VGS_Line(&g_media.st1Frame, s.start_x, s.start_y, p.x, p.y, s.thickness, s.colour))
            log_e("Hi35xx_VGS_Line failed!");
        if (!Hi35xx_VGS_Line(&g_media.st0Frame, s.start_x, s.start_y, p.x, p.y, s.thickness, s.colour))
            log_e("Hi35xx_VGS_Line failed!");
        s.start_x = p.x;
        s.start_y = p.y;
    } else if (name == "ToFrame" || name == "ToClear") {
        const std::vector<int> v = Values(items, 2);
        if (n < 3 || v.size() < 4 || first < s.mark_id) return;
        const MarkPoint p = MapMarkPoint(v[0], v[1]);
        const MarkPoint size = MapMarkSize(v[0], v[1], v[2], v[3]);
        if (name == "ToClear") {
            ClearBoth(p.x, p.y, size.x, size.y);
            return;
        }
        if (!Hi35xx_VGS_Frame(&g_media.st1Frame, p.x, p.y, size.x, size.y, s.thickness, s.colour))
            log_e("Hi35xx_VGS_Frame failed!");
        if (!Hi35xx_VGS_Frame(&g_media.st0Frame, p.x, p.y, size.x, size.y, s.thickness, s.colour))
            log_e("Hi35xx_VGS_Frame failed!");
    } else if (name == "ClearMark") {
        if (n < 2 || first < s.mark_id) return;
        Singleton<HimppMaster>::instance()->ReSetUserPic();
        HI35xx_PaddingYUV420FrameYUV(&g_media.st0Frame, 0, 0, static_cast<int>(g_media.st0Frame.stVFrame.u32Width),
                                     static_cast<int>(g_media.st0Frame.stVFrame.u32Height), kBlack);
        HI35xx_PaddingYUV420FrameYUV(&g_media.st1Frame, 0, 0, static_cast<int>(g_media.st1Frame.stVFrame.u32Width),
                                     static_cast<int>(g_media.st1Frame.stVFrame.u32Height), kWhite);
    } else if (name == "GetMark") {
        const std::vector<std::string> to = n >= 2 ? Split(items[1], ",") : std::vector<std::string>();
        if (to.size() < 2) return;
        char reply[64];
        snprintf(reply, sizeof(reply), "{GetMark;%d,%d}", s.mark_level, s.mark_id);
        Reply(socket, to[0], str2int(to[1]), reply);
    } else if (name == "GetVISize") {
        const std::vector<std::string> to = n >= 3 ? Split(items[2], ",") : std::vector<std::string>();
        if (to.size() < 2) return;
        char reply[64];
        snprintf(reply, sizeof(reply), "{GetVISize;0;%d,%d}", static_cast<int>(g_params.viParam.vi_rect_width),
                 static_cast<int>(g_params.viParam.vi_rect_height));
        Reply(socket, to[0], str2int(to[1]), reply);
    }
}

void* VGSLineServerProc(void* arg) {
    const unsigned port = arg != nullptr ? *static_cast<unsigned*>(arg) : kVgsLinePort;
    PRT("starting udp server at port: %d\n", static_cast<int>(port));
    std::unique_ptr<UDPSocket> socket(new UDPSocket());
    socket->CreateUDPServer(port, false, true);
    // Woken once a second to see the run flag even when nobody draws.
    socket->SetTimeOut(1, 0);

    std::shared_ptr<HimppMaster> himpp = Singleton<HimppMaster>::instance();
    const HI_U32 w = static_cast<HI_U32>(himpp->max_width());
    const HI_U32 h = static_cast<HI_U32>(himpp->max_height());
    HI35xx_StructureVFrmInfo(&g_scratch, kScratchBlock, w, h);

    MarkServerState state;
    std::vector<char> buffer(static_cast<size_t>(kReceiveBytes) + 1);
    while (g_media.g_vgsline_running) {
        memset(buffer.data(), 0, buffer.size());
        const long n = socket->RecvFrom(buffer.data(), kReceiveBytes);
        if (n <= 4) continue;
        PRT("recv udp data: %s\n", buffer.data());
        std::lock_guard<std::mutex> drawing(MarkFramesLock());
        HandleMarkDatagram(state, std::string(buffer.data(), static_cast<size_t>(n)), *socket);
    }
    socket.reset();
    return nullptr;
}

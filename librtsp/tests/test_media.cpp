#include "test_media.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rtsptest {

TempFolder::TempFolder() {
    char tmpl[] = "/tmp/rtsptest.XXXXXX";
    char* made = mkdtemp(tmpl);
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    if (path_.rfind("/tmp/rtsptest.", 0) != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool MakeVideo(const std::string& path, bool h265, int seconds, int fps, const std::string& size,
               const std::string& extra) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=" + size + ":rate=" + std::to_string(fps), "-t",
                                     std::to_string(seconds), "-pix_fmt", "yuv420p"};
    if (h265) {
        for (const char* a : {"-c:v", "libx265", "-x265-params", "log-level=none:keyint=25:bframes=0", "-f", "hevc"})
            argv.push_back(a);
    } else {
        for (const char* a : {"-c:v", "libx264", "-g", "25", "-bf", "0", "-f", "h264"}) argv.push_back(a);
    }
    if (!extra.empty()) {
        std::istringstream ss(extra);
        std::string word;
        std::vector<std::string> extraArgs;
        while (ss >> word) extraArgs.push_back(word);
        argv.insert(argv.end() - 2, extraArgs.begin(), extraArgs.end());
    }
    argv.push_back(path);
    return RunTool(argv, 60000).status == 0;
}

bool MakeAac(const std::string& path, int seconds, int rate) {
    return RunTool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t", std::to_string(seconds), "-ac",
                    "2", "-c:a", "aac", "-f", "adts", path},
                   60000)
               .status == 0;
}

bool MakeAlaw(const std::string& path, int seconds, int rate) {
    return RunTool({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=" + std::to_string(rate), "-t", std::to_string(seconds), "-ac",
                    "1", "-c:a", "pcm_alaw", "-f", "alaw", path},
                   60000)
               .status == 0;
}

std::vector<Bytes> SplitNalUnits(const Bytes& s) {
    std::vector<Bytes> nals;
    size_t i = 0, n = s.size();
    auto isStart = [&](size_t p) { return p + 3 <= n && s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1; };
    while (i < n && !isStart(i)) ++i;
    while (i < n) {
        size_t start = i + 3;
        size_t j = start;
        while (j < n && !isStart(j)) ++j;
        size_t end = j;
        while (end > start && s[end - 1] == 0 && j < n) --end;  // zero byte of a 4-byte start code
        nals.emplace_back(s.begin() + start, s.begin() + end);
        i = j;
    }
    return nals;
}

std::vector<Bytes> SplitAccessUnits(const Bytes& stream, bool h265) {
    std::vector<Bytes> aus;
    Bytes cur;
    bool curHasVcl = false;
    for (const Bytes& nal : SplitNalUnits(stream)) {
        if (nal.size() < 3) continue;
        int type = h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
        bool vcl = h265 ? type < 32 : (type >= 1 && type <= 5);
        bool firstSlice = vcl && (h265 ? (nal[2] & 0x80) != 0 : (nal[1] & 0x80) != 0);
        bool prefix = h265 ? (type >= 32 && type <= 39) : (type == 6 || type == 7 || type == 8 || type == 9);
        if (curHasVcl && (firstSlice || prefix)) {
            aus.push_back(cur);
            cur.clear();
            curHasVcl = false;
        }
        static const unsigned char kStart[4] = {0, 0, 0, 1};
        cur.insert(cur.end(), kStart, kStart + 4);
        cur.insert(cur.end(), nal.begin(), nal.end());
        curHasVcl = curHasVcl || vcl;
    }
    if (!cur.empty()) aus.push_back(cur);
    return aus;
}

std::vector<Bytes> SplitAdtsFrames(const Bytes& s) {
    std::vector<Bytes> frames;
    size_t i = 0;
    while (i + 7 <= s.size()) {
        if (s[i] != 0xFF || (s[i + 1] & 0xF0) != 0xF0) break;
        unsigned len = ((s[i + 3] & 3) << 11) | (s[i + 4] << 3) | (s[i + 5] >> 5);
        if (len < 7 || i + len > s.size()) break;
        frames.emplace_back(s.begin() + i, s.begin() + i + len);
        i += len;
    }
    return frames;
}

}  // namespace rtsptest

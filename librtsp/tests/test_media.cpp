#include "test_media.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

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

namespace {

int Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setpgid(0, 0);
    int fd = open(outputFile.empty() ? "/dev/null" : outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

ToolResult Wait(int pid, int timeoutMs, const std::string& outputFile) {
    ToolResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(outputFile);
    std::stringstream ss;
    ss << in.rdbuf();
    result.output = ss.str();
    return result;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, int timeoutMs) {
    char tmpl[] = "/tmp/rtsptool.XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    int pid = Spawn(argv, tmpl);
    ToolResult r = Wait(pid, timeoutMs, tmpl);
    unlink(tmpl);
    return r;
}

BackgroundTool::BackgroundTool(const std::vector<std::string>& argv, const std::string& outputFile)
    : outputFile_(outputFile) {
    pid_ = Spawn(argv, outputFile);
}

BackgroundTool::~BackgroundTool() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
}

ToolResult BackgroundTool::Finish(int timeoutMs) {
    ToolResult r = Wait(pid_, timeoutMs, outputFile_);
    pid_ = -1;
    return r;
}

void BackgroundTool::Stop() { kill(-pid_, SIGSTOP); }
void BackgroundTool::Continue() { kill(-pid_, SIGCONT); }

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

// What a user runs, from the release build `make run` starts: each run mode
// of the README (make run, SYSTEM=wall, SYSTEM=seat, SEAT=1) started as the
// Makefile starts it, in a process group of its own as a terminal would,
// until its first pictures are there; the pictures checked for what the
// README says they show; then Ctrl-C (SIGINT to the group), after which no
// process, namespace or IPC object of the run may be left.
//
// The scripts write to fixed folders beside themselves (./sandbox,
// ./sandbox-seat, ...), so each case runs a copy of tools/ in a temporary
// folder: a user's own run in the tree is never touched.

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_dirs.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReleaseDir() {
    const char* dir = std::getenv("BOX_RELEASE_DIR");
    return dir ? dir : tools_testing::SourceDir() + "/../build/release";
}

// The top folder of the source tree (the tools' tests run from tools/).
std::string TreeDir() { return tools_testing::SourceDir() + "/.."; }

// ---- pictures, read with ffprobe and ffmpeg as a person would open them ----

struct Gray {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The PNG's size by ffprobe and its luma by ffmpeg; false when it is no
// picture.
bool ReadPicture(const std::string& png, const std::string& scratch, Gray* out) {
    const std::string size = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                                           "-of csv=p=0:s=x " + Quote(png));
    int w = 0, h = 0;
    if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    const std::string raw = scratch + "/picture.gray";
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -i " + Quote(png) + " -pix_fmt gray -f rawvideo " + Quote(raw);
    if (std::system(command.c_str()) != 0) return false;
    const std::string bytes = ReadFile(raw);
    std::remove(raw.c_str());
    if (bytes.size() != static_cast<size_t>(w) * h) return false;
    out->width = w;
    out->height = h;
    out->pixels.assign(bytes.begin(), bytes.end());
    return true;
}

struct Region {
    int x0, y0, x1, y1;
};

// How a region looks: how much of it stands apart from its commonest shade
// (a picture, not a flat fill such as the no-signal colour; a small moving
// ball on a dark ground is about half a percent) and its brightest shade
// (black or not).
struct Look {
    double apart = 0;
    int brightest = 0;
};

Look LookOf(const Gray& g, Region r) {
    long count[256] = {};
    long n = 0;
    Look look;
    for (int y = r.y0; y < r.y1; y += 3)
        for (int x = r.x0; x < r.x1; x += 3, ++n) {
            const int v = g.At(x, y);
            ++count[v];
            if (v > look.brightest) look.brightest = v;
        }
    int common = 0;
    for (int v = 1; v < 256; ++v)
        if (count[v] > count[common]) common = v;
    long apart = 0;
    for (int v = 0; v < 256; ++v)
        if (std::abs(v - common) > 24) apart += count[v];
    look.apart = n ? static_cast<double>(apart) / n : 0;
    return look;
}

// A window showing a picture: not one flat shade, and not black.
constexpr double kApart = 0.002;
constexpr int kBright = 64;

bool IsPicture(const Gray& g, Region r) {
    const Look look = LookOf(g, r);
    return look.apart >= kApart && look.brightest >= kBright;
}

void ExpectPicture(const Gray& g, Region r, const std::string& what) {
    const Look look = LookOf(g, r);
    EXPECT_GE(look.apart, kApart) << what << " is a flat fill";
    EXPECT_GE(look.brightest, kBright) << what << " is black";
}

double Distance(const Gray& a, const Gray& b) {
    if (a.width != b.width || a.height != b.height) return 255;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 7, ++n) sum += std::abs(a.pixels[i] - b.pixels[i]);
    return n ? sum / n : 255;
}

// Waits until `path` exists, then a little longer so that it is written whole.
bool WaitForFile(const std::string& path, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!Exists(path)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return true;
}

// ---- processes and namespaces of the run ----

struct Proc {
    pid_t pid;
    unsigned long long start;  // start time: a reused pid is another process
};

bool StatOf(pid_t pid, pid_t* ppid, unsigned long long* start) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (in >> field) f.push_back(field);
    // After the name: state, ppid, ... starttime is field 22 of the line.
    if (f.size() < 20) return false;
    *ppid = static_cast<pid_t>(std::stol(f[1]));
    *start = std::stoull(f[19]);
    return true;
}

std::vector<pid_t> AllPids() {
    std::vector<pid_t> pids;
    DIR* d = opendir("/proc");
    if (!d) return pids;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (end && *end == '\0' && pid > 0) pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(d);
    return pids;
}

// The process `top` and every process below it.
std::vector<Proc> TreeOf(pid_t top) {
    std::vector<Proc> all;
    std::vector<pid_t> parents;
    for (pid_t pid : AllPids()) {
        pid_t ppid;
        unsigned long long start;
        if (StatOf(pid, &ppid, &start)) {
            all.push_back({pid, start});
            parents.push_back(ppid);
        }
    }
    std::set<pid_t> in{top};
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t i = 0; i < all.size(); ++i)
            if (in.count(parents[i]) && !in.count(all[i].pid)) {
                in.insert(all[i].pid);
                grew = true;
            }
    }
    std::vector<Proc> tree;
    for (const Proc& p : all)
        if (in.count(p.pid)) tree.push_back(p);
    return tree;
}

bool StillRuns(const Proc& p) {
    pid_t ppid;
    unsigned long long start;
    return StatOf(p.pid, &ppid, &start) && start == p.start;
}

std::string Link(const std::string& path) {
    char buf[256];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Every namespace the processes have ("net:[4026...]"), but the test's own.
std::set<std::string> NamespacesOf(const std::vector<Proc>& procs) {
    std::set<std::string> own{Link("/proc/self/ns/net"), Link("/proc/self/ns/ipc")};
    std::set<std::string> out;
    for (const Proc& p : procs)
        for (const char* kind : {"net", "ipc"}) {
            const std::string ns = Link("/proc/" + std::to_string(p.pid) + "/ns/" + kind);
            if (!ns.empty() && !own.count(ns)) out.insert(ns);
        }
    return out;
}

// A process of another suite beside this one (a child of the runner that
// started this suite, not this suite's own): the kernel hands a freed
// namespace's number to the next new one, which may well be that suite's.
bool OfAnotherSuite(pid_t pid) {
    const pid_t runner = getppid();
    pid_t below = -1;
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == runner) return below != getpid();
        pid_t ppid;
        unsigned long long start;
        if (!StatOf(pid, &ppid, &start)) return false;
        below = pid;
        pid = ppid;
    }
    return false;
}

// Whoever still holds one of `namespaces`: a process in it, a descriptor
// open on it, or a mount of it.
std::vector<std::string> HoldersOf(const std::set<std::string>& namespaces) {
    std::vector<std::string> found;
    for (pid_t pid : AllPids()) {
        if (OfAnotherSuite(pid)) continue;
        const std::string dir = "/proc/" + std::to_string(pid);
        for (const char* kind : {"net", "ipc"}) {
            const std::string ns = Link(dir + "/ns/" + kind);
            if (namespaces.count(ns)) found.push_back(ns + " in process " + std::to_string(pid));
        }
        if (DIR* d = opendir((dir + "/fd").c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string target = Link(dir + "/fd/" + e->d_name);
                if (namespaces.count(target)) found.push_back(target + " open in process " + std::to_string(pid));
            }
            closedir(d);
        }
    }
    const std::string mounts = ReadFile("/proc/self/mountinfo");
    for (const std::string& ns : namespaces)
        if (mounts.find(ns) != std::string::npos) found.push_back(ns + " mounted");
    return found;
}

// Every process whose working folder is below `dir`.
std::vector<pid_t> WorkingIn(const std::string& dir) {
    std::vector<pid_t> found;
    for (pid_t pid : AllPids()) {
        const std::string cwd = Link("/proc/" + std::to_string(pid) + "/cwd");
        if (cwd.compare(0, dir.size(), dir) == 0) found.push_back(pid);
    }
    return found;
}

// The System V objects of this test's IPC namespace, as ipcs lists them.
std::string IpcObjects() {
    std::string all;
    for (const char* kind : {"msg", "shm", "sem"}) {
        const std::string table = ReadFile(std::string("/proc/sysvipc/") + kind);
        all += kind + std::string(":") + table.substr(std::min(table.size(), table.find('\n') + 1));
    }
    return all;
}

// The tree's own run folders: a case must leave them as they were.
const char* const kTreeFolders[] = {"sandbox", "sandbox-encoder", "sandbox-seat", "system"};

// One run mode: a copy of tools/ in a temporary top folder, the script
// started there in a process group of its own with its output in a log.
class RunMode : public ::testing::Test {
protected:
    void SetUp() override {
        BOX_SKIP_UNLESS(access((ReleaseDir() + "/brenlow/brenlow").c_str(), X_OK) == 0)
            << "no release build in " << ReleaseDir() << " (make build)";
        BOX_SKIP_UNLESS(std::system("command -v ffmpeg > /dev/null && command -v ffprobe > /dev/null") == 0)
            << "ffmpeg or ffprobe is not installed";
        char real[4096];
        ASSERT_NE(realpath(top_.path().c_str(), real), nullptr);
        topDir_ = real;
        ASSERT_EQ(std::system(("cp -a " + Quote(tools_testing::SourceDir()) + " " + Quote(topDir_ + "/tools")).c_str()),
                  0);
        // The rest of the tree as it is, for a script that reads from it;
        // not the builds nor the run folders.
        if (DIR* d = opendir(TreeDir().c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name == "." || name == ".." || name == "tools" || name == "build" || name == ".git" ||
                    std::find(std::begin(kTreeFolders), std::end(kTreeFolders), name) != std::end(kTreeFolders))
                    continue;
                EXPECT_EQ(symlink((TreeDir() + "/" + name).c_str(), (topDir_ + "/" + name).c_str()), 0) << name;
            }
            closedir(d);
        }
        for (const char* f : kTreeFolders) treeHad_.push_back(Exists(TreeDir() + "/" + f));
        ipcBefore_ = IpcObjects();
    }

    void TearDown() override {
        if (pid_ > 0) {
            // A case that failed half way still ends its run as Ctrl-C would.
            kill(-pid_, SIGINT);
            if (!WaitForEnd(60)) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        for (size_t i = 0; i < treeHad_.size(); ++i)
            EXPECT_EQ(Exists(TreeDir() + "/" + kTreeFolders[i]), treeHad_[i])
                << "the run touched the tree's " << kTreeFolders[i];
    }

    void Start(const std::string& script, const std::vector<std::string>& args) {
        log_ = topDir_ + "/run.log";
        std::vector<std::string> argv{"/bin/sh", topDir_ + "/tools/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // The group a terminal's Ctrl-C goes to.
            setpgid(0, 0);
            const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int null = open("/dev/null", O_RDONLY);
            if (fd < 0 || null < 0 || chdir(topDir_.c_str()) != 0) _exit(127);
            dup2(null, STDIN_FILENO);
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            std::vector<char*> v;
            for (std::string& a : argv) v.push_back(a.data());
            v.push_back(nullptr);
            execv(v[0], v.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
    }

    std::string Log() const { return ReadFile(log_); }

    bool Runs() {
        if (pid_ <= 0) return false;
        int status;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Waits until the run's output holds `text`; false when the time is up
    // or the run ended before.
    bool WaitForOutput(const std::string& text, int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Log().find(text) == std::string::npos) {
            if (!Runs() || Clock::now() > deadline) return Log().find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return true;
    }

    bool WaitForEnd(int seconds) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Runs()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // Ctrl-C, then nothing of the run may be left.
    void Interrupt() {
        ASSERT_TRUE(Runs()) << Log();
        const std::vector<Proc> tree = TreeOf(pid_);
        const std::set<std::string> namespaces = NamespacesOf(tree);
        EXPECT_FALSE(namespaces.empty()) << "the run made no namespace of its own";
        ASSERT_EQ(kill(-pid_, SIGINT), 0);
        ASSERT_TRUE(WaitForEnd(90)) << "the run did not end on Ctrl-C\n" << Log();
        EXPECT_TRUE(WIFEXITED(status_) || WIFSIGNALED(status_));
        // The last programs may take a moment after the script to go.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        std::vector<pid_t> left;
        do {
            left.clear();
            for (const Proc& p : tree)
                if (StillRuns(p)) left.push_back(p.pid);
            for (pid_t pid : WorkingIn(topDir_)) left.push_back(pid);
            if (left.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (Clock::now() < deadline);
        for (pid_t pid : left)
            ADD_FAILURE() << "process " << pid << " (" << ReadFile("/proc/" + std::to_string(pid) + "/comm")
                          << ") is left";
        for (const std::string& holder : HoldersOf(namespaces)) ADD_FAILURE() << "namespace " << holder << " is left";
        EXPECT_EQ(IpcObjects(), ipcBefore_) << "IPC objects are left";
    }

    // The picture at `path`, read whole.
    Gray Picture(const std::string& path) {
        Gray g;
        EXPECT_TRUE(ReadPicture(path, topDir_, &g)) << path << " is no picture";
        return g;
    }

    // The run's first picture at `png`; while `good` does not hold of it (a
    // stream still connecting on a slow machine), fresh ones asked for by
    // touching `request`, as a person would, until the time is up. The
    // fresh ones come to `fresh` where that is another file than the first.
    Gray Settled(const std::string& png, const std::string& request, const std::function<bool(const Gray&)>& good,
                 int seconds, std::string fresh = "") {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        Gray g;
        std::string at = png;
        for (;;) {
            if (WaitForFile(at, 60) && ReadPicture(at, topDir_, &g) && good(g)) return g;
            if (Clock::now() > deadline || !Runs()) return g;
            std::this_thread::sleep_for(std::chrono::seconds(2));
            at = fresh.empty() ? png : fresh;
            std::remove(at.c_str());
            std::ofstream(request).close();
        }
    }

    box::testing::TempRoot top_;
    std::string topDir_;
    std::string log_;
    pid_t pid_ = -1;
    int status_ = 0;
    std::vector<bool> treeHad_;
    std::string ipcBefore_;
};

// `make run`: the 2x2 wall of brenlow's monitor, two test streams on top and
// the encoder's two streams below, each window a live picture.
TEST_F(RunMode, Sandbox) {
    Start("run-sandbox.sh", {ReleaseDir()});
    ASSERT_TRUE(WaitForOutput("Ctrl-C ends it.", 300)) << Log();
    const std::string png = topDir_ + "/sandbox/.box/monitor0.png";
    const Region quarters[] = {{0, 0, 960, 540}, {960, 0, 1920, 540}, {0, 540, 960, 1080}, {960, 540, 1920, 1080}};
    const Gray g = Settled(png, topDir_ + "/sandbox/.box/monitor0.request", [&](const Gray& p) {
        return p.width == 1920 && p.height == 1080 &&
               std::all_of(std::begin(quarters), std::end(quarters), [&](Region r) { return IsPicture(p, r); });
    }, 120);
    ASSERT_EQ(g.width, 1920) << Log();
    ASSERT_EQ(g.height, 1080);
    ExpectPicture(g, {0, 0, 960, 540}, "the top left window");
    ExpectPicture(g, {960, 0, 1920, 540}, "the top right window");
    ExpectPicture(g, {0, 540, 960, 1080}, "the bottom left window (the encoder's stream packets)");
    ExpectPicture(g, {960, 540, 1920, 1080}, "the bottom right window (the encoder by RTSP)");
    Interrupt();
}

// `make run SYSTEM=wall`: one picture of the 3840 x 1080 wall stitched from
// both processors; a wall asked for with box 5 switched off shows its half
// black, and the run goes on.
TEST_F(RunMode, Wall) {
    const std::string run = topDir_ + "/system";
    Start("system-run.sh", {"--build", ReleaseDir(), topDir_ + "/tools/deployments/wall.conf", run});
    ASSERT_TRUE(WaitForOutput("SYSTEM READY", 300)) << Log();
    EXPECT_NE(Log().find("The wall: " + run + "/wall.png"), std::string::npos) << Log();
    {
        const Gray g = Settled(run + "/wall.png", run + "/wall.request", [](const Gray& p) {
            return p.width == 3840 && p.height == 1080 && IsPicture(p, {0, 0, 1920, 1080}) &&
                   IsPicture(p, {1920, 0, 3840, 1080});
        }, 120);
        ASSERT_EQ(g.width, 3840) << Log();
        ASSERT_EQ(g.height, 1080);
        ExpectPicture(g, {0, 0, 1920, 1080}, "box 4's half");
        ExpectPicture(g, {1920, 0, 3840, 1080}, "box 5's half");
    }

    std::ofstream(run + "/box5.off").close();
    ASSERT_TRUE(WaitForOutput("box 5 off", 60)) << Log();
    std::remove((run + "/wall.png").c_str());
    std::ofstream(run + "/wall.request").close();
    ASSERT_TRUE(WaitForFile(run + "/wall.png", 60)) << Log();
    {
        const Gray g = Picture(run + "/wall.png");
        ASSERT_EQ(g.width, 3840);
        ASSERT_EQ(g.height, 1080);
        ExpectPicture(g, {0, 0, 1920, 1080}, "box 4's half");
        EXPECT_LE(LookOf(g, {1920, 0, 3840, 1080}).brightest, 20) << "the half of box 5, switched off, is not black";
    }
    // The run lives on with box 5 off, and box 4 still answers.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(Runs()) << Log();
    std::remove((run + "/box4/.box/monitor0.png").c_str());
    std::ofstream(run + "/box4/.box/monitor0.request").close();
    EXPECT_TRUE(WaitForFile(run + "/box4/.box/monitor0.png", 30)) << Log();
    Interrupt();
}

// `make run SYSTEM=seat`: the seat deployment has no processor, so it
// writes no wall picture and names none; the seat box, logged in, shows
// its screen.
TEST_F(RunMode, SystemSeat) {
    const std::string run = topDir_ + "/system";
    Start("system-run.sh", {"--build", ReleaseDir(), topDir_ + "/tools/deployments/seat.conf", run});
    ASSERT_TRUE(WaitForOutput("SYSTEM READY", 300)) << Log();
    EXPECT_EQ(Log().find("The wall:"), std::string::npos) << Log();
    EXPECT_FALSE(Exists(run + "/wall.png"));
    EXPECT_NE(Log().find("The seat: box 6"), std::string::npos) << Log();
    const std::string png = run + "/box6/.box/monitor0.png";
    std::remove(png.c_str());
    std::ofstream(run + "/box6/.box/monitor0.request").close();
    const Gray g = Settled(png, run + "/box6/.box/monitor0.request", [](const Gray& p) {
        return p.width == 1920 && p.height == 1080 && IsPicture(p, {0, 0, 1920, 1080});
    }, 120);
    ASSERT_EQ(g.width, 1920) << Log();
    ASSERT_EQ(g.height, 1080);
    ExpectPicture(g, {0, 0, 1920, 1080}, "the seat's screen");
    Interrupt();
}

// `make run SEAT=1`: the login screen, then the OSD after the login by key
// reports, two different pictures.
TEST_F(RunMode, Seat) {
    Start("run-seat.sh", {ReleaseDir()});
    ASSERT_TRUE(WaitForOutput("Ctrl-C ends it.", 300)) << Log();
    const std::string box = topDir_ + "/sandbox-seat/.box";
    ASSERT_TRUE(WaitForFile(box + "/seat-login.png", 10)) << Log();
    ASSERT_TRUE(WaitForFile(box + "/seat-osd.png", 10)) << Log();
    const Gray login = Picture(box + "/seat-login.png");
    // The script takes the OSD's picture a few seconds after the login's
    // keys; a slow machine may still be drawing it then, so fresh pictures
    // of the screen may stand in for it until the OSD is there.
    const Gray osd = Settled(box + "/seat-osd.png", box + "/monitor0.request", [&](const Gray& p) {
        return IsPicture(p, {0, 0, 1920, 1080}) && Distance(login, p) > 2.0;
    }, 60, box + "/monitor0.png");
    ASSERT_EQ(login.width, 1920);
    ASSERT_EQ(login.height, 1080);
    ASSERT_EQ(osd.width, 1920);
    ASSERT_EQ(osd.height, 1080);
    ExpectPicture(login, {0, 0, 1920, 1080}, "the login screen");
    ExpectPicture(osd, {0, 0, 1920, 1080}, "the OSD");
    EXPECT_GT(Distance(login, osd), 2.0) << "the OSD after the login looks like the login screen";
    Interrupt();
}

}  // namespace

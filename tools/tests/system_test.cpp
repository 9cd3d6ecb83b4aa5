// The whole wall deployment (tools/deployments/wall.conf) started by
// tools/system-run.sh in this test's network namespace: two encoders with
// test pictures, two processors side by side (box 4 the clock master, box 5
// a slave whose crystal runs 150 ppm off), every box with its own root,
// address and IPC namespace. What a person would look at: each processor
// shows its own half of the wall, the window across the boundary continues
// from one screen into the other, one encoder's stream arrives both by RTSP
// and as multicast stream packets, an encoder switched off leaves the
// no-signal colour in its window until it is back, and the two displays run
// in frame lock.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board.h"
#include "system_probe.h"
#include "test_dirs.h"
#include "testing/program_process.h"
#include "testing/skip_unless.h"
#include "testing/temp_root.h"

namespace {

using system_probe::ReadFile;

using Clock = std::chrono::steady_clock;

using tools_testing::BuildDir;
using tools_testing::SourceDir;

std::string Tail(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

// A luma picture of a stand-in monitor.
struct Gray {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    int At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Asks box `root`'s monitor for a fresh picture and reads its luma.
bool Monitor(const std::string& root, Gray* out) {
    const std::string png = root + "/.box/monitor0.png";
    std::remove(png.c_str());
    std::ofstream(root + "/.box/monitor0.request").close();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (access(png.c_str(), R_OK) != 0) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written whole by then
    const std::string raw = root + "/.box/monitor0.gray";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + png + "' -pix_fmt gray -f rawvideo '" + raw + "'";
    if (std::system(command.c_str()) != 0) return false;
    std::string bytes = ReadFile(raw);
    if (bytes.size() != 1920u * 1080u) return false;
    out->width = 1920;
    out->height = 1080;
    out->pixels.assign(bytes.begin(), bytes.end());
    return true;
}

// Mean absolute luma difference of column xa of a and column xb of b.
double ColumnDistance(const Gray& a, int xa, const Gray& b, int xb) {
    double sum = 0;
    for (int y = 0; y < a.height; ++y) sum += std::abs(a.At(xa, y) - b.At(xb, y));
    return sum / a.height;
}

// Number of distinct luma values of a region: a picture, not a flat fill.
int Distinct(const Gray& g, int x0, int x1) {
    bool seen[256] = {};
    int n = 0;
    for (int y = 0; y < g.height; y += 4)
        for (int x = x0; x < x1; x += 4)
            if (!seen[g.At(x, y)]) {
                seen[g.At(x, y)] = true;
                ++n;
            }
    return n;
}

// The luma of the picture an encoder box sends without input (the first
// plane of its 1920 x 1080 picture file).
bool EncoderPicture(const std::string& root, Gray* out) {
    const std::string bytes = ReadFile(root + "/home/input/picture.yuv");
    if (bytes.size() < 1920u * 1080u) return false;
    out->width = 1920;
    out->height = 1080;
    out->pixels.assign(bytes.begin(), bytes.begin() + 1920 * 1080);
    return true;
}

// Mean absolute luma difference of two whole pictures of one size.
double PictureDistance(const Gray& a, const Gray& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height; y += 2)
        for (int x = 0; x < a.width; x += 2, ++n) sum += std::abs(a.At(x, y) - b.At(x, y));
    return n ? sum / n : 1e9;
}

// Mean absolute luma difference of the rectangle [x0, x1) x [y0, y1) of two
// pictures of one size.
double RegionDistance(const Gray& a, const Gray& b, int x0, int y0, int x1, int y1) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; y += 2)
        for (int x = x0; x < x1; x += 2, ++n) sum += std::abs(a.At(x, y) - b.At(x, y));
    return n ? sum / n : 1e9;
}

// Mean absolute luma difference of the w x h rectangle at (x0, y0) of a
// screen and a whole picture shrunk into it (each cell of the picture
// averaged): how well a tile shows that picture.
double TileDistance(const Gray& screen, int x0, int y0, int w, int h, const Gray& picture) {
    double sum = 0;
    for (int ty = 0; ty < h; ++ty)
        for (int tx = 0; tx < w; ++tx) {
            const int xa = tx * picture.width / w, xb = (tx + 1) * picture.width / w;
            const int ya = ty * picture.height / h, yb = (ty + 1) * picture.height / h;
            double cell = 0;
            int n = 0;
            for (int y = ya; y < yb; y += 2)
                for (int x = xa; x < xb; x += 2, ++n) cell += picture.At(x, y);
            sum += std::abs(screen.At(x0 + tx, y0 + ty) - cell / std::max(n, 1));
        }
    return sum / (w * h);
}

// Types on a seat box's stand-in keyboard: each line one command of the
// keyboard's driver (tools/fake_input.py), e.g. "tap 30"; an entry of
// several lines goes in one write.
void Type(const std::string& root, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        std::ofstream(root + "/.box/keyboard") << line << "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Whether a TCP server on address:port takes a connection.
bool TcpAccepts(const char* address, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &to.sin_addr);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return ok;
}

// Sends `text` to a group until `count` different boxes have answered (or
// a minute has passed); their addresses, sorted.
std::vector<std::string> GroupAnswerers(const char* group, int port, const std::string& text, size_t count) {
    std::vector<std::string> from;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return from;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7F0000FE);  // a computer that is no box
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, group, &to.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return from;
    }
    for (auto deadline = Clock::now() + std::chrono::seconds(60); from.size() < count && Clock::now() < deadline;) {
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        for (auto wait = Clock::now() + std::chrono::seconds(2); from.size() < count && Clock::now() < wait;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[2048];
            sockaddr_in sender{};
            socklen_t len = sizeof sender;
            if (recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&sender), &len) < 0) continue;
            char name[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &sender.sin_addr, name, sizeof name);
            if (std::find(from.begin(), from.end(), name) == from.end()) from.push_back(name);
        }
    }
    close(fd);
    std::sort(from.begin(), from.end());
    return from;
}

TEST(WholeSystem, TheWallSpansTwoProcessorsInFrameLock) {
    BOX_SKIP_UNLESS(std::system("command -v ffmpeg > /dev/null") == 0) << "ffmpeg is not installed";
    box::testing::TempRoot run;
    const std::string dir = run.path() + "/system";
    box::testing::ProgramProcess system(SourceDir() + "/system-run.sh", run.path(),
                                        {"--build", BuildDir(), "--here", SourceDir() + "/deployments/wall.conf", dir});
    // However the test ends, the run's script gets the signal it ends every
    // box on (a plain kill would leave the boxes running).
    struct EndRun {
        box::testing::ProgramProcess& p;
        ~EndRun() { p.StopWith(SIGTERM, 60000); }
    } endRun{system};
    ASSERT_TRUE(system.WaitForOutput("SYSTEM READY", 240000)) << system.output();
    const std::string left = dir + "/box4", right = dir + "/box5";

    // Both processors' serial bridges serve side by side, each on its own
    // address: the TCP server takes a connection, and a settings request to
    // the configuration group is answered by each, from its own address.
    for (const char* address : {"127.0.0.4", "127.0.0.5"}) {
        bool accepted = false;
        for (auto deadline = Clock::now() + std::chrono::seconds(60); !accepted && Clock::now() < deadline;) {
            accepted = TcpAccepts(address, 8899);
            if (!accepted) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        EXPECT_TRUE(accepted) << "no serial bridge serves TCP 8899 on " << address;
    }
    std::vector<std::string> answered = GroupAnswerers("224.168.1.1", 16123, "reply", 2);
    EXPECT_EQ(answered, (std::vector<std::string>{"127.0.0.4", "127.0.0.5"}))
        << "the serial bridges' settings answers\n" << Tail(ReadFile(dir + "/box5.log"), 3000);
    for (const std::string& log : {dir + "/box4.log", dir + "/box5.log"})
        EXPECT_EQ(ReadFile(log).find("bind error"), std::string::npos) << Tail(ReadFile(log), 3000);

    // The wall: box 4 shows the left encoder's picture on its left two
    // thirds and the start of the right window; box 5 the rest of that
    // window over its whole width. The window across the boundary
    // continues from box 4's last column into box 5's first, within a few
    // pixels either way. The encoders' pictures take a moment to arrive
    // after the windows are set, so the screens are asked again until then.
    Gray a, b;
    double seam = 1e9;
    bool pictures = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(90); Clock::now() < deadline;) {
        ASSERT_TRUE(Monitor(left, &a)) << system.output();
        ASSERT_TRUE(Monitor(right, &b)) << system.output();
        pictures = Distinct(a, 0, 1280) > 4 && Distinct(a, 1280, 1920) > 2 && Distinct(b, 0, 640) > 2 &&
                   Distinct(b, 640, 1920) > 4;
        seam = 1e9;
        for (int xa = 1915; xa <= 1919; ++xa)
            for (int xb = 0; xb <= 4; ++xb) seam = std::min(seam, ColumnDistance(a, xa, b, xb));
        if (pictures && seam < 2.0) break;
    }
    ASSERT_TRUE(pictures) << "the windows never showed the encoders' pictures";
    EXPECT_LT(seam, 2.0) << "the two halves of the window across the boundary do not meet";
    // ... and box 4's own left window is another picture.
    EXPECT_GT(ColumnDistance(a, 640, b, 0) + ColumnDistance(a, 1000, b, 400), 4.0);

    // The right encoder's stream reaches box 5 twice, by RTSP (window b) and
    // as multicast stream packets (window c, as wide as b): the right half
    // of b (box 5's first 640 columns) and the right half of c (its last
    // 640) show the same picture.
    double twice = 1e9;
    for (auto deadline = Clock::now() + std::chrono::seconds(60); Clock::now() < deadline;) {
        twice = 0;
        for (int x : {40, 200, 360, 520, 600}) twice = std::max(twice, ColumnDistance(b, x, b, 1280 + x));
        if (twice < 4.0) break;
        ASSERT_TRUE(Monitor(right, &b)) << system.output();
    }
    EXPECT_LT(twice, 4.0) << "the stream packets' window does not show the RTSP window's picture";

    // Box 2 switched off: its window (box 4's first 1280 columns) turns to
    // the flat no-signal colour; switched on again, its picture comes back.
    std::ofstream(dir + "/box2.off").close();
    ASSERT_TRUE(system.WaitForOutput("box 2 off", 60000)) << system.output();
    EXPECT_TRUE(system_probe::ProcessesOf(dir + "/box2").empty());
    bool flat = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(60); !flat && Clock::now() < deadline;) {
        ASSERT_TRUE(Monitor(left, &a)) << system.output();
        flat = Distinct(a, 0, 1280) <= 2;
    }
    EXPECT_TRUE(flat) << "box 2's window kept a picture with box 2 off";
    EXPECT_NEAR(a.At(640, 540), 150, 20) << "not the no-signal colour";
    EXPECT_GT(Distinct(a, 1280, 1920), 2) << "box 3's window went dark with box 2";
    std::remove((dir + "/box2.off").c_str());
    ASSERT_TRUE(system.WaitForOutput("box 2 on", 60000)) << system.output();
    bool back = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(120); !back && Clock::now() < deadline;) {
        ASSERT_TRUE(Monitor(left, &a)) << system.output();
        back = Distinct(a, 0, 1280) > 4;
    }
    EXPECT_TRUE(back) << "box 2's picture did not come back after it was switched on again";

    // Frame lock: the slave processor calls itself synchronised once one
    // second of its clock program's steering (after a first window of 20 s)
    // has stayed within a few DAC steps of the master's word; the master
    // never writes the file.
    bool locked = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(240); Clock::now() < deadline;) {
        if (ReadFile(right + "/tmp/sync") == "1") {
            locked = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(locked) << "the slave's sync file reads '" << ReadFile(right + "/tmp/sync") << "'\n"
                        << Tail(ReadFile(dir + "/box5.log"), 4000);
    EXPECT_NE(access((left + "/tmp/sync").c_str(), F_OK), 0) << "the clock master wrote a sync file";
    const pid_t slave = system_probe::ProgramOf(right, "brenlow");
    ASSERT_GT(slave, 0);

    // For a minute the two show the same frame, within one either way, and
    // the slave stays synchronised. One thing may break that for a moment,
    // as the clock program is made to: a tick that comes more than 9 ms
    // after the slave's sync (a master held up on a busy host) makes it
    // write the DAC's top word at once and nothing more while later ticks
    // still come late, so its display runs fast until it has slipped a
    // whole frame and steered back in; that second of steering sums far
    // beyond the lock bounds and the display program calls itself
    // unsynchronised until a later second is within them again. Such a
    // stretch is let pass only when the clock program's log shows the top
    // (or bottom) word written, and only when it ends within 15 s.
    const std::string slaveLog = dir + "/box5.log";
    const size_t logMark = ReadFile(slaveLog).size();
    int samples = 0, apart = 0, unsynced = 0, longest = 0;
    Clock::time_point badSince{};
    std::string firstBad;
    for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end; ++samples) {
        TransMit record{};
        ASSERT_TRUE(system_probe::ClockRecordOf(slave, &record));
        // Both boxes' syncs at one moment of the time of day.
        system_probe::Sync ms{}, ss{};
        int64_t now = 0;
        for (int tries = 0; tries < 100; ++tries) {
            now = platform::RealtimeNs();
            if (system_probe::LastSyncOf(right, now, &ss) && system_probe::LastSyncOf(left, now, &ms)) break;
            now = 0;
        }
        ASSERT_NE(now, 0) << "the boxes' syncs could not be read at one moment";
        const int master = system_probe::FrameId(ms.number, nullptr);
        const int mapped = system_probe::FrameId(ss.number, &record);
        const int diff = (master - mapped + 60) % 60;
        const bool together = diff == 0 || diff == 1 || diff == 59;
        const bool synced = ReadFile(right + "/tmp/sync") == "1";
        if (!together) ++apart;
        if (!synced) ++unsynced;
        if (!together || !synced) {
            if (badSince == Clock::time_point{}) badSince = Clock::now();
            if (firstBad.empty()) {
                std::ostringstream what;
                what << "master frame " << master << ", slave frame " << mapped << ", sync file "
                     << ReadFile(right + "/tmp/sync") << " (record " << record.clock_swing_sum << " "
                     << record.tick_delta << " " << record.m1 << " " << record.m2 << "; syncs " << ms.number << " at "
                     << ms.timeNs << ", " << ss.number << " at " << ss.timeNs << ", now " << now << ")";
                firstBad = what.str();
            }
        } else if (badSince != Clock::time_point{}) {
            longest = std::max(longest, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             Clock::now() - badSince)
                                                             .count()));
            badSince = {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (badSince != Clock::time_point{})
        longest = std::max(longest, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         Clock::now() - badSince)
                                                         .count()));
    const std::string steering = ReadFile(slaveLog).substr(std::min(logMark, ReadFile(slaveLog).size()));
    const bool slipped = steering.find("(+511)") != std::string::npos || steering.find("(-511)") != std::string::npos;
    std::printf("%d looks at the two boxes over a minute: %d apart by more than one frame, %d unsynchronised%s\n",
                samples, apart, unsynced, slipped ? " (the slave's steering slipped a frame)" : "");
    if (apart + unsynced > 0) {
        EXPECT_TRUE(slipped) << "out of step without a late tick: " << firstBad << "\n" << Tail(steering, 3000);
        EXPECT_LT(longest, 15000) << "out of step for " << longest << " ms: " << firstBad << "\n" << Tail(steering, 3000);
    }

    // Every process of the run ends with it, and with the last of a box's
    // processes its IPC namespace goes, and the objects in it.
    const std::vector<std::string> roots = {dir + "/box2", dir + "/box3", left, right};
    // The namespaces are held open meanwhile: a namespace's number goes to
    // a new one once it is gone, and suites beside this one make new ones
    // all the time; held, it is still this box's and no newcomer's.
    std::vector<std::string> namespaces;
    std::vector<int> held;
    for (const std::string& root : roots)
        for (pid_t pid : system_probe::ProcessesOf(root)) {
            const int fd = open(("/proc/" + std::to_string(pid) + "/ns/ipc").c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) held.push_back(fd);
            namespaces.push_back(system_probe::IpcNamespaceOf(pid));
        }
    EXPECT_EQ(system.StopWith(SIGTERM, 60000), 130) << system.output();
    for (const std::string& root : roots)
        EXPECT_TRUE(system_probe::ProcessesOf(root).empty()) << root << " still runs a process";
    for (const std::string& ns : namespaces) {
        if (ns.empty()) continue;
        EXPECT_TRUE(system_probe::ProcessesIn(ns).empty()) << ns << " lives on";
    }
    for (int fd : held) close(fd);
    // Nothing was made in this test's own namespace either.
    for (const char* table : {"/proc/sysvipc/shm", "/proc/sysvipc/msg", "/proc/sysvipc/sem"}) {
        const std::string text = ReadFile(table);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << table << ":\n" << text;
    }
    // The run's datagrams had nowhere to go but loopback: the namespace
    // has no other interface.
    const std::string interfaces = ReadFile("/proc/net/dev");
    EXPECT_EQ(std::count(interfaces.begin(), interfaces.end(), '\n'), 3) << interfaces;
    EXPECT_NE(interfaces.find(" lo:"), std::string::npos) << interfaces;
}

// The seat deployment (tools/deployments/seat.conf): the seat box 6 (brenlow
// in KVM mode, kestrow, a stand-in keyboard, the user logged in by the
// script), the box at a computer 7 (an encoder, tolvane and its chip) and
// the encoder box 3, the seat's two sources. The OSD open after the login
// shows each source's snapshots in its preview tile; the keyboard's keys go
// to the OSD first, where a hotkey puts its source on the seat's screen;
// once the OSD is left, a hotkey still does, and the seat tells kestrow
// which input box that source is, so the keys typed next go to that box.
TEST(WholeSystem, TheSeatSwitchesSourcesAndTypesIntoTheInputBox) {
    BOX_SKIP_UNLESS(std::system("command -v ffmpeg > /dev/null") == 0) << "ffmpeg is not installed";
    box::testing::TempRoot run;
    const std::string dir = run.path() + "/system";
    box::testing::ProgramProcess system(SourceDir() + "/system-run.sh", run.path(),
                                        {"--build", BuildDir(), "--here", SourceDir() + "/deployments/seat.conf", dir});
    struct EndRun {
        box::testing::ProgramProcess& p;
        ~EndRun() { p.StopWith(SIGTERM, 60000); }
    } endRun{system};
    ASSERT_TRUE(system.WaitForOutput("SYSTEM READY", 240000)) << system.output();
    const std::string seat = dir + "/box6";

    Gray picture7, picture3, screen;
    ASSERT_TRUE(EncoderPicture(dir + "/box7", &picture7));
    ASSERT_TRUE(EncoderPicture(dir + "/box3", &picture3));
    ASSERT_GT(PictureDistance(picture7, picture3), 20.0) << "the encoders' pictures are too much alike to tell apart";

    // The OSD after the login: its source page's strip of tiles shows each
    // source's picture as its encoder's snapshots bring it (tile i at
    // 20 + 240 i, 24, 200 x 96), not the waiting spinner nor an empty tile,
    // each the picture of its own source.
    const struct {
        int tile;
        const Gray* picture;
        const Gray* other;
        const char* source;
    } tiles[] = {{0, &picture7, &picture3, "box 7"}, {1, &picture3, &picture7, "box 3"}};
    double tileDistance[2] = {1e9, 1e9}, otherDistance[2] = {0, 0};
    bool previews = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(120); !previews && Clock::now() < deadline;) {
        ASSERT_TRUE(Monitor(seat, &screen)) << system.output();
        previews = true;
        for (const auto& t : tiles) {
            tileDistance[t.tile] = TileDistance(screen, 20 + 240 * t.tile, 24, 200, 96, *t.picture);
            otherDistance[t.tile] = TileDistance(screen, 20 + 240 * t.tile, 24, 200, 96, *t.other);
            previews = previews && tileDistance[t.tile] < 12.0 && otherDistance[t.tile] > 30.0;
        }
        if (!previews) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    for (const auto& t : tiles)
        EXPECT_TRUE(tileDistance[t.tile] < 12.0 && otherDistance[t.tile] > 30.0)
            << "preview tile " << t.tile << " does not show " << t.source << "'s picture (" << tileDistance[t.tile]
            << " from it, " << otherDistance[t.tile] << " from the other source's)\n"
            << Tail(ReadFile(dir + "/box6.log"), 3000);

    // The keyboard's keys go to the open OSD first: a hotkey there puts its
    // source on the screen behind the OSD (the OSD's strip at the top and
    // the volume bar at the bottom right left out).
    double behind = 1e9;
    for (auto deadline = Clock::now() + std::chrono::seconds(90); behind >= 8.0 && Clock::now() < deadline;) {
        Type(seat, {"key 29 1", "tap 2", "key 29 0"});
        for (auto wait = Clock::now() + std::chrono::seconds(10); Clock::now() < wait;) {
            ASSERT_TRUE(Monitor(seat, &screen)) << system.output();
            behind = RegionDistance(screen, picture7, 0, 200, 1840, 960);
            if (behind < 8.0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    EXPECT_LT(behind, 8.0) << "ctrl+1 in the OSD did not bring box 7's picture behind it\n"
                           << Tail(ReadFile(dir + "/box6.log"), 3000);

    // Out of the OSD a hotkey typed on the keyboard puts a source's picture
    // on the screen, the other hotkey the other source's: the screen shows
    // the encoder's picture over its whole size.
    // Esc three times in a row: the seat's menu, open after the login,
    // closes (the keys go in one write, well within the keyboard
    // program's time for a triple press).
    Type(seat, {"tap 1\ntap 1\ntap 1"});
    const struct {
        const char* hotkey;
        const char* digit;  // its key code
        const Gray* picture;
        const char* source;
    } hotkeys[] = {{"ctrl+2", "3", &picture3, "box 3"}, {"ctrl+1", "2", &picture7, "box 7"}};
    for (const auto& h : hotkeys) {
        double distance = 1e9;
        for (auto deadline = Clock::now() + std::chrono::seconds(90); Clock::now() < deadline;) {
            Type(seat, {"key 29 1", std::string("tap ") + h.digit, "key 29 0"});
            for (auto wait = Clock::now() + std::chrono::seconds(10); Clock::now() < wait;) {
                ASSERT_TRUE(Monitor(seat, &screen)) << system.output();
                distance = PictureDistance(screen, *h.picture);
                if (distance < 8.0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            if (distance < 8.0) break;
        }
        EXPECT_LT(distance, 8.0) << h.hotkey << " did not bring " << h.source << "'s picture to the seat\n"
                                 << Tail(ReadFile(dir + "/box6.log"), 3000);
    }

    // With the computer behind input box 7 on the seat, a key typed on the
    // seat's keyboard reaches that box's chip as the chip's key frame: 'a'
    // pressed, then released.
    const std::string chipLog = dir + "/box7.log";
    const std::string pressed = "chip frame 57 AB 00 02 08 00 00 04 00 00 00 00 00 10";
    const std::string released = "chip frame 57 AB 00 02 08 00 00 00 00 00 00 00 00 0C";
    bool typed = false;
    for (auto deadline = Clock::now() + std::chrono::seconds(60); !typed && Clock::now() < deadline;) {
        const size_t mark = ReadFile(chipLog).size();
        Type(seat, {"tap 30"});
        for (auto wait = Clock::now() + std::chrono::seconds(5); !typed && Clock::now() < wait;) {
            const std::string log = ReadFile(chipLog);
            const size_t at = log.find(pressed, mark);
            typed = at != std::string::npos && log.find(released, at) != std::string::npos;
            if (!typed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(typed) << "the key never reached the input box's chip\n"
                       << Tail(ReadFile(chipLog), 3000) << "\n----\n" << Tail(ReadFile(dir + "/box6.log"), 3000);

    EXPECT_EQ(system.StopWith(SIGTERM, 60000), 130) << system.output();
    for (const std::string& root : {dir + "/box3", seat, dir + "/box7"})
        EXPECT_TRUE(system_probe::ProcessesOf(root).empty()) << root << " still runs a process";
}

// `make run SEAT=1` (tools/run-seat.sh, run from a copy of the tools in a
// temporary folder, so its ./sandbox-seat lands there): the seat box 2 with
// the encoders 3 and 4 as its sources. The OSD after the login shows both
// encoders' pictures in its preview tiles; the keys a second terminal sends
// with tools/seat-keys.sh go to the OSD, where ctrl+2 calls up box 4's
// picture behind it and ESC leaves it; out of the OSD ctrl+1 typed on the
// seat's keyboard calls up box 3's.
TEST(WholeSystem, TheSeatRunShowsPreviewsAndCallsUpSources) {
    BOX_SKIP_UNLESS(std::system("command -v ffmpeg > /dev/null") == 0) << "ffmpeg is not installed";
    box::testing::TempRoot run;
    const std::string top = run.path();
    ASSERT_EQ(std::system(("cp -r '" + SourceDir() + "' '" + top + "/tools'").c_str()), 0);
    box::testing::ProgramProcess script(top + "/tools/run-seat.sh", top, {BuildDir()});
    struct EndRun {
        box::testing::ProgramProcess& p;
        ~EndRun() { p.StopWith(SIGTERM, 60000); }
    } endRun{script};
    ASSERT_TRUE(script.WaitForOutput("Ctrl-C ends it.", 300000)) << script.output();
    const std::string seat = top + "/sandbox-seat", encoders = top + "/sandbox-seat-encoders";
    EXPECT_EQ(access((seat + "/.box/seat-login.png").c_str(), R_OK), 0);
    EXPECT_EQ(access((seat + "/.box/seat-osd.png").c_str(), R_OK), 0);
    Gray picture3, picture4, screen;
    ASSERT_TRUE(EncoderPicture(encoders + "/box3", &picture3));
    ASSERT_TRUE(EncoderPicture(encoders + "/box4", &picture4));
    ASSERT_GT(PictureDistance(picture3, picture4), 20.0) << "the encoders' pictures are too much alike to tell apart";

    double tile0 = 1e9, tile1 = 1e9;
    for (auto deadline = Clock::now() + std::chrono::seconds(120); Clock::now() < deadline;) {
        ASSERT_TRUE(Monitor(seat, &screen)) << script.output();
        tile0 = TileDistance(screen, 20, 24, 200, 96, picture3);
        tile1 = TileDistance(screen, 260, 24, 200, 96, picture4);
        if (tile0 < 12.0 && tile1 < 12.0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    EXPECT_LT(tile0, 12.0) << "preview tile 0 does not show box 3's picture\n" << Tail(ReadFile(seat + "/brenlow.log"), 3000);
    EXPECT_LT(tile1, 12.0) << "preview tile 1 does not show box 4's picture\n" << Tail(ReadFile(seat + "/brenlow.log"), 3000);
    EXPECT_GT(TileDistance(screen, 20, 24, 200, 96, picture4), 30.0) << "tile 0 shows the other source";

    const std::string keys = top + "/tools/seat-keys.sh";
    double behind = 1e9;
    for (auto deadline = Clock::now() + std::chrono::seconds(90); behind >= 8.0 && Clock::now() < deadline;) {
        ASSERT_EQ(std::system(("'" + keys + "' ctrl+2").c_str()), 0);
        for (auto wait = Clock::now() + std::chrono::seconds(10); Clock::now() < wait;) {
            ASSERT_TRUE(Monitor(seat, &screen)) << script.output();
            behind = RegionDistance(screen, picture4, 0, 200, 1840, 960);
            if (behind < 8.0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    EXPECT_LT(behind, 8.0) << "ctrl+2 in the OSD did not bring box 4's picture behind it\n"
                           << Tail(ReadFile(seat + "/brenlow.log"), 3000);

    double whole = 1e9;
    for (auto deadline = Clock::now() + std::chrono::seconds(60); whole >= 8.0 && Clock::now() < deadline;) {
        ASSERT_EQ(std::system(("'" + keys + "' ESC").c_str()), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ASSERT_TRUE(Monitor(seat, &screen)) << script.output();
        whole = PictureDistance(screen, picture4);
    }
    EXPECT_LT(whole, 8.0) << "ESC did not leave the OSD over box 4's picture\n" << Tail(ReadFile(seat + "/brenlow.log"), 3000);

    whole = 1e9;
    for (auto deadline = Clock::now() + std::chrono::seconds(90); whole >= 8.0 && Clock::now() < deadline;) {
        Type(seat, {"key 29 1", "tap 2", "key 29 0"});
        for (auto wait = Clock::now() + std::chrono::seconds(10); Clock::now() < wait;) {
            ASSERT_TRUE(Monitor(seat, &screen)) << script.output();
            whole = PictureDistance(screen, picture3);
            if (whole < 8.0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    EXPECT_LT(whole, 8.0) << "ctrl+1 on the keyboard did not bring box 3's picture to the seat\n"
                          << Tail(ReadFile(seat + "/brenlow.log"), 3000);

    EXPECT_EQ(script.StopWith(SIGTERM, 60000), 130) << script.output();
    for (const std::string& root : {seat, encoders + "/box3", encoders + "/box4"})
        EXPECT_TRUE(system_probe::ProcessesOf(root).empty()) << root << " still runs a process";
}

}  // namespace

// A viewer drawing on the encoder's picture, seen by an RTSP client: the
// program under a temporary root, mark commands as datagrams to its mark
// port, and ffmpeg playing the main stream the whole time, its decoded
// pictures checked for the line at the place the commands map it to.

#include <sys/stat.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/program_process.h"
#include "testing/temp_root.h"
#include "testing/udp_peer.h"
#include "media/vgs_line_server.h"

namespace {

using box::testing::ProgramProcess;
using box::testing::UdpPeer;

const int kStartMs = 60000;
// Printed once the main stream's push loop runs (the second stream is off).
const char* const kRunning = "venc=1, maxfd=";
const int kWaitSeconds = 60;

// The band of the main stream the client keeps: full rows 468 to 531, each
// row reduced to 60 cells of 32 pixels, as planar 4:4:4.
const int kBandTop = 468;
const int kBandRows = 64;
const int kCellWidth = 32;
const int kCells = 1920 / kCellWidth;
const size_t kPictureBytes = static_cast<size_t>(kCells) * kBandRows * 3;

// The line: from (100, 501) to (1800, 501) in the viewer's space, 16 pixels
// thick, red. On a 1920 x 1080 capture it runs from (100, 500) to
// (1800, 500), its rows 492 to 507.
const std::string kPen = "{StartPt;1;100,501,16,16711680}";
const std::string kStroke = "{ToPt;1;1800,501}";

// One decoded band picture.
class Band {
public:
    explicit Band(const std::string& bytes) : b_(bytes) {}

    // Plainly red: strong Cr, weak Cb. The no-signal green has Cr near 70,
    // a cell half over the line stays well below the bound.
    bool Red(int row, int cell) const { return Cr(row, cell) > 190 && Cb(row, cell) < 128; }
    // The no-signal colour (0x009632): Cr near 69, Cb near 107.
    bool Background(int row, int cell) const {
        return std::abs(Cr(row, cell) - 69) < 20 && std::abs(Cb(row, cell) - 107) < 20;
    }

    // The line where the mapping puts it: every cell fully on it red, from
    // cell 4 (x 128) to cell 55 (x 1791) on rows 494 to 505, and nothing red
    // 10 or more rows above or below it, left of x 64 or right of x 1855.
    bool LineAtItsPlace(std::string* why) const {
        for (int row = 0; row < kBandRows; ++row) {
            const int y = kBandTop + row;
            for (int cell = 0; cell < kCells; ++cell) {
                const bool onLine = y >= 494 && y <= 505 && cell >= 4 && cell <= 55;
                const bool offLine = y <= 482 || y >= 517 || cell <= 1 || cell >= 58;
                if (onLine && !Red(row, cell)) return Say(why, "no red at", y, cell);
                if (offLine && Red(row, cell)) return Say(why, "red beside the line at", y, cell);
            }
        }
        return true;
    }
    // No red anywhere, and the picture is the no-signal colour (a grey
    // picture before the first key frame does not count).
    bool Plain(std::string* why) const {
        for (int row = 0; row < kBandRows; ++row) {
            for (int cell = 0; cell < kCells; ++cell) {
                if (Red(row, cell)) return Say(why, "red at", kBandTop + row, cell);
                if (!Background(row, cell)) return Say(why, "not the background at", kBandTop + row, cell);
            }
        }
        return true;
    }

private:
    int At(int plane, int row, int cell) const {
        return static_cast<unsigned char>(b_[static_cast<size_t>(plane) * kCells * kBandRows +
                                             static_cast<size_t>(row) * kCells + cell]);
    }
    int Cb(int row, int cell) const { return At(1, row, cell); }
    int Cr(int row, int cell) const { return At(2, row, cell); }
    bool Say(std::string* why, const char* what, int y, int cell) const {
        *why = std::string(what) + " y " + std::to_string(y) + " x " + std::to_string(cell * kCellWidth) + " (Y " +
               std::to_string(At(0, y - kBandTop, cell)) + " Cb " + std::to_string(Cb(y - kBandTop, cell)) +
               " Cr " + std::to_string(Cr(y - kBandTop, cell)) + ")";
        return false;
    }

    std::string b_;
};

class MarkProcessTest : public box::testing::BoxTest {
protected:
    void SetUp() override {
        root_.WriteFile("/version/hardware_info", "{\"board\":\"KTPB2301fd_100_V1\"}");
        // The plain no-signal colour as the picture; one stream besides the
        // snapshots is enough to watch.
        root_.WriteFile("/data/venc.ini", "kBGMode=0\nkChn0_S1_VENC_En=0\nkChn0_SnapEnable=0\n");
        ostrel_.reset(new ProgramProcess("ostrel/ostrel", root_.path()));
        ASSERT_TRUE(ostrel_->WaitForOutput(kRunning, kStartMs)) << ostrel_->output();
        band_ = root_.Host("/band.yuv");
    }
    void TearDown() override {
        player_.reset();
        if (ostrel_) {
            EXPECT_EQ(ostrel_->StopWith(SIGTERM, 30000), 0);
        }
    }

    // A client plays the main stream for the rest of the test and writes
    // the band of every picture it decodes to a file.
    void Play() {
        player_.reset(new ProgramProcess(
            "/usr/bin/ffmpeg", root_.path(),
            {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", "rtsp://127.0.0.1:554/0", "-an", "-vf",
             "crop=1920:" + std::to_string(kBandRows) + ":0:" + std::to_string(kBandTop) + ",scale=" +
                 std::to_string(kCells) + ":" + std::to_string(kBandRows) + ":flags=area,format=yuv444p",
             "-f", "rawvideo", "-y", band_}));
    }
    // Pictures the client has written so far.
    size_t Pictures() const {
        struct stat st;
        return stat(band_.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) / kPictureBytes : 0;
    }
    std::string Picture(size_t index) const {
        std::string bytes(kPictureBytes, '\0');
        FILE* f = fopen(band_.c_str(), "rb");
        if (f == nullptr) return "";
        const bool ok = fseek(f, static_cast<long>(index * kPictureBytes), SEEK_SET) == 0 &&
                        fread(&bytes[0], 1, kPictureBytes, f) == kPictureBytes;
        fclose(f);
        return ok ? bytes : "";
    }
    // Looks at the pictures decoded from now on, newest first, until one
    // satisfies `holds` or the time is up; what the last one lacked
    // otherwise. The client is started again should it have given up.
    template <class Holds>
    bool Eventually(Holds holds, std::string* why) {
        size_t seen = Pictures();
        *why = "no picture decoded";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (player_->WaitForExit(0) != -1) {
                // A new file, from the first picture of the new session.
                Play();
                seen = 0;
            }
            const size_t now = Pictures();
            if (now > seen) {
                seen = now;
                const std::string bytes = Picture(now - 1);
                if (!bytes.empty() && holds(Band(bytes), why)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Mark commands, then the reply to a GetMark behind them: the server
    // handles datagrams in order, so the reply tells they are done.
    std::string Send(const std::vector<std::string>& commands) {
        std::string reply;
        for (const std::string& c : commands) viewer_.SendTo("127.0.0.1", kVgsLinePort, c);
        viewer_.SendTo("127.0.0.1", kVgsLinePort, Query("GetMark"));
        viewer_.Recv(&reply, 30000);
        return reply;
    }
    std::string Query(const char* name) const {
        return std::string("{") + name + ";127.0.0.1," + std::to_string(viewer_.port()) + "}";
    }

    std::unique_ptr<ProgramProcess> ostrel_;
    std::unique_ptr<ProgramProcess> player_;
    std::string band_;
    UdpPeer viewer_;
};

TEST_F(MarkProcessTest, DrawnLineShowsInTheStreamUntilClearedOrEnded) {
    // The capture the viewer's space maps onto.
    viewer_.SendTo("127.0.0.1", kVgsLinePort, "{GetVISize;0;127.0.0.1," + std::to_string(viewer_.port()) + "}");
    std::string size;
    ASSERT_TRUE(viewer_.Recv(&size, 30000));
    ASSERT_EQ(size, "{GetVISize;0;1920,1080}");

    Play();
    std::string why;
    ASSERT_TRUE(Eventually([](const Band& b, std::string* w) { return b.Plain(w); }, &why)) << why;

    // Each step: the commands, the session they leave, and whether the line
    // then shows. The overlay keeps what is drawn while no session is open,
    // and shows it when one opens.
    struct Step {
        std::vector<std::string> commands;
        const char* session;
        bool line;
    } steps[] = {
        {{"{StartMark;5,1}", kPen, kStroke}, "{GetMark;5,1}", true},
        {{"{ClearMark;1}"}, "{GetMark;5,1}", false},
        {{kPen, kStroke}, "{GetMark;5,1}", true},
        {{"{EndMark;5}"}, "{GetMark;0,0}", false},
        {{"{StartMark;5,2}"}, "{GetMark;5,2}", true},
        {{"{ClearMark;2}", "{EndMark;5}"}, "{GetMark;0,0}", false},
        {{kPen, kStroke}, "{GetMark;0,0}", false},
        {{"{StartMark;3,7}"}, "{GetMark;3,7}", true},
        {{"{EndMark;3}"}, "{GetMark;0,0}", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.commands.front() + (s.commands.size() > 1 ? " ..." : ""));
        ASSERT_EQ(Send(s.commands), s.session);
        if (s.line) {
            EXPECT_TRUE(Eventually([](const Band& b, std::string* w) { return b.LineAtItsPlace(w); }, &why)) << why;
        } else {
            EXPECT_TRUE(Eventually([](const Band& b, std::string* w) { return b.Plain(w); }, &why)) << why;
        }
    }
}

}  // namespace

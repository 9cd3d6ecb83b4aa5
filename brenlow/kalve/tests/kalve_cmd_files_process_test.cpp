// Mix weights, client information and file transfer with the program
// itself: brenlow started under a sandbox root brings its stored weights and
// client texts back, and serves uploads and level reports for commands put
// on its command queue by a test acting as the front end.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cstring>

#include <gtest/gtest.h>

#include "tests/brenlow_process_harness.h"
#include "kalve/tests/kalve_cmd_fixture.h"
#include "kalve/tests/kalve_files_fixture.h"
#include "shell/recv_message.h"

namespace {

using brenlow_test::BrenlowProcess;
using kalve_test::Listener;

class FilesProcessTest : public brenlow_test::BrenlowRootTest {
protected:
    // One message on the program's command queue, as the front end puts it.
    void Queue(const std::string& text, int32_t port) { brenlow_test::QueueCommand(root_.path(), text, port); }
};

TEST_F(FilesProcessTest, StoredStateComesBackAndTransfersRunThroughTheQueue) {
    const std::string weights = "{SetAoMixWeight;-1:-20,0:1,1:0.25,2:1,3:1,4:1,5:1,6:1,7:0.5}";
    root_.WriteFile("/data/server_data/config_videowall.kalve", "{SetVideoWall;3;1920,1080;0,0,1920,1080}\n");
    root_.WriteFile("/data/server_data/audiomix.weight", weights + "\n");
    root_.WriteFile("/data/server_data/client.info", "7 | hello;world\n\n");

    BrenlowProcess brenlow(root_.path(), {"d"});
    ASSERT_TRUE(brenlow.started());
    Listener front;
    Queue("{GetAoMixWeight}", front.port());
    EXPECT_EQ(front.Receive(20000), weights) << brenlow.output();
    Queue("{GetClientInfo;7}", front.port());
    EXPECT_EQ(front.Receive(10000), "{GetClientInfo;hello;world}");

    // An upload, and the file back again.
    const std::string file = kalve_test::Bytes(20000, 3);
    {
        kalve_test::ChunkPeer peer(kalve_test::Chunks(file, 1000), "127.0.0.1", 47002);
        Queue("{UploadFile;x;kvm.txt;0,47002,1008}", front.port());
        EXPECT_EQ(front.Receive(10000), "{UploadFile;3;0}") << brenlow.output();
    }
    EXPECT_EQ(root_.ReadFile("/data/server_data/storage/kvm.txt"), file);
    Listener back;
    Queue("{DownloadFile;x;kvm.txt;127.0.0.1," + std::to_string(back.port()) + ",1008}", front.port());
    std::string joined;
    for (std::string d = back.Receive(10000); d != "<none>"; d = back.Receive(500)) joined += d.substr(8);
    EXPECT_EQ(joined, file);

    // Level reports on the display's own frame clock; nothing plays, so the
    // level is 0.
    Listener levels;
    Queue("{GetAoData;100;127.0.0.1," + std::to_string(levels.port()) + "}", front.port());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(levels.Receive(5000), "{GetAoData;0}") << brenlow.output();
    Queue("{GetAoData;0}", front.port());
    EXPECT_TRUE(brenlow.WaitForOutput("Stop AutoReplyAoData!")) << brenlow.output();

    Queue("{SaveClientInfo;8,x}", front.port());
    Queue("{GetClientInfo;8}", front.port());
    EXPECT_EQ(front.Receive(10000), "{GetClientInfo;x}");
    EXPECT_EQ(root_.ReadFile("/data/server_data/client.info"), "7 | hello;world\n8 | x\n\n");
    EXPECT_EQ(brenlow.StopWith(SIGTERM), 1) << brenlow.output();  // a signalled end
}

}  // namespace

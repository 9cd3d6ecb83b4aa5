// The KALVe dispatcher: its table, the item-count check, unknown headers,
// and the reply path (to the sender, to an address item, or nowhere).

#include "kalve/tests/kalve_cmd_fixture.h"

#include <atomic>

#include "common_fun.h"
#include "compositor/hi_lowlatency.h"

namespace kalve_test {
namespace {

using DispatchTest = KalveCmdTest;

TEST_F(DispatchTest, UnknownHeaderListsEveryHeaderInByteOrder) {
    CommandMap_KALVe map;
    EXPECT_EQ(map.ProcessCmd("Foo", {"Foo", "1"}), 0);
    EXPECT_EQ(map.ProcessCmd("getwindows", {"getwindows", "3"}), 0);
    Flush(map);
    ASSERT_TRUE(log_.Contains("(Foo)Invalid KALVe CMD Header!"));
    ASSERT_TRUE(log_.Contains("(getwindows)Invalid KALVe CMD Header!"));

    // The raw list after the first error: 38 headers, CallScene first and
    // UploadFile last.
    std::string listed;
    bool inList = false;
    for (const std::string& line : log_.lines()) {
        if (line.find("The CMD Header supported by the KALVe protocol:") != std::string::npos) {
            inList = true;
            continue;
        }
        if (!inList) continue;
        if (line == "\n") break;
        listed += line;
    }
    std::vector<std::string> headers;
    SplitString(listed, headers, " ");
    ASSERT_EQ(headers.size(), 38u) << listed;
    EXPECT_EQ(headers.front(), "CallScene");
    EXPECT_EQ(headers.back(), "UploadFile");
    for (size_t i = 1; i < headers.size(); ++i) EXPECT_LT(headers[i - 1], headers[i]);
}

TEST_F(DispatchTest, TooFewItemsAreRefusedWithoutCallingTheHandler) {
    struct Row {
        const char* text;
    };
    // One below each minimum of the table (the header counts).
    const Row rows[] = {
        {"{SetLockFrame}"},     {"{GetTransmit}"},       {"{SetTransmit}"},        {"{GetWindows}"},
        {"{SetWindows}"},       {"{ReurlWindows;1}"},    {"{ResizeWindows;1}"},    {"{RecropWindows;1}"},
        {"{GetAudios}"},        {"{SetAudios}"},         {"{GetAoData}"},          {"{SetAoMixWeight}"},
        {"{GetSceneState}"},    {"{SetSceneState;1}"},   {"{GetScenes}"},          {"{GetScene;1}"},
        {"{GetSceneNames}"},    {"{SaveScene;1}"},       {"{DeleteScene;1}"},      {"{ClearScenes}"},
        {"{CallScene;1}"},      {"{SetScenesPolling;1}"}, {"{PauseScenesPolling;1}"}, {"{SetVideoWall;1;2,3}"},
        {"{UploadFile;1;2}"},   {"{DownloadFile;1;2}"},  {"{GetClientInfo}"},      {"{SaveMedia}"},
        {"{GetSignalsState;1}"}, {"{SubtitleOsd}"},
    };
    CommandMap_KALVe map;
    for (const Row& row : rows) {
        log_.Clear();
        EXPECT_EQ(Send(map, row.text), 0) << row.text;
        Flush(map);
        EXPECT_EQ(Count("KALVe CMD Format Error!"), 2u) << row.text;
    }
    // SetVideoWall never ran: the identity is untouched and nothing stored.
    EXPECT_EQ(map.WallId(), "-1");
    EXPECT_FALSE(root_.Exists("/data/server_data/config_videowall.kalve"));
    EXPECT_TRUE(map.WindowsText().empty());
}

TEST_F(DispatchTest, QueriesAnswerTheSenderOrTheNamedAddress) {
    CommandMap_KALVe map;
    Listener sender;
    Listener other;
    From("127.0.0.1", sender.port());

    // Nothing stored yet: the reply names the own wall.
    EXPECT_EQ(Send(map, "{GetWindows;-1}"), 1);
    EXPECT_EQ(sender.Receive(), "{GetWindows;-1}");

    // A third item names the receiver.
    EXPECT_EQ(Send(map, "{GetWindows;-1;127.0.0.1," + std::to_string(other.port()) + "}"), 1);
    EXPECT_EQ(other.Receive(), "{GetWindows;-1}");

    // Address items that name nothing, or one item too many: no reply.
    ClearLog(map);
    EXPECT_EQ(Send(map, "{GetWindows;-1;192.168.1.50}"), 1);
    EXPECT_EQ(Send(map, "{GetWindows;-1;127.0.0.1,0}"), 1);
    EXPECT_EQ(Send(map, "{GetWindows;-1;127.0.0.1,1,2}"), 1);
    EXPECT_EQ(Send(map, "{GetNodes;127.0.0.1," + std::to_string(sender.port()) + ";x}"), 1);
    EXPECT_EQ(sender.Receive(300), "<none>");
    EXPECT_EQ(other.Receive(100), "<none>");
    Flush(map);
    EXPECT_EQ(Count("KALVe CMD Format Error!"), 3u);

    // Another wall: no answer at all.
    EXPECT_EQ(Send(map, "{GetWindows;7}"), 1);
    EXPECT_EQ(sender.Receive(300), "<none>");
}

TEST_F(DispatchTest, RepliesFromAReplayHaveNowhereToGo) {
    root_.WriteFile("/data/media.kalve", "{GetWindows;-1}\n");
    Listener sender;
    CommandMap_KALVe map;
    map.LoadInitialMediaKALVe();
    EXPECT_EQ(sender.Receive(300), "<none>");
}

TEST_F(DispatchTest, SignalsStateReportsEachDecoderChannel) {
    CommandMap_KALVe map;
    Listener sender;
    From("127.0.0.1", sender.port());
    g_compositor.l_vdecFrame[0] = 0;
    g_compositor.l_vdecFrame[1] = -1;
    g_compositor.l_vdecFrame[15] = 0x5a;

    EXPECT_EQ(Send(map, "{GetSignalsState;-1;0,1,20,-1,16,15}"), 1);
    EXPECT_EQ(sender.Receive(), "{GetSignalsState;-1;0,-1,ERR,ERR,ERR,90}");
    EXPECT_EQ(Send(map, "{GetSignalsState;-1;1}"), 1);
    EXPECT_EQ(sender.Receive(), "{GetSignalsState;-1;-1}");
    EXPECT_EQ(Send(map, "{GetSignalsState;-1;\"\"}"), 1);
    EXPECT_EQ(sender.Receive(), "{GetSignalsState;-1;}");
    EXPECT_EQ(Send(map, "{GetSignalsState;5;0}"), 1);
    EXPECT_EQ(sender.Receive(300), "<none>");
}

}  // namespace
}  // namespace kalve_test

// Golden pictures of the seat box's screen: the seat's pictures drawn by
// our generator and decoded as the seat decodes them, the screen stepped
// frame by frame, frame 0 written as PNG and compared with the reference
// picture beside this file (decoded by ffmpeg), plus probe pixels.
//
// BOX_GOLDEN_OUT=<folder> keeps the pictures written, to look at them or
// to renew a reference.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/comp_platform_fixture.h"
#include "shell/global.h"
#include "compositor/hi_lowlatency.h"
#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_frame.h"
#include "kvm/kvm.h"
#include "kvm/kvm_screen.h"
#include "kvm_pictures.h"
#include "monitor.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "mpi_vpss.h"
#include "mpp_core.h"
#include "mpp_pixels.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

const char* kSeatFile =
    "Local{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.2\r\nNodeIP=0,1,127.0.0.5\r\nUserList=0\r\n}\r\n"
    "InNodes{\r\n127.0.0.3-0,rtsp://127.0.0.3/0,rtsp://127.0.0.3/1,127.0.0.3:5000,ctrl+1\r\n}\r\n"
    "SignalGroup{\r\nSignalID=127.0.0.3-0\r\n}\r\n"
    "KVM{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.2\r\nNodeIP=0,1,127.0.0.5\r\n}\r\n"
    "User{\r\nName=admin\r\nPassword=123\r\n}\r\n";

std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

platform::Screen FromFrame(const VIDEO_FRAME_INFO_S& f, int w, int h) {
    platform::Screen s;
    s.width = w;
    s.height = h;
    s.luma.resize(static_cast<size_t>(w) * h);
    s.chroma.resize(static_cast<size_t>(w) * (h / 2));
    const HI_U32 stride = f.stVFrame.u32Stride[0];
    for (int y = 0; y < h; ++y)
        std::memcpy(&s.luma[static_cast<size_t>(y) * w], static_cast<uint8_t*>(f.stVFrame.pVirAddr[0]) + y * stride,
                    static_cast<size_t>(w));
    for (int y = 0; y < h / 2; ++y)
        std::memcpy(&s.chroma[static_cast<size_t>(y) * w], static_cast<uint8_t*>(f.stVFrame.pVirAddr[1]) + y * stride,
                    static_cast<size_t>(w));
    return s;
}

class KvmGoldenTest : public comp_test::PlatformTest {
protected:
    void Start(HI_U32 w, HI_U32 h) {
        saved_ = gVoSize;
        gVoSize = SIZE_S{w, h};
        irqfd = -1;
        is_finishthd = 0;
        gbBk_on = 0;
        gb_master = 1;
        gVdecChnMax = 0;
        layer_num = 0;
        ResetSeatState();
        KvmScreenReset();
        KvmSeatSetForScreen(1, 1, false, false);
        gOsdMaxWidth = 1920;
        gOsdMaxHeight = 1080;
        ASSERT_EQ(0, HI35xx_VB_PoolInit(w + 64, h, 12));
        HI35xx_SetVFrmInfo(&stVoFrmInfo[0], 0, w + 64, h);
        HI35xx_SetVFrmInfo(&stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
        HI35xx_SetYUV420FrameRGB(&stVoFrmInfo[0], 0, 0, w, h, MakeRGB(0, 0, 0));
        VDEC_CHN_ATTR_S attr{};
        attr.enType = PT_JPEG;
        attr.u32BufSize = 1920 * 1080 * 3;
        attr.u32Priority = 1;
        attr.u32PicWidth = 1920;
        attr.u32PicHeight = 1080;
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_CreateChn(gVdecChnMax + 9, &attr));
        ASSERT_EQ(HI_SUCCESS, HI_MPI_VDEC_StartRecvStream(gVdecChnMax + 9));
        ASSERT_EQ(0, platform::WriteSeatPictures(kSeatFile, root_.path(), kFont));
        // What the display loop does at start in KVM mode, with the files
        // under the test's root.
        for (int i = 1; i <= 9; ++i) HI35xx_SetVFrmInfo(&stVoFrmInfo[i], i, 1920, 1080);
        int memo = 0;
        ASSERT_EQ(1, ShowJpegImageFromFile("/bk.jpg", VO_FRAME_BACKGROUND, RECT_S{0, 0, 1920, 1080}, memo));
        memo = 0;
        ASSERT_EQ(1, ShowJpegImageFromFile("/kvm_list.jpg", static_cast<VIDEO_FRAME_INDEX_E>(5),
                                           RECT_S{0, 0, 1920, 1080}, memo));
        ASSERT_EQ(1, LoadYUV420Image("/char_32x58.yuv", SIZE_S{1920, 1080}, VO_FRAME_GLYPH));
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            HI_MPI_VDEC_StopRecvStream(gVdecChnMax + 9);
            HI_MPI_VDEC_DestroyChn(gVdecChnMax + 9);
            KvmScreenReset();
            ResetSeatState();
            gVoSize = saved_;
        }
        PlatformTest::TearDown();
    }
    void Step(int n = 1) {
        for (int k = 0; k < n; ++k) LowLatencyKvmMode(nullptr, nullptr);
    }
    void Login(const std::string& name, const std::string& password, int error, int typeName) {
        LoginFields f;
        f.user_name = name;
        f.user_password = password;
        f.error_flg = error;
        f.type_name = typeName;
        LoginStore(f);
    }
    // Frame 0 against the reference `name`.png: the mean luma difference
    // stays small (the pictures go through JPEG once).
    void Golden(const std::string& name) {
        const int w = static_cast<int>(gVoSize.u32Width), h = static_cast<int>(gVoSize.u32Height);
        platform::Screen shown = FromFrame(stVoFrmInfo[0], w, h);
        ASSERT_EQ(0, platform::WriteScreenFile(shown, "/" + name + ".png"));
        if (const char* out = std::getenv("BOX_GOLDEN_OUT"))
            Shell("cp " + root_.Host("/" + name + ".png") + " " + std::string(out) + "/");
        const std::string ref = std::string(BOX_KVM_GOLDEN_DIR) + "/" + name + ".png";
        const std::string gray = Shell("ffmpeg -v error -i " + ref + " -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(static_cast<size_t>(w) * h, gray.size()) << "reference " << ref;
        const std::string mine = Shell("ffmpeg -v error -i " + root_.Host("/" + name + ".png") +
                                       " -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(gray.size(), mine.size());
        double sum = 0;
        size_t far = 0;
        for (size_t i = 0; i < gray.size(); ++i) {
            const int d = std::abs(static_cast<uint8_t>(gray[i]) - static_cast<uint8_t>(mine[i]));
            sum += d;
            far += d > 24;
        }
        EXPECT_LT(sum / static_cast<double>(gray.size()), 1.0) << name;
        EXPECT_LT(far, gray.size() / 1000) << name;
    }
    uint8_t Out(int x, int y) { return comp_test::Y(stVoFrmInfo[0], x, y); }

    SIZE_S saved_{};
    bool started_ = false;
};

uint8_t LumaOf(uint8_t r, uint8_t g, uint8_t b) { return mpp::RgbToYuv(r, g, b).y; }

TEST_F(KvmGoldenTest, LoginBoxEmptyTypedAndRefused) {
    Start(1920, 1080);
    login_rect = RECT_S{800, 446, 320, 188};
    lock_state = 1;
    kvm_osd_mode = 1;
    Login("", "", 0, 1);
    Step(2);
    Golden("login_empty");
    EXPECT_NEAR(LumaOf(255, 192, 0), Out(960 - 95, 446 + 74 + 28), 2);  // name field has the focus
    EXPECT_NEAR(LumaOf(32, 56, 100), Out(960 - 95, 446 + 126 + 28), 2);

    Login("admin", "123", 0, 0);
    Step(2);
    Golden("login_typed");
    EXPECT_NEAR(LumaOf(32, 56, 100), Out(960 - 95, 446 + 74 + 28), 2);
    EXPECT_NEAR(LumaOf(255, 192, 0), Out(960 - 95, 446 + 126 + 28), 2);

    Login("admin", "", 1, 1);
    Step(2);
    Golden("login_error");
}

TEST_F(KvmGoldenTest, ScaledLockedScreenAt3840x2160) {
    Start(3840, 2160);
    login_rect = RECT_S{800, 446, 320, 188};
    lock_state = 1;
    kvm_osd_mode = 1;
    Login("admin", "1", 0, 0);
    Step(2);
    Golden("login_3840");
    // The seat's 1920 x 1080 canvas fills the whole output.
    EXPECT_NEAR(LumaOf(255, 192, 0), Out(2 * (960 - 95), 2 * (446 + 126 + 28)), 3);
    EXPECT_NEAR(comp_test::Y(stVoFrmInfo[1], 10, 10), Out(3830, 2150), 3);
}

TEST_F(KvmGoldenTest, LightenedScreen) {
    Start(1920, 1080);
    gbBk_on = 1;
    Step();
    Golden("lighten");
    gbBk_on = 0;
}

}  // namespace

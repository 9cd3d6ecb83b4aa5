// Preview tiles: one tile's receive, reassembly and decode of a 640 x 360
// snapshot (from the first packet sent until the picture is out of the
// tile's decoder channel), beside libavcodec decoding the same JPEG bytes
// from memory; then the CPU that ten tiles take at 20 pictures a second
// each. Prints figures only and never fails on a number. Run it inside
// tools/netns-exec.sh (loopback only), from a release build for real figures.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "box_root.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "media/hi35xx_comm_fun.h"
#include "media/hi_lowlatency_frame.h"
#include "interface_names.h"
#include "kvm/kvm.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_data.h"
#include "kvm/kvm_preview.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpi_vdec.h"
#include "testing/udp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::string> Packets(const std::string& jpeg) {
    const std::string data = jpeg + std::string(4, '\0');
    const uint32_t count = static_cast<uint32_t>((data.size() + 1199) / 1200);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        std::string p(8, '\0');
        for (int b = 0; b < 4; ++b) {
            p[b] = static_cast<char>((count >> (8 * b)) & 0xFF);
            p[4 + b] = static_cast<char>((i >> (8 * b)) & 0xFF);
        }
        out.push_back(p + data.substr(i * 1200, 1200));
    }
    return out;
}

double AvcodecMs(const std::string& jpeg, int rounds) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_open2(ctx, codec, nullptr) < 0) return -1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        av_new_packet(pkt, static_cast<int>(jpeg.size()));
        std::copy(jpeg.begin(), jpeg.end(), pkt->data);
        avcodec_send_packet(ctx, pkt);
        avcodec_receive_frame(ctx, frame);
        av_packet_unref(pkt);
        times.push_back(Ms(Clock::now() - t0));
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 50;
    char tmpl[] = "/tmp/kvm_preview_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 1;
    box::SetRoot(tmpl);
    if (chdir(tmpl) != 0) return 1;
    EasyloggerInit(ELOG_LVL_ERROR);
    box::SetInterfaceName("eth0", "lo");
    g_shell.gSysEthUser = "eth0";
    g_shell.gVdecChnMax = 8;

    const std::string jpegPath = std::string(tmpl) + "/s.jpg";
    if (system(("ffmpeg -v error -y -f lavfi -i testsrc=s=640x360 -frames:v 1 -q:v 3 -pix_fmt yuvj420p " + jpegPath)
                   .c_str()) != 0)
        return 1;
    const std::string jpeg = ReadSthFile("/s.jpg");
    const std::vector<std::string> packets = Packets(jpeg);

    VB_CONF_S conf{};
    conf.u32MaxPoolCnt = 1;
    conf.astCommPool[0].u32BlkSize = 1920 * 1088 * 3 / 2;
    conf.astCommPool[0].u32BlkCnt = 4;
    HI_MPI_VB_SetConf(&conf);
    HI_MPI_VB_Init();
    HI_MPI_SYS_Init();
    for (int t = 0; t < kJpegTiles; ++t) {
        VDEC_CHN_ATTR_S attr{};
        HI35xx_COMM_VDEC_ChnAttr(&attr, PT_JPEG, SIZE_S{640, 360}, VIDEO_MODE_FRAME);
        HI35xx_COMM_VDEC_Start(g_shell.gVdecChnMax + t, &attr, ROTATE_NONE);
    }
    std::string kvm = "InNodes{\r\n";
    for (int t = 0; t < kJpegTiles; ++t)
        kvm += "127.0.0.4-" + std::to_string(t) + ",u,s,224.1.1.4:" + std::to_string(6000 + t) + "\r\n";
    kvm += "}\r\n";
    box::MakeBoxDirs("/data/server_data/storage");
    WriteSthFile(kKvmConfigFile, kvm);
    g_seat.local_ip = "127.0.0.1";
    GetAllFromConfig();
    g_seatScreen.kvm_osd_mode = 1;

    box::testing::UdpPeer sender("127.0.0.4", 0);
    // One tile.
    g_seat.jpeg_info[0].signal = 0;
    StartSeatThread(RecvJpegAndShow, nullptr, "bench");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> tile;
    for (int i = 0; i < rounds; ++i) {
        VIDEO_FRAME_INFO_S f;
        const auto t0 = Clock::now();
        for (const std::string& p : packets) sender.SendTo("127.0.0.1", 6000, p);
        bool got = false;
        while (!got && Clock::now() - t0 < std::chrono::seconds(5)) got = HI_MPI_VDEC_GetImage(g_shell.gVdecChnMax, &f, 1) == HI_SUCCESS;
        if (!got) continue;
        tile.push_back(Ms(Clock::now() - t0));
        HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax, &f);
    }
    std::sort(tile.begin(), tile.end());
    const double direct = AvcodecMs(jpeg, rounds);
    printf("640x360 snapshot, %zu bytes, %zu packets\n", jpeg.size(), packets.size());
    printf("  one tile: receive + reassembly + decode  median %.2f ms (%zu pictures)\n",
           tile.empty() ? -1.0 : tile[tile.size() / 2], tile.size());
    printf("  reference: libavcodec decode from memory median %.2f ms\n", direct);

    // Ten tiles at 20 pictures a second each for three seconds.
    for (int t = 1; t < kJpegTiles; ++t) {
        g_seat.jpeg_info[t].signal = t;
        StartSeatThread(RecvJpegAndShow, reinterpret_cast<void*>(static_cast<intptr_t>(t)), "bench");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double cpu0 = CpuSeconds();
    const auto w0 = Clock::now();
    int shown = 0;
    for (int tick = 0; tick < 60; ++tick) {
        const auto next = w0 + std::chrono::milliseconds(50 * (tick + 1));
        for (int t = 0; t < kJpegTiles; ++t)
            for (const std::string& p : packets) sender.SendTo("127.0.0.1", static_cast<unsigned>(6000 + t), p);
        while (Clock::now() < next) {
            for (int t = 0; t < kJpegTiles; ++t) {
                VIDEO_FRAME_INFO_S f;
                if (HI_MPI_VDEC_GetImage(g_shell.gVdecChnMax + t, &f, 0) == HI_SUCCESS) {
                    ++shown;
                    HI_MPI_VDEC_ReleaseImage(g_shell.gVdecChnMax + t, &f);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const double wall = Ms(Clock::now() - w0) / 1000.0;
    const double cpu = CpuSeconds() - cpu0;
    printf("  ten tiles at 20 pictures/s: %.0f%% of one core (%d of %d pictures shown), reference 1000%% = ten "
           "cores\n",
           100.0 * cpu / wall, shown, 60 * kJpegTiles);
    g_seatScreen.kvm_osd_mode = 0;
    WaitSeatThreads(5000);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}

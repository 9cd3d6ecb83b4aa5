#pragma once

// USB-camera mode: a UVC camera captured with V4L2 (V4l2Camera), decoded,
// scaled and encoded into a main and a sub H.264/H.265 stream and JPEG
// snapshots (HiUVC), which go out as RTSP streams "/0" and "/1", stream
// packets and snapshot datagrams.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/time.h>

#include "hi_common.h"
#include "hi_type.h"
#include "hi_comm_venc.h"
#include "media/himpp_types.h"

class UDPSocket;
struct server_rtsp;

// ---------------------------------------------------------------- capture

class V4l2Camera {
public:
    // Picture formats of InitDevice.
    enum _pFormat {
        FORMAT_YUYV = 1,
        FORMAT_MJPG = 2,
        FORMAT_YV12 = 3,
        FORMAT_YU12 = 4,
        FORMAT_NV12 = 5,
        FORMAT_NV21 = 6,
        FORMAT_MPEG = 7,
    };

    struct _V4l2Buffer {
        void* start;
        unsigned length;
    };

    struct _V4l2Capture {
        char dev_name[32];
        int fd;               // 0 or less: no device open
        unsigned frame_rate;  // requested, then granted
        unsigned reserved;
        unsigned brightness;
        unsigned width;       // requested, then granted
        unsigned height;
        unsigned bytesperline;
        unsigned sizeimage;
        unsigned n_buffers;
        _V4l2Buffer* buffers;
    };

    // Result codes of the set-up operations.
    static const int kInvalidParam = -9999;
    static const int kQueryCapFailed = -9997;
    static const int kFormatFailed = -9996;
    static const int kBufferFailed = -9995;
    static const int kNoMemory = -9994;
    static const int kMmapFailed = -9993;
    static const int kStreamOnFailed = -9990;

    V4l2Camera();
    virtual ~V4l2Camera();
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    // Called once per captured buffer from inside GetFrame.
    virtual int FrameProcess(void* data, unsigned length) = 0;

    void uvc_debug(char level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    static int xioctl(int fd, unsigned long request, void* arg);

    int InitDevice(_V4l2Capture* capture, _pFormat format, unsigned frameRate, unsigned width, unsigned height);
    int AdjustV4l2Info(unsigned width, unsigned height, unsigned fourcc);
    int AdjustV4l2FrameRate(unsigned frameRate);
    int InitMmap(int fd, unsigned count);
    int StartDevice();
    int GetFrame();
    int StopDevice();
    int UninitDevice();
    void ShowUVCInfo();
    static unsigned GetCameraFormat(_pFormat format);
    int SetBrightness(_V4l2Capture* capture, unsigned value);

    // Opens the record's device path (read-write) into its descriptor; the
    // descriptor or -1.
    int OpenDevice();

protected:
    std::atomic<bool> m_bRunning;
    pthread_t m_captureThread;
    _V4l2Capture m_capture;
    bool m_bMapped;
    char m_message[512];
    // Threads of the derived class log through the one message buffer.
    std::mutex m_messageMutex;
};

// ---------------------------------------------------------------- media path

struct UVC_STREAM_PARAM_S {
    int s32Enable;
    int s32SameInput;
    int s32McastEnable;
    int s32McastChanged;
    int s32PayloadType;  // 96 H.264, 265 H.265
    int s32RcMode;
    char szMcastIp[24];
    int s32McastPort;
    int s32VencChn;
    int s32Gop;
    int s32BitRate;
    int s32SrcFrmRate;
    int s32DstFrmRate;
    int s32Profile;
    int s32MinQp;
    int s32MaxQp;
    int s32MinIProp;
    int s32MaxIProp;
    int s32MinIQp;
    int s32IQp;
    int s32PQp;
    int s32BQp;
    int s32DstWidth;
    int s32DstHeight;
};

struct UVC_SNAP_PARAM_S {
    int s32Enable;
    int s32McastEnable;
    int s32McastChanged;
    char szMcastIp[24];
    int s32McastPort;
    int s32VencChn;
    int s32SrcFrmRate;
    int s32Width;
    int s32Height;
    int s32FrmRate;
    int s32Quality;
    int s32PackLen;
    int s32PackInterval;  // microseconds
};

class HiUVC : public V4l2Camera {
public:
    HiUVC(const char* devName, int vdecChn, int vpssGrp, int mainVencChn, int subVencChn, int snapVencChn);
    ~HiUVC() override;

    int FrameProcess(void* data, unsigned length) override;

    int StartUVCLoop();
    int StartStreamGet();

    // For the command handlers. Stream numbers: 0 main, 1 sub, 2 snapshot.
    void SetVencStreamParam(int stream, const VENC_INFO_S& info);
    void SetVencMcastStreamParam(int stream, const MCAST_STREAM_PARAM_S& param);
    int VencChnStop(int stream);
    int VencChnStart(int stream);
    int SetVencFrmRate(unsigned rate);
    int SetVencJpegSize(const SIZE_S& size);
    int SetVencJpegQuality(unsigned quality);

    // Copies of the records as the senders see them.
    UVC_STREAM_PARAM_S GetStreamParam(int stream);
    UVC_SNAP_PARAM_S GetSnapParam();

    // The wire forms of the two senders. H26xDataSendto: one encoded frame
    // as stream packets (the counter advances first, also when nothing is
    // sent); byte 7 carries `frameId`. SendSnap: one JPEG picture as
    // snapshot datagrams, `interval` microseconds apart. Both return 0.
    static int H26xDataSendto(const uint8_t* data, int length, int payloadType, int dstFrmRate, int dstWidth,
                              int dstHeight, unsigned& frameCounter, UDPSocket& socket, const char* address,
                              unsigned port, unsigned frameId);
    static int SendSnap(const uint8_t* data, int length, int packLen, int interval, UDPSocket& socket,
                        const char* address, unsigned port);
    // later - earlier into *result: 0, -1 (fewer seconds), -2 (same seconds,
    // fewer microseconds); the result is not written on -1 and -2.
    static int time_subtract(timeval* result, const timeval* earlier, const timeval* later);

    // Largest encoded frame or picture the senders take.
    static const size_t kFrameBufferBytes = 3110400;

private:
    void LoadConfig();
    int InitModule();
    int VDECInit();
    int VPSSInit(int firstGrp, int grpCount, int chnCount, SIZE_S size, bool enable);
    int SysBind();
    int SysUnBind();
    int VpssGrpStop(int grp, int chnCount);
    int VpssChnTrigger(int grp, int chn, bool on);
    int VencModuleDestory();
    void AdjustInvalidParam(int stream);
    void AdjustVenc();
    int VencSnapStart();
    void StartRtspServer();
    void MakeSocketPair();
    // Wakes the sender that reads the other end of the socket pair.
    static void WakeSender(int end, const char* text);

    static void* doLoop(void* arg);
    static void* GetVenc(void* arg);
    static void* GetSnap(void* arg);
    enum class VencStep { kNext, kRestart, kQueryFailed };
    // One waiting frame of stream i: fetched, pushed to RTSP, sent as
    // stream packets and released.
    VencStep TakeVencFrame(int i, UVC_STREAM_PARAM_S& param, uint8_t* frame, server_rtsp* table, unsigned& counter,
                           UDPSocket& socket);
    // Packs one after another into `out` (kFrameBufferBytes); kTooLarge
    // when they do not fit.
    static size_t CopyPacks(const VENC_STREAM_S& stream, uint8_t* out);
    static const size_t kTooLarge = static_cast<size_t>(-1);
    void RunVenc();
    void RunSnap();
    static bool Running(pthread_t t) { return t != 0 && t != static_cast<pthread_t>(-1); }

    int m_vdecChn;
    int m_vpssGrp;
    std::atomic<int> m_streamGet;
    int m_sockPair[2];
    pthread_t m_vencThread;
    pthread_t m_snapThread;
    UVC_SNAP_PARAM_S m_snap;
    UVC_STREAM_PARAM_S m_stream[3];
    // The camera's size as the encoders were last set up for it (the
    // capture record itself belongs to the capture thread).
    unsigned m_cameraWidth = 0;
    unsigned m_cameraHeight = 0;

    // Guards the records above between the command thread, the capture
    // thread and the senders, which copy them once per frame.
    std::mutex m_paramMutex;
    // Encoder and RTSP-slot restarts come from the command thread and the
    // capture thread; one at a time.
    std::recursive_mutex m_restartMutex;
    std::recursive_mutex m_threadMutex;  // StartUVCLoop / StartStreamGet
};

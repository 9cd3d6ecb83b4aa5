#pragma once

// Core of the software media platform: the bind graph, frame delivery along
// binds, reference-counted buffer blocks, physical<->virtual translation and
// the call journal. Our own header; modules of the platform build on it.
//
// How a module takes part:
//  - A SOURCE module (VI, VDEC, VPSS) that has a finished picture in a
//    buffer block calls mpp::DeliverFrame({its module, dev, chn}, frame).
//    Every receiver bound after that channel gets the frame synchronously, on
//    the caller's thread. The source keeps its own reference and releases it
//    (mpp::FrameRelease) when it no longer needs the picture; receivers that
//    keep the picture past their sink call take their own reference
//    (mpp::FrameAddRef) and release it later.
//  - A SINK module (VPSS, VO, VENC) registers once, at static-init time or
//    from its first call, with mpp::RegisterSink(its module id, fn). fn gets
//    the destination channel of the bind and the frame, and returns
//    HI_SUCCESS or its error code (delivery goes on to the other receivers).
//  - Picture memory: mpp::AllocFrame takes a block from a pool and fills a
//    frame record (strides aligned to 16, planes of the format, physical and
//    virtual addresses); mpp::PhysToVirt turns a physical range back into
//    host memory, and refuses any range that leaves its block.
//  - Every HI_MPI call logs itself with mpp::Trace; tests read
//    mpp::ReadTrace(). mpp::InjectError lets a test make a named call fail
//    with a chosen code; modules call mpp::TakeInjectedError(name) first.
//
// Vertical syncs and device files are in devices.h, the stand-in monitor in
// monitor.h. Where things live: sys_vb.cpp (SYS, VB, memory), vpss.cpp,
// vo.cpp (display, write-back, composition), vgs_ive.cpp, rgn.cpp, hdmi.cpp,
// devices.cpp (vsync lines, fb, codec, watchdog, netlink), frame_ops.cpp and
// mpp_pixels.cpp (scaling, rotation, colours), sample_comm.cpp.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hi_comm_vb.h"
#include "hi_comm_video.h"
#include "hi_common.h"

namespace mpp {

// ---- call journal ----
struct TraceEntry {
    std::string call;    // "HI_MPI_VPSS_SendFrame"
    std::string detail;  // "grp=10 chn=0 ..."
    HI_S32 result;
};

void Trace(const char* call, HI_S32 result, const std::string& detail = std::string());
std::vector<TraceEntry> ReadTrace();
// Entries of one call only, in order.
std::vector<TraceEntry> ReadTrace(const std::string& call);
void ClearTrace();

// The next `times` calls named `call` fail with `code` (tests).
void InjectError(const std::string& call, HI_S32 code, int times = 1);
void ClearInjectedErrors();
// 0 when nothing is staged for this call, else the code to return.
HI_S32 TakeInjectedError(const char* call);

// Runs `call`'s injected error check and traces the failure in one go:
//   if (HI_S32 e = mpp::Injected(__func__)) return e;
HI_S32 Injected(const char* call);

// Journals `call` with its result and hands the result back, so a call
// ends in one statement: return mpp::Finish(call, HI_ERR_..., detail).
HI_S32 Finish(const char* call, HI_S32 result, const std::string& detail);

// A module's error code, for code shared by modules that differ only in
// which module's codes they return: ModErr(HI_ID_AO, EN_ERR_NOT_PERM) is
// HI_ERR_AO_NOT_PERM.
constexpr HI_S32 ModErr(MOD_ID_E module, EN_ERR_CODE_E code) {
    return HI_DEF_ERR(module, EN_ERR_LEVEL_ERROR, code);
}

// ---- channel readiness descriptors ----
// Channels hand out non-blocking eventfds for select(); these raise and
// clear them (a negative fd is ignored).
void SignalEventFd(int fd);
void DrainEventFd(int fd);

// ---- bind graph ----
using FrameSink = std::function<HI_S32(const MPP_CHN_S& dest, const VIDEO_FRAME_INFO_S& frame)>;

void RegisterSink(MOD_ID_E module, FrameSink sink);
// Delivers to every channel bound after `src`; returns how many accepted.
int DeliverFrame(const MPP_CHN_S& src, const VIDEO_FRAME_INFO_S& frame);
// Whether a sink module's channel would take a frame now (a started group
// with a reader, a receiving encoder, ...). A source asks before it makes
// a picture that nobody would take. Modules without one take everything.
using FrameDemand = std::function<bool(const MPP_CHN_S& dest)>;
void RegisterDemand(MOD_ID_E module, FrameDemand demand);
// True when some channel bound after `src` would take a frame.
bool Wanted(const MPP_CHN_S& src);
std::vector<MPP_CHN_S> BoundDestinations(const MPP_CHN_S& src);
bool BoundSource(const MPP_CHN_S& dest, MPP_CHN_S* src);
bool SameChn(const MPP_CHN_S& a, const MPP_CHN_S& b);
// Drops every bind (HI_MPI_SYS_Exit).
void ClearBinds();

// ---- memory ----
// Host memory of [phys, phys + len), or nullptr when the range is not wholly
// inside one buffer block or allocation.
uint8_t* PhysToVirt(HI_U32 phys, size_t len);
// The block holding `phys`, or VB_INVALID_HANDLE.
VB_BLK BlockOfPhys(HI_U32 phys);
HI_S32 BlockAddRef(VB_BLK block);
HI_S32 BlockRelease(VB_BLK block);
int BlockRefCount(VB_BLK block);  // -1 for an unknown handle

// Takes a block from `pool` (VB_INVALID_POOLID: any common pool large
// enough) and describes a w x h picture of `format` in it (22, 23 or
// ARGB formats). Returns VB_INVALID_HANDLE when no block is free.
VB_BLK AllocFrame(VB_POOL pool, HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format, VIDEO_FRAME_INFO_S* frame);
// Bytes of a w x h picture of `format` with 16-aligned strides.
HI_U32 FrameBytes(HI_U32 width, HI_U32 height, PIXEL_FORMAT_E format);
void FrameAddRef(const VIDEO_FRAME_INFO_S& frame);
void FrameRelease(const VIDEO_FRAME_INFO_S& frame);

// Checks that every plane of `frame` lies inside platform memory and
// returns the host pointers (planes the format lacks are nullptr).
bool FramePlanes(const VIDEO_FRAME_S& frame, uint8_t* planes[3]);

// Whole-platform reset for tests: pools, binds, modules' state, journal.
void ResetPlatform();
// Modules register what ResetPlatform must clear; with `onSysExit` the
// reset also runs at HI_MPI_SYS_Exit (media modules, not board devices).
void RegisterReset(std::function<void()> reset, bool onSysExit = true);

// Current platform time stamp in microseconds (HI_MPI_SYS_GetCurPts).
HI_U64 CurrentPts();

}  // namespace mpp

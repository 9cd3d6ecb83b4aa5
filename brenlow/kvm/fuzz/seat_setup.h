#pragma once

// A seat box for the seat's fuzz targets, as the seat tests make one: the
// compositor's frames bound on the software platform (a 640 x 360 output),
// this box at 127.0.0.11 in a seat of two, its seat file in the root and
// read, the root (of every fuzz target) as working folder.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "box_addr.h"
#include "compositor/hi_lowlatency_draw.h"
#include "kvm/kvm.h"
#include "kvm/kvm_config.h"
#include "kvm/kvm_data.h"
#include "media/hi_lowlatency_frame.h"
#include "mpi_sys.h"
#include "mpi_vb.h"
#include "mpp_core.h"
#include "shell/global.h"
#include "shell/software_config.h"
#include "singleton.h"
#include "testing/fuzz_support.h"

namespace seat_fuzz {

constexpr const char* kHere = "127.0.0.11";

// The seat of the receiver tests: two seat boxes, input boxes at
// 127.0.0.50 and up, a second seat, a wall.
inline const char kSeatFile[] =
    "Local{\r\nScale=1x2\r\nNodeIP=0,0,127.0.0.11\r\nNodeIP=0,1,127.0.0.12\r\nUserList=0,1\r\n}\r\n"
    "InNodes{\r\n127.0.0.50-0,rtsp://127.0.0.50/0,rtsp://127.0.0.50/1,224.1.1.50:5050,ctrl+1\r\n"
    "127.0.0.51-0,rtsp://127.0.0.51/0,rtsp://127.0.0.51/1,224.1.1.51:5051,ctrl+2\r\n"
    "127.0.0.52-0,rtsp://127.0.0.52/0,rtsp://127.0.0.52/1,224.1.1.52:5052\r\n}\r\n"
    "MultiInNodes{\r\n0,127.0.0.50-0|127.0.0.51-0\r\n}\r\n"
    "SignalGroup{\r\nSignalID=127.0.0.50-0,127.0.0.51-0\r\n}\r\n"
    "Panel{\r\nSize=3840x1080\r\nUUID=7\r\nIP=127.0.0.31\r\n}\r\n"
    "KVM{\r\nScale=1x2\r\nLevel=3\r\nNodeIP=0,0,127.0.0.11\r\nNodeIP=0,1,127.0.0.12\r\n}\r\n"
    "KVM{\r\nScale=1x1\r\nLevel=5\r\nNodeIP=0,0,127.0.0.21\r\n}\r\n"
    "User{\r\nName=alice\r\nPassword=pw\r\nLevel=5\r\nMark=1\r\nGroupList=0\r\nPanelList=7_31\r\nKVMList=0,1\r\n}\r\n"
    "User{\r\nName=bob\r\nPassword=pw2\r\nLevel=2\r\nGroupList=0\r\nPanelList=7_31\r\nKVMList=0,1\r\n}\r\n";

// The platform and the frames, once per process.
inline void StartPlatform() {
    box::fuzzing::EnterRoot();  // the working folder too
    mpp::ResetPlatform();
    VB_CONF_S conf{};
    conf.u32MaxPoolCnt = 1;
    conf.astCommPool[0].u32BlkSize = 1920 * 1088 * 3 / 2;
    conf.astCommPool[0].u32BlkCnt = 4;
    if (HI_MPI_VB_SetConf(&conf) != HI_SUCCESS || HI_MPI_VB_Init() != HI_SUCCESS || HI_MPI_SYS_Init() != HI_SUCCESS)
        abort();
    constexpr HI_U32 kW = 640, kH = 360;
    g_shell.gVoSize = SIZE_S{kW, kH};
    g_shell.gOsdMaxWidth = 2048;
    g_shell.gOsdMaxHeight = 128;
    if (HI35xx_VB_PoolInit(kW + 64, kH, 12) != 0) abort();
    for (int i = 0; i <= 5; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, kW + 64, kH);
    for (int i = 6; i <= 9; ++i) HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[i], i, g_shell.gOsdMaxWidth, g_shell.gOsdMaxHeight);
    HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_GLYPH], VO_FRAME_GLYPH, 1920, 1080);
    HI35xx_SetVFrmInfo(&g_compositor.stVoFrmInfo[VO_FRAME_SD], VO_FRAME_SD, 720, 576);
    g_seat.Reset();
    g_seat.kvm_size = SIZE_S{kW, kH};
    g_seat.local_ip = kHere;
    box::SetBoxAddress(kHere);
    Singleton<SoftwareConfig>::instance()->SetConfig(SoftwareConfig::kEth0Ip, std::string(kHere));
}

// Writes the seat file and reads it as the seat does when it starts.
inline void ReadSeatFile(const uint8_t* data, size_t size) {
    box::fuzzing::WriteBoxFile(kKvmConfigFile, data, size);
    GetAllFromConfig();
}

// Back to the seat just after start, as far as a datagram moves it: the
// seat file read again (its tables afresh), nobody logged in, nothing
// selected, no page, dialogue, drag or edit under way. A whole new state
// per input would cost more than the input itself (the walls' tables are
// megabytes); what only the walls' replies fill stays from input to input.
inline void ResetSeat() {
    SeatState& s = g_seat;
    ReadSeatFile(reinterpret_cast<const uint8_t*>(kSeatFile), sizeof kSeatFile - 1);
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    g_seatScreen.kvm_osd_mode = 0;
    s.sel_user = s.bak_sel_user = s.sel_group = s.sel_panel = s.sel_window = s.del_window = s.sel_kvm = -1;
    s.sel_signal = s.sel_multi = s.sel_input = -1;
    s.ui_mode = 0;
    s.last_ui_mode = -1;
    s.sel_item = 0;
    s.push_num = 0;
    s.scene_on = s.scene_name_edit = s.group_list_on = s.panel_list_on = 0;
    s.apply_type = s.call_type = 0;
    s.mouse_here = s.mouse_drag = s.move_flg = s.resize_flg = s.error_flg = 0;
    s.direct_mode3 = s.reset_mode3 = 0;
    s.user_name.clear();
    s.user_password.clear();
    s.local_kvm.mark_state = s.local_kvm.mark_frame = 0;
    for (int p = 0; p < kMaxPanels; ++p) s.panels[p].sel_scene = -1;
}

}  // namespace seat_fuzz

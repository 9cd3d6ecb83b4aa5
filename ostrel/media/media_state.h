#pragma once

// What the media loops share with one another, with the command handlers
// and with the process shell: the loops' run flags, the capture state, the
// RTSP sessions of the streams, the frames the video loop merges in, and the
// samples the audio loop hands to the snapshots. One instance (g_media);
// every member's start value is its initialiser, so a fresh MediaState is
// the state the program starts in. Whatever another thread reads is
// a box::CopyableAtomic (fresh_state.h).

#include "fresh_state.h"

#include "hi_comm_video.h"

struct MediaState {
    // Run flags of the loops (cleared when the program stops, some also
    // while modules are rebuilt).
    box::CopyableAtomic<bool> g_viMulticastsync_running{true};
    box::CopyableAtomic<bool> g_tickrunning{true};
    box::CopyableAtomic<bool> g_vgsline_running{true};
    box::CopyableAtomic<bool> l_startloop{true};
    box::CopyableAtomic<bool> pthread_running_viget{true};
    box::CopyableAtomic<bool> pthread_running_loop{true};
    box::CopyableAtomic<bool> audio_running{true};
    box::CopyableAtomic<int> snap_running{1};
    box::CopyableAtomic<bool> pthread_snap_running{true};
    box::CopyableAtomic<bool> audio_loop{true};

    // An input is being captured (set by the input monitors).
    box::CopyableAtomic<int> vi_flag{0};
    // Frame-clock id of the latest displayed frame (timing thread).
    box::CopyableAtomic<int> glFrameID{-1};
    // A marking session is open: the video loop merges the mark frames.
    box::CopyableAtomic<int> start_mark_flag{0};

    // RTSP session of each encoded stream; -1 when none is open or opening
    // failed.
    box::CopyableAtomic<int> rtsp_stream[4] = {-1, -1, -1, -1};

    // Frame-clock id of the last captured frame (video loop), read by audio.
    box::CopyableAtomic<int> pts{0};

    // First samples of the latest audio frame pair (audio loop), carried
    // behind the continuously sent snapshots.
    box::CopyableAtomic<short> audio_left{0};
    box::CopyableAtomic<short> audio_right{0};

    // Set when the OSD title must be rebuilt before the next frame
    // ("setOsd", "setVenc"); the video loop clears it.
    box::CopyableAtomic<unsigned char> osd_chng{1};

    // Force the HDMI output on even without a detected monitor
    // (kForceOutput).
    int gbForceOutput = 0;

    // The mark frames over private blocks 0 (colours) and 1 (mask), made by
    // the video loop at its start; the mark server draws into them.
    VIDEO_FRAME_INFO_S st0Frame = {};
    VIDEO_FRAME_INFO_S st1Frame = {};

    // The picture decoded from bg.jpg at start-up.
    VIDEO_FRAME_INFO_S bg_picture = {};
};

extern MediaState g_media;

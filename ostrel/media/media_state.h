#pragma once

// What the media loops share with one another, with the command handlers
// and with the process shell: the loops' run flags, the capture state, the
// RTSP sessions of the streams, the frames the video loop merges in, and the
// samples the audio loop hands to the snapshots. One instance (g_media);
// every member's start value is its initialiser, so a fresh MediaState is
// the state the program starts in. Whatever another thread reads is
// Shared (shared_value.h).

#include "settings/shared_value.h"

#include "hi_comm_video.h"

struct MediaState {
    // Run flags of the loops (cleared when the program stops, some also
    // while modules are rebuilt).
    Shared<bool> g_viMulticastsync_running{true};
    Shared<bool> g_tickrunning{true};
    Shared<bool> g_vgsline_running{true};
    Shared<bool> l_startloop{true};
    Shared<bool> pthread_running_viget{true};
    Shared<bool> pthread_running_loop{true};
    Shared<bool> audio_running{true};
    Shared<int> snap_running{1};
    Shared<bool> pthread_snap_running{true};
    Shared<bool> audio_loop{true};

    // An input is being captured (set by the input monitors).
    Shared<int> vi_flag{0};
    // Frame-clock id of the latest displayed frame (timing thread).
    Shared<int> glFrameID{-1};
    // A marking session is open: the video loop merges the mark frames.
    Shared<int> start_mark_flag{0};

    // RTSP session of each encoded stream; -1 when none is open or opening
    // failed.
    Shared<int> rtsp_stream[4] = {-1, -1, -1, -1};

    // Frame-clock id of the last captured frame (video loop), read by audio.
    Shared<int> pts{0};

    // First samples of the latest audio frame pair (audio loop), carried
    // behind the continuously sent snapshots.
    Shared<short> audio_left{0};
    Shared<short> audio_right{0};

    // Set when the OSD title must be rebuilt before the next frame
    // ("setOsd", "setVenc"); the video loop clears it.
    Shared<unsigned char> osd_chng{1};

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

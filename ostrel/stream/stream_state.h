#pragma once

// What the stream senders share with the media loops and the command
// handlers: the request threads' run flags, the unicast requesters, the
// snapshot destination and the groups to join again. One instance
// (g_stream); every member's start value is its initialiser, so a fresh
// StreamState is the state the program starts in.

#include "fresh_state.h"

#include "stream/ucast_list.h"

struct StreamState {
    box::CopyableAtomic<bool> g_MulticastCtrl_running{true};
    box::CopyableAtomic<bool> g_snaprunning{true};

    // The unicast requesters of each slot (ucast_list.h).
    UCAST_SLOT_S UcastList[kUcastSlots] = {};

    // The single-snapshot destination; the flag is raised only once the
    // whole destination is recorded (snap_server.h).
    box::CopyableAtomic<bool> single_jpeg_flag{false};
    char snap_jpeg_ip[24] = {};
    int snap_jpeg_port = 0;

    // Set by the commands that change a destination: the sender re-joins
    // the group from the stored setting before its next send (the video
    // streams, the snapshots, the audio).
    box::CopyableAtomic<unsigned char> mcast_ship[3] = {1, 1, 1};
    box::CopyableAtomic<unsigned char> Smcast_ship{1};
    box::CopyableAtomic<unsigned char> Amcast_ship{1};
};

extern StreamState g_stream;

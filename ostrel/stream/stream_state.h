#pragma once

// What the stream senders share with the media loops and the command
// handlers: the request threads' run flags, the unicast requesters, the
// snapshot destination and the groups to join again. One instance
// (g_stream); every member's start value is its initialiser, so a fresh
// StreamState is the state the program starts in.

#include "settings/shared_value.h"

#include "stream/ucast_list.h"

struct StreamState {
    Shared<bool> g_MulticastCtrl_running{true};
    Shared<bool> g_snaprunning{true};

    // The unicast requesters of each slot (ucast_list.h).
    UCAST_SLOT_S UcastList[kUcastSlots] = {};

    // The single-snapshot destination; the flag is raised only once the
    // whole destination is recorded (snap_server.h).
    Shared<bool> single_jpeg_flag{false};
    char snap_jpeg_ip[24] = {};
    int snap_jpeg_port = 0;

    // Set by the commands that change a destination: the sender re-joins
    // the group from the stored setting before its next send (the video
    // streams, the snapshots, the audio).
    Shared<unsigned char> mcast_ship[3] = {1, 1, 1};
    Shared<unsigned char> Smcast_ship{1};
    Shared<unsigned char> Amcast_ship{1};
};

extern StreamState g_stream;

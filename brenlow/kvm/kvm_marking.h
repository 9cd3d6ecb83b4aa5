#pragma once

// The marking page of the OSD: the source picture full screen, the
// marking toolbar, the rubber band of a rectangle mark and the freehand
// points sent to the source's encoder box while the button is held.

#include <string>

class UDPSocket;

// Whether this frame is a marking frame: source preview mode, marking
// started by a user who may mark, and a video layer to mark on.
bool KvmMarkingActive();

// One marking frame into the seat canvas (frame 1); `sock` sends the
// points. Runs after the OSD frame step instead of the page composition.
void KvmMarkingPage(UDPSocket* sock);

// The encoder box of a source name: the part before the first '-' (the
// whole name without one).
std::string MarkTargetOf(const std::string& source);

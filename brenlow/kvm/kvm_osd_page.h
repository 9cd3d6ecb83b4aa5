#pragma once

// The open OSD's per-frame composition (KvmComposeOsdPage in kvm_screen.h)
// and what its pointer step decides.

#include "hi_comm_video.h"

// The part of the drag box (drag_rect's size centred on the pointer at
// global (globalX, globalY)) that lies on the box (ownCol, ownRow), in
// global coordinates, or the empty rectangle when less than 32 columns of
// it do (the copy engine's least width). `drag`, when given, gets the whole
// box.
RECT_S KvmDragPart(int globalX, int globalY, int ownCol, int ownRow, RECT_S* drag);

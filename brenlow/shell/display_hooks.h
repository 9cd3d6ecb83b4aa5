#pragma once

// Hands the display loop what it needs from above it: the JSON and KALVe
// command maps' change flags and the KVM seat's part of each frame. Called
// before the loop starts (start-up, and the tests that run the loop).
void InstallDisplayLoopHooks();

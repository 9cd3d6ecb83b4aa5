#pragma once

// The seat functions the receiver, the pointer actions and the dialogues
// call in the seat's connection, layout, preview and geometry code, and
// the OSD key handler's entry, declared weak until the key handler is part
// of the build.

#include <string>

#include "kvm/kvm_connect.h"
#include "kvm/kvm_geometry.h"
#include "kvm/kvm_layout.h"
#include "kvm/kvm_preview.h"

class UDPSocket;

int EnterLoginMode(UDPSocket* sock) __attribute__((weak));

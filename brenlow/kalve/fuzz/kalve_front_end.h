#pragma once

// What the KALVe targets share: one dispatcher made once in the target's
// root, and the front end, a socket of ours on loopback that is the sender
// of every command, so replies land here and nowhere else.

#include <cstring>
#include <memory>

#include "box_root.h"
#include "interface_names.h"
#include "kalve/commandmap_kalve.h"
#include "media/media_state.h"
#include "shell/global.h"
#include "testing/fuzz_support.h"

namespace kalve_fuzz {

inline CommandMap_KALVe& Dispatcher() {
    static std::unique_ptr<CommandMap_KALVe> map = [] {
        box::fuzzing::EnterRoot();
        box::MakeBoxDirs("/data");
        g_shell.Reset();
        box::SetInterfaceName("eth0", "lo");
        g_media.Reset();
        g_shell.gMCtrllProtocol = 1;
        return std::make_unique<CommandMap_KALVe>();
    }();
    return *map;
}

inline void FromFrontEnd() {
    box::fuzzing::DrainFrontEnd();
    const int port = box::fuzzing::FrontEndPort();
    memset(g_shell.gClientIP, 0, sizeof(g_shell.gClientIP));
    strncpy(g_shell.gClientIP, "127.0.0.1", sizeof(g_shell.gClientIP) - 1);
    g_shell.gClientPort = port;
}

}  // namespace kalve_fuzz

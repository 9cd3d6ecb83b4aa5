#include "shell/global.h"

#include <chrono>
#include <condition_variable>

#include "udp_socket.h"

ShellState g_shell;

void ShellState::Reset() { box::ResetToFresh(*this); }

UDPSocket* SharedSnapSocket() {
    UDPSocket* sock = g_shell.gSnapSocket;
    if (sock != nullptr) return sock;
    auto* made = new UDPSocket();
    if (g_shell.gSnapSocket.compare_exchange_strong(sock, made)) return made;
    delete made;  // another thread's came first
    return sock;
}

namespace {
std::mutex g_frameIdLock;
std::condition_variable g_frameIdChanged;
}  // namespace

void PublishFrameId(int id) {
    {
        std::lock_guard<std::mutex> lock(g_frameIdLock);
        g_shell.gFrameID = id;
    }
    g_frameIdChanged.notify_all();
}

bool WaitFrameIdChange(int last, int sliceMs) {
    std::unique_lock<std::mutex> lock(g_frameIdLock);
    return g_frameIdChanged.wait_for(lock, std::chrono::milliseconds(sliceMs), [last] { return g_shell.gFrameID.load() != last; });
}

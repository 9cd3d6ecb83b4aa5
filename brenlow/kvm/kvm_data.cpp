#define LOG_TAG "LOW"
#include "kvm/kvm_data.h"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "common_fun.h"
#include "elog.h"
#include "kvm/kvm.h"
#include "udp_socket.h"

SeatState g_seat;

namespace {
std::atomic<int> g_liveSeatThreads{0};
std::atomic<bool> g_holdSeatThreads{false};
}

void HoldSeatThreads(bool hold) { g_holdSeatThreads = hold; }

int KvmLiveThreads() { return g_liveSeatThreads.load(); }

void CountSeatThread() { ++g_liveSeatThreads; }

SeatThreadScope::~SeatThreadScope() { --g_liveSeatThreads; }

bool StartSeatThread(void* (*body)(void*), void* arg, const char* name) {
    if (g_holdSeatThreads) return true;
    ++g_liveSeatThreads;
    if (CreateThread(body, 80, SCHED_FIFO, true, arg) == 0) {
        --g_liveSeatThreads;
        log_e("pthread_create() failed: %s", name);
        return false;
    }
    return true;
}

bool WaitSeatThreads(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (g_liveSeatThreads.load() > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool CellHasBox(int row, int col) {
    if (row < 0 || col < 0 || row >= kSeatRows || col >= kSeatCols) return false;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    return !IsNoneText(g_seat.local_kvm.box_ip[row][col]);
}

bool CellHasSource(int row, int col) {
    if (row < 0 || col < 0 || row >= kSeatRows || col >= kSeatCols) return false;
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    return !IsNoneText(g_seat.local_kvm.cell_source[row][col]);
}

void SeatSend(UDPSocket* sock, const std::string& ip, unsigned port, const std::string& text) {
    if (sock) sock->SendTo(ip.c_str(), port, text.c_str(), static_cast<long>(text.size()));
}

int FindInSignal(const std::string& name) {
    for (int i = 0; i < g_seat.in_signal_num && i < kMaxInSignals; ++i)
        if (g_seat.in_signals[i].name == name) return i;
    return -1;
}

void SeatState::Reset() {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    box::ResetToFresh(*this);
    g_seatScreen.Reset();
}

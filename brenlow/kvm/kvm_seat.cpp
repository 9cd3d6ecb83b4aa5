#define LOG_TAG "LOW"
#include "kvm/kvm_seat.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "kvm/kvm.h"
#include "kvm/kvm_data.h"
#include "elog.h"

std::vector<std::string> SeatFields(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

int SeatNum(const std::string& text) {
    // Held to the int range: a longer number cut to 32 bits could name a
    // small row ("4294967297" would be 1).
    const long n = strtol(text.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

bool SeatRow(const char* what, int n, int rows, int cap) {
    if (n >= 0 && n < rows && n < cap) return true;
    log_w("%s %d names no row of %d", what, n, rows < cap ? rows : cap);
    return false;
}

void EndShownPush() {
    g_seat.local_kvm.push_user = -1;
    const bool mark = g_seat.sel_user >= 0 && g_seat.sel_user < g_seat.user_num && g_seat.sel_user < kMaxUsers && g_seat.users[g_seat.sel_user].mark;
    g_seat.local_kvm.mark_id = g_seat.local_kvm.user_level * (mark ? 1 : 0);
}

std::string RealMaster() {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    return g_seat.real_master;
}

void SetRealMaster(const std::string& ip) {
    std::lock_guard<std::recursive_mutex> lock(g_seat.kvm_text_mutex);
    snprintf(g_seat.real_master, sizeof g_seat.real_master, "%s", ip.c_str());
}

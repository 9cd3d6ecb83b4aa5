#include "mpp_core.h"

#include <unistd.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "hi_comm_sys.h"
#include "mpp_memory.h"

namespace mpp {

// ---------------------------------------------------------------- journal

namespace {

constexpr size_t kTraceLimit = 50000;  // a long run keeps only its recent calls

struct Journal {
    std::mutex mutex;
    std::deque<TraceEntry> entries;
    std::map<std::string, std::deque<std::pair<HI_S32, int>>> injected;
};

Journal& TheJournal() {
    static Journal* journal = new Journal;  // outlives static destructors of callers
    return *journal;
}

}  // namespace

void Trace(const char* call, HI_S32 result, const std::string& detail) {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.entries.size() >= kTraceLimit) j.entries.pop_front();
    j.entries.push_back({call ? call : "", detail, result});
}

std::vector<TraceEntry> ReadTrace() {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    return std::vector<TraceEntry>(j.entries.begin(), j.entries.end());
}

std::vector<TraceEntry> ReadTrace(const std::string& call) {
    std::vector<TraceEntry> out;
    for (auto& e : ReadTrace())
        if (e.call == call) out.push_back(e);
    return out;
}

void ClearTrace() {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.entries.clear();
}

void InjectError(const std::string& call, HI_S32 code, int times) {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.injected[call].push_back({code, times});
}

void ClearInjectedErrors() {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    j.injected.clear();
}

HI_S32 TakeInjectedError(const char* call) {
    Journal& j = TheJournal();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.injected.empty()) return 0;
    auto it = j.injected.find(call);
    if (it == j.injected.end() || it->second.empty()) return 0;
    auto& front = it->second.front();
    HI_S32 code = front.first;
    if (--front.second <= 0) it->second.pop_front();
    return code;
}

HI_S32 Injected(const char* call) {
    HI_S32 code = TakeInjectedError(call);
    if (code != 0) Trace(call, code, "injected");
    return code;
}

HI_S32 Finish(const char* call, HI_S32 result, const std::string& detail) {
    Trace(call, result, detail);
    return result;
}

void SignalEventFd(int fd) {
    if (fd < 0) return;
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;
}

void DrainEventFd(int fd) {
    if (fd < 0) return;
    uint64_t v;
    while (read(fd, &v, sizeof v) > 0) {
    }
}

// ---------------------------------------------------------------- binds

namespace {

struct BindGraph {
    std::mutex mutex;
    std::vector<std::pair<MPP_CHN_S, MPP_CHN_S>> binds;  // {source, destination}
    std::map<int, FrameSink> sinks;
    std::map<int, FrameDemand> demands;
    std::vector<std::pair<std::function<void()>, bool>> resets;
};

BindGraph& Graph() {
    static BindGraph* graph = new BindGraph;
    return *graph;
}

}  // namespace

bool SameChn(const MPP_CHN_S& a, const MPP_CHN_S& b) {
    return a.enModId == b.enModId && a.s32DevId == b.s32DevId && a.s32ChnId == b.s32ChnId;
}

void RegisterSink(MOD_ID_E module, FrameSink sink) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.sinks[module] = std::move(sink);
}

void RegisterDemand(MOD_ID_E module, FrameDemand demand) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.demands[module] = std::move(demand);
}

bool Wanted(const MPP_CHN_S& src) {
    std::vector<std::pair<MPP_CHN_S, FrameDemand>> targets;
    {
        BindGraph& g = Graph();
        std::lock_guard<std::mutex> lock(g.mutex);
        for (auto& b : g.binds) {
            if (!SameChn(b.first, src)) continue;
            if (!g.sinks.count(b.second.enModId)) continue;
            auto it = g.demands.find(b.second.enModId);
            if (it == g.demands.end() || !it->second) return true;
            targets.push_back({b.second, it->second});
        }
    }
    // Asked unlocked: a scaler group asks in turn what is bound after it.
    for (auto& t : targets)
        if (t.second(t.first)) return true;
    return false;
}

int DeliverFrame(const MPP_CHN_S& src, const VIDEO_FRAME_INFO_S& frame) {
    std::vector<std::pair<MPP_CHN_S, FrameSink>> targets;
    {
        BindGraph& g = Graph();
        std::lock_guard<std::mutex> lock(g.mutex);
        for (auto& b : g.binds) {
            if (!SameChn(b.first, src)) continue;
            auto it = g.sinks.find(b.second.enModId);
            if (it != g.sinks.end() && it->second) targets.push_back({b.second, it->second});
        }
    }
    // Sinks run unlocked: a scaler that receives a frame delivers onwards.
    int accepted = 0;
    for (auto& t : targets)
        if (t.second(t.first, frame) == HI_SUCCESS) ++accepted;
    return accepted;
}

std::vector<MPP_CHN_S> BoundDestinations(const MPP_CHN_S& src) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    std::vector<MPP_CHN_S> out;
    for (auto& b : g.binds)
        if (SameChn(b.first, src)) out.push_back(b.second);
    return out;
}

bool BoundSource(const MPP_CHN_S& dest, MPP_CHN_S* src) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (auto& b : g.binds) {
        if (SameChn(b.second, dest)) {
            if (src) *src = b.first;
            return true;
        }
    }
    return false;
}

void ClearBinds() {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.binds.clear();
}

HI_S32 AddBind(const MPP_CHN_S& src, const MPP_CHN_S& dest) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (auto& b : g.binds)
        if (SameChn(b.second, dest)) return SameChn(b.first, src) ? HI_SUCCESS : HI_ERR_SYS_NOT_PERM;
    g.binds.push_back({src, dest});
    return HI_SUCCESS;
}

HI_S32 RemoveBind(const MPP_CHN_S& src, const MPP_CHN_S& dest) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (auto it = g.binds.begin(); it != g.binds.end(); ++it) {
        if (SameChn(it->first, src) && SameChn(it->second, dest)) {
            g.binds.erase(it);
            return HI_SUCCESS;
        }
    }
    return HI_ERR_SYS_UNEXIST;
}

void RegisterReset(std::function<void()> reset, bool onSysExit) {
    BindGraph& g = Graph();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.resets.push_back({std::move(reset), onSysExit});
}

void ResetModules(bool sysExit) {
    std::vector<std::function<void()>> resets;
    {
        BindGraph& g = Graph();
        std::lock_guard<std::mutex> lock(g.mutex);
        for (auto& r : g.resets)
            if (!sysExit || r.second) resets.push_back(r.first);
    }
    for (auto& r : resets) r();
}

void ResetPlatform() {
    ResetModules(false);
    ClearBinds();
    ResetMemory();
    ClearTrace();
    ClearInjectedErrors();
}

HI_U64 CurrentPts() {
    using namespace std::chrono;
    return static_cast<HI_U64>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count()) +
           PtsBase();
}

}  // namespace mpp

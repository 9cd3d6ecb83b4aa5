// The logging kit: level, tag and keyword filters, per-level field
// selection and the layout of one line. Output goes through the port
// (elog_port.cpp), which owns the lock, the console and the log-server copy.

#include "elog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kLevelName[ELOG_LVL_TOTAL_NUM] = {
    "ASSERT ", "ERROR  ", "WARN   ", "INFO   ", "DEBUG  ", "VERBOSE",
};

const char* const kLevelColor[ELOG_LVL_TOTAL_NUM] = {
    "35;22m", "31;22m", "33;22m", "36;22m", "32;22m", "34;22m",
};

const char kColorStart[] = "\033[";
const char kColorEnd[] = "\033[0m";
const char kNewline[] = "\n";

// Room for the colour end and the line feed is always kept behind the
// message, so a cut line still closes its colour and ends its line.
constexpr size_t kTextMax = ELOG_LINE_BUF_SIZE - (sizeof(kColorEnd) - 1) - (sizeof(kNewline) - 1);
constexpr size_t kLineNumMax = 5;

const char kStartLine[] = "EasyLogger V2.0.0 is initialize success.";

// The filters and formats are read while a line is built under the output
// lock and changed under the same lock, so a line never sees half a filter.
// The level alone is also read without the lock: a line below it is
// dropped without waiting for another thread's write to the console.
struct Kit {
    std::atomic<bool> outputEnabled{false};
    bool colorEnabled = false;
    std::atomic<uint8_t> filterLevel{ELOG_LVL_VERBOSE};
    std::string filterTag;
    std::string filterKeyword;
    size_t fmt[ELOG_LVL_TOTAL_NUM] = {};
};

Kit g_kit;

// One line buffer for the whole process, used only under the output lock.
char g_lineBuf[ELOG_LINE_BUF_SIZE];

class OutputLock {
public:
    OutputLock() { elog_port_output_lock(); }
    ~OutputLock() { elog_port_output_unlock(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

// Appends text to the line, never past limit; returns the new length.
size_t Append(size_t len, size_t limit, const char* text) {
    if (!text) return len;
    while (len < limit && *text) g_lineBuf[len++] = *text++;
    return len;
}

}  // namespace

ElogErrCode elog_init(void) {
    {
        OutputLock lock;
        g_kit.colorEnabled = false;
        g_kit.filterLevel = ELOG_LVL_VERBOSE;
        g_kit.filterTag.clear();
        g_kit.filterKeyword.clear();
    }
    // The kit keeps working on the console when the port cannot make its
    // socket; the failure is only passed on to the caller.
    return elog_port_init();
}

void elog_start(void) {
    elog_set_output_enabled(true);
    elog_i("elog", "%s", kStartLine);
}

void elog_set_output_enabled(bool enabled) { g_kit.outputEnabled = enabled; }

bool elog_get_output_enabled(void) { return g_kit.outputEnabled; }

void elog_set_text_color_enabled(bool enabled) {
    OutputLock lock;
    g_kit.colorEnabled = enabled;
}

bool elog_get_text_color_enabled(void) {
    OutputLock lock;
    return g_kit.colorEnabled;
}

void elog_set_fmt(uint8_t level, size_t set) {
    if (level >= ELOG_LVL_TOTAL_NUM) return;
    OutputLock lock;
    g_kit.fmt[level] = set;
}

void elog_set_filter_lvl(uint8_t level) {
    OutputLock lock;
    g_kit.filterLevel = level;
}

void elog_set_filter_tag(const char* tag) {
    OutputLock lock;
    g_kit.filterTag = tag ? tag : "";
}

void elog_set_filter_kw(const char* keyword) {
    OutputLock lock;
    g_kit.filterKeyword = keyword ? keyword : "";
}

uint8_t elog_get_filter_lvl(void) { return g_kit.filterLevel; }

const char* elog_get_filter_kw(void) {
    // A copy per thread: the keyword may change under the caller's feet.
    thread_local std::string copy;
    OutputLock lock;
    copy = g_kit.filterKeyword;
    return copy.c_str();
}

void elog_output(uint8_t level, const char* tag, const char* file, const char* func, const long line,
                 const char* format, ...) {
    if (!g_kit.outputEnabled || level >= ELOG_LVL_TOTAL_NUM || !format) return;
    if (level > g_kit.filterLevel) return;
    if (!tag) tag = "";

    OutputLock lock;
    if (level > g_kit.filterLevel) return;
    if (!g_kit.filterTag.empty() && !strstr(tag, g_kit.filterTag.c_str())) return;

    const size_t fmt = g_kit.fmt[level];
    const bool color = g_kit.colorEnabled;
    size_t len = 0;

    if (color) {
        len = Append(len, kTextMax, kColorStart);
        len = Append(len, kTextMax, kLevelColor[level]);
    }
    if (fmt & ELOG_FMT_LVL) {
        len = Append(len, kTextMax, "[");
        len = Append(len, kTextMax, kLevelName[level]);
        len = Append(len, kTextMax, "] ");
    }
    if (fmt & ELOG_FMT_TIME) {
        len = Append(len, kTextMax, elog_port_get_time());
        len = Append(len, kTextMax, " - ");
    }
    if (fmt & ELOG_FMT_TAG) {
        len = Append(len, kTextMax, "(");
        len = Append(len, kTextMax, tag);
        len = Append(len, kTextMax, ")");
    }
    if (fmt & (ELOG_FMT_P_INFO | ELOG_FMT_T_INFO | ELOG_FMT_DIR | ELOG_FMT_FUNC | ELOG_FMT_LINE)) {
        if (fmt & ELOG_FMT_P_INFO) {
            len = Append(len, kTextMax, elog_port_get_p_info());
            if (fmt & ELOG_FMT_T_INFO) len = Append(len, kTextMax, " ");
        }
        if (fmt & ELOG_FMT_T_INFO) len = Append(len, kTextMax, elog_port_get_t_info());
        if (fmt & (ELOG_FMT_P_INFO | ELOG_FMT_T_INFO)) len = Append(len, kTextMax, " ");
        if (fmt & ELOG_FMT_DIR) {
            len = Append(len, kTextMax, file ? file : "");
            if (fmt & ELOG_FMT_FUNC) {
                len = Append(len, kTextMax, " ");
            } else if (fmt & ELOG_FMT_LINE) {
                len = Append(len, kTextMax, ":");
            }
        }
        if (fmt & ELOG_FMT_FUNC) {
            len = Append(len, kTextMax, func ? func : "");
            if (fmt & ELOG_FMT_LINE) len = Append(len, kTextMax, ":");
        }
        if (fmt & ELOG_FMT_LINE) {
            char num[24];
            snprintf(num, sizeof(num), "%ld", line);
            num[kLineNumMax] = '\0';
            len = Append(len, kTextMax, num);
        }
        len = Append(len, kTextMax, ":>> ");
    }

    if (len < kTextMax) {
        va_list args;
        va_start(args, format);
        int n = vsnprintf(g_lineBuf + len, kTextMax - len + 1, format, args);
        va_end(args);
        if (n > 0) len += (static_cast<size_t>(n) < kTextMax - len) ? static_cast<size_t>(n) : kTextMax - len;
    }

    if (!g_kit.filterKeyword.empty()) {
        g_lineBuf[len] = '\0';
        if (!strstr(g_lineBuf, g_kit.filterKeyword.c_str())) return;
    }

    if (color) len = Append(len, ELOG_LINE_BUF_SIZE, kColorEnd);
    len = Append(len, ELOG_LINE_BUF_SIZE, kNewline);
    elog_port_output(g_lineBuf, len);
}

void elog_raw(const char* format, ...) {
    if (!g_kit.outputEnabled || !format) return;

    OutputLock lock;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(g_lineBuf, ELOG_LINE_BUF_SIZE, format, args);
    va_end(args);
    if (n <= 0) return;
    size_t len = static_cast<size_t>(n) < ELOG_LINE_BUF_SIZE - 1 ? static_cast<size_t>(n) : ELOG_LINE_BUF_SIZE - 1;
    elog_port_output(g_lineBuf, len);
}

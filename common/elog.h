#pragma once

// The logging kit every program logs through: a call names a level, a tag,
// the source file, the function and the line, and a printf-style message.
// Lines go to standard output and, once a log server is named, also as one
// UDP datagram each to that server.
//
// Use:   #define LOG_TAG "MAIN"   (before including this header)
//        log_e("generate version failed!");
// or:    elog_e("MAIN", "generate version failed!");

#include <cstddef>
#include <cstdint>

#define ELOG_LVL_ASSERT 0
#define ELOG_LVL_ERROR 1
#define ELOG_LVL_WARN 2
#define ELOG_LVL_INFO 3
#define ELOG_LVL_DEBUG 4
#define ELOG_LVL_VERBOSE 5
#define ELOG_LVL_TOTAL_NUM 6

// Format bits of a level's line.
#define ELOG_FMT_LVL (1 << 0)
#define ELOG_FMT_TAG (1 << 1)
#define ELOG_FMT_TIME (1 << 2)
#define ELOG_FMT_P_INFO (1 << 3)
#define ELOG_FMT_T_INFO (1 << 4)
#define ELOG_FMT_DIR (1 << 5)
#define ELOG_FMT_FUNC (1 << 6)
#define ELOG_FMT_LINE (1 << 7)
#define ELOG_FMT_ALL (0xff)

#define ELOG_LINE_BUF_SIZE 1024

enum ElogErrCode { ELOG_NO_ERR = 0, ELOG_ERR = 1 };

// Kit.
ElogErrCode elog_init(void);
void elog_start(void);
void elog_set_output_enabled(bool enabled);
bool elog_get_output_enabled(void);
void elog_set_text_color_enabled(bool enabled);
bool elog_get_text_color_enabled(void);
void elog_set_fmt(uint8_t level, size_t set);
void elog_set_filter_lvl(uint8_t level);
void elog_set_filter_tag(const char* tag);
void elog_set_filter_kw(const char* keyword);
uint8_t elog_get_filter_lvl(void);
const char* elog_get_filter_kw(void);  // valid until this thread's next call
void elog_output(uint8_t level, const char* tag, const char* file, const char* func, const long line,
                 const char* format, ...) __attribute__((format(printf, 6, 7)));
void elog_raw(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The system's side: start-up configuration and the log-server copy.
void EasyloggerInit(unsigned level);
bool elog_set_logserver_ip(char* ipaddr, int port);

// Port operations the kit calls.
ElogErrCode elog_port_init(void);
void elog_port_output(const char* log, size_t size);
void elog_port_output_lock(void);
void elog_port_output_unlock(void);
const char* elog_port_get_time(void);
const char* elog_port_get_p_info(void);
const char* elog_port_get_t_info(void);

#define elog_a(tag, ...) elog_output(ELOG_LVL_ASSERT, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_e(tag, ...) elog_output(ELOG_LVL_ERROR, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_w(tag, ...) elog_output(ELOG_LVL_WARN, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_i(tag, ...) elog_output(ELOG_LVL_INFO, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_d(tag, ...) elog_output(ELOG_LVL_DEBUG, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)
#define elog_v(tag, ...) elog_output(ELOG_LVL_VERBOSE, tag, __FILE__, __func__, __LINE__, __VA_ARGS__)

#define log_a(...) elog_a(LOG_TAG, __VA_ARGS__)
#define log_e(...) elog_e(LOG_TAG, __VA_ARGS__)
#define log_w(...) elog_w(LOG_TAG, __VA_ARGS__)
#define log_i(...) elog_i(LOG_TAG, __VA_ARGS__)
#define log_d(...) elog_d(LOG_TAG, __VA_ARGS__)
#define log_v(...) elog_v(LOG_TAG, __VA_ARGS__)

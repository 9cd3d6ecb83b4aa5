#pragma once

// Error codes: 0xA0000000 | module id << 16 | level << 13 | error id.
// A module's "not supported" error, for example, is HI_DEF_ERR(id, 4, 8).

#include "hi_type.h"

#define HI_ERR_APPID (0x80000000U + 0x20000000U)

typedef enum {
    EN_ERR_LEVEL_DEBUG = 0,
    EN_ERR_LEVEL_INFO,
    EN_ERR_LEVEL_NOTICE,
    EN_ERR_LEVEL_WARNING,
    EN_ERR_LEVEL_ERROR,
    EN_ERR_LEVEL_CRIT,
    EN_ERR_LEVEL_ALERT,
    EN_ERR_LEVEL_FATAL,
    EN_ERR_LEVEL_BUTT
} ERR_LEVEL_E;

#define HI_DEF_ERR(module, level, errid) \
    ((HI_S32)(HI_ERR_APPID | ((HI_U32)(module) << 16) | ((HI_U32)(level) << 13) | (HI_U32)(errid)))

typedef enum {
    EN_ERR_INVALID_DEVID = 1,
    EN_ERR_INVALID_CHNID = 2,
    EN_ERR_ILLEGAL_PARAM = 3,
    EN_ERR_EXIST = 4,
    EN_ERR_UNEXIST = 5,
    EN_ERR_NULL_PTR = 6,
    EN_ERR_NOT_CONFIG = 7,
    EN_ERR_NOT_SUPPORT = 8,
    EN_ERR_NOT_PERM = 9,
    EN_ERR_NOMEM = 12,
    EN_ERR_NOBUF = 13,
    EN_ERR_BUF_EMPTY = 14,
    EN_ERR_BUF_FULL = 15,
    EN_ERR_SYS_NOTREADY = 16,
    EN_ERR_BADADDR = 17,
    EN_ERR_BUSY = 18,
    EN_ERR_BUTT = 63
} EN_ERR_CODE_E;

// Per-module shorthands: HI_ERR_<MOD>_<ERROR>, built the same way.
#define HI_MOD_ERR_SET(mod, ID)                                                      \
    enum {                                                                           \
        HI_ERR_##ID##_INVALID_DEVID = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_INVALID_DEVID), \
        HI_ERR_##ID##_INVALID_CHNID = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_INVALID_CHNID), \
        HI_ERR_##ID##_ILLEGAL_PARAM = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_ILLEGAL_PARAM), \
        HI_ERR_##ID##_EXIST = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_EXIST),     \
        HI_ERR_##ID##_UNEXIST = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_UNEXIST), \
        HI_ERR_##ID##_NULL_PTR = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_NULL_PTR), \
        HI_ERR_##ID##_NOT_CONFIG = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_NOT_CONFIG), \
        HI_ERR_##ID##_NOT_SUPPORT = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_NOT_SUPPORT), \
        HI_ERR_##ID##_NOT_PERM = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_NOT_PERM), \
        HI_ERR_##ID##_NOMEM = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_NOMEM),     \
        HI_ERR_##ID##_NOBUF = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_NOBUF),     \
        HI_ERR_##ID##_BUF_EMPTY = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_BUF_EMPTY), \
        HI_ERR_##ID##_BUF_FULL = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_BUF_FULL), \
        HI_ERR_##ID##_SYS_NOTREADY = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_SYS_NOTREADY), \
        HI_ERR_##ID##_BADADDR = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_BADADDR), \
        HI_ERR_##ID##_BUSY = HI_DEF_ERR(mod, EN_ERR_LEVEL_ERROR, EN_ERR_BUSY),       \
    }

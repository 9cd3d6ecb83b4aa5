#include "strDup.h"

#include <cstring>

char* strDup(const char* str) {
    if (str == nullptr) return nullptr;
    size_t len = strlen(str) + 1;
    char* copy = new char[len];
    memcpy(copy, str, len);
    return copy;
}

char* strDupSize(const char* str) {
    if (str == nullptr) return nullptr;
    size_t len = strlen(str) + 1;
    char* copy = new char[len];
    copy[0] = '\0';
    return copy;
}

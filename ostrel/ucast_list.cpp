#include "ucast_list.h"

#include <cstring>

UCAST_LIST_S UcastList[kUcastSlots];

int UcastCountDown(int slot, int* highest) {
    int counted = 0;
    int top = -1;
    if (slot >= 0 && slot < kUcastSlots) {
        UCAST_LIST_S& s = UcastList[slot];
        for (int i = 0; i < kUcastEntries; ++i) {
            const int life = s.life[i];
            if (life < 1) continue;
            // An entry whose life runs out now is still counted for this
            // unit, but the sender skips it (life 0).
            s.life[i] = life - 1;
            ++counted;
            top = i;
        }
        s.count = counted;
    }
    if (highest != nullptr) *highest = top;
    return counted;
}

void ResetUcastList() {
    for (UCAST_LIST_S& s : UcastList) {
        memset(s.ip, 0, sizeof(s.ip));
        for (int i = 0; i < kUcastEntries; ++i) s.life[i] = 0;
        s.count = 0;
    }
}

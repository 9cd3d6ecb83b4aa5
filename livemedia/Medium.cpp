#include "Medium.h"

void Medium::close(Medium* medium) {
    if (medium == nullptr) return;
    medium->aboutToClose();
    delete medium;
}

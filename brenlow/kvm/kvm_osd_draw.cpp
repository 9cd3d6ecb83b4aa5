#include <cstdio>

#include "compositor/hi_lowlatency_draw.h"
#include "compositor/hi_lowlatency_frame.h"
#include "kvm_screen.h"

void DrawOSD() {
    printf("-------draw osd------\n");
    if (lock_state != 0) return;
    // Where no menu part is shown the composed OSD is the plain background.
    HI35xx_IVE_DmaCopy(&stVoFrmInfo[4], &stVoFrmInfo[2], 0, 0, 0, 0, kvm_size.u32Width, kvm_size.u32Height, HI_TRUE,
                       HI_TRUE);
}

void KvmComposeOsdPage(UDPSocket* /*sock*/, bool /*repainted*/) {
    HI35xx_IVE_DmaCopy(&stVoFrmInfo[1], &stVoFrmInfo[4], 0, 0, 0, 0, kvm_size.u32Width, kvm_size.u32Height, HI_TRUE,
                       HI_TRUE);
}

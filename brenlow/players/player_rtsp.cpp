#include "players/player_rtsp.h"

#include <cstdio>

#include "players/signalsource.h"

player_rtsp::player_rtsp() : client_(new_libpelmora()) {}

player_rtsp::~player_rtsp() {
    if (!closed_ && client_) {
        printf("close rtsp[wnd:%d]\n", static_cast<int>(vdchn_));
        client_->close_rtsp();
    }
    delete_libpelmora(client_);
}

int player_rtsp::open(const char* url, unsigned vdchn, player_media* owner) {
    if (!client_) return -1;
    vdchn_ = vdchn;
    owner_ = owner;
    int r = client_->open_rtsp(url, vdchn, this);
    if (r == 0) closed_ = 0;
    return r;
}

void player_rtsp::close() {
    if (client_) client_->close_rtsp();
    closed_ = 1;
}

void player_rtsp::on_video(int type, int width, int height, void* data, unsigned size, unsigned long long timestamp,
                           unsigned id) {
    if (owner_) owner_->on_video(type, width, height, data, size, timestamp, id);
}

void player_rtsp::on_audio(int type, int samples, int channels, void* data, unsigned size,
                           unsigned long long timestamp, unsigned id) {
    if (owner_) owner_->on_audio(type, samples, channels, data, size, timestamp, id);
}

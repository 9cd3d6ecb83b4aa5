#include "MediaSink.h"

MediaSink::~MediaSink() { stopPlaying(); }

bool MediaSink::startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData) {
    if (fSource != nullptr) {
        envir().setResultMsg("This sink is already being played");
        return false;
    }
    if (!sourceIsCompatibleWithUs(source)) {
        envir().setResultMsg("MediaSink::startPlaying(): source is not compatible!");
        return false;
    }
    fSource = &source;
    fAfterFunc = afterFunc;
    fAfterClientData = afterClientData;
    return continuePlaying();
}

void MediaSink::stopPlaying() {
    if (fSource != nullptr) fSource->stopGettingFrames();
    fSource = nullptr;
    fAfterFunc = nullptr;
}

void MediaSink::onSourceClosure(void* clientData) { static_cast<MediaSink*>(clientData)->onSourceClosure(); }

void MediaSink::onSourceClosure() {
    fSource = nullptr;
    if (fAfterFunc != nullptr) {
        afterPlayingFunc* f = fAfterFunc;
        fAfterFunc = nullptr;
        f(fAfterClientData);
    }
}

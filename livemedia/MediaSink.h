#pragma once

#include "FramedSource.h"

class MediaSink : public Medium {
public:
    using afterPlayingFunc = void(void* clientData);

    bool startPlaying(FramedSource& source, afterPlayingFunc* afterFunc, void* afterClientData);
    virtual void stopPlaying();
    bool isSink() const override { return true; }
    FramedSource* source() const { return fSource; }
    void* afterClientData() const { return fAfterClientData; }

protected:
    explicit MediaSink(UsageEnvironment& environment) : Medium(environment) {}
    ~MediaSink() override;

    virtual bool sourceIsCompatibleWithUs(FramedSource&) { return true; }
    virtual bool continuePlaying() = 0;
    static void onSourceClosure(void* clientData);
    void onSourceClosure();

    FramedSource* fSource = nullptr;

private:
    afterPlayingFunc* fAfterFunc = nullptr;
    void* fAfterClientData = nullptr;
};

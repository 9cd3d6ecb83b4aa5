#pragma once

class RTPSink;

// Node of a subsession's destination list. Deleting a node deletes the
// rest of the chain behind it; removing one node clears its fNext first.
class destRTPSink {
public:
    destRTPSink(RTPSink* sink, destRTPSink* next) : fNext(next), fRTPSink(sink) {}
    virtual ~destRTPSink() { delete fNext; }
    destRTPSink(const destRTPSink&) = delete;
    destRTPSink& operator=(const destRTPSink&) = delete;

    destRTPSink* fNext;
    RTPSink* fRTPSink;
};

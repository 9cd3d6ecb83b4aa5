#pragma once

// Device models of the serial-to-USB-HID chips on a board UART (the test
// side of a PtyLine), each with an optional computer on its USB side.
//
// FakeCh9329 speaks the CH9329 command frames: 57 AB, address 00, command,
// length, data, sum. It answers every command with the command | 0x80:
// get-info (14 bytes, the computer's lock LEDs in byte 7), read-parameters
// (56 bytes, the line speed in bytes 8-11, most significant first),
// write-parameters (the new speed is stored but only taken up at a reset),
// reset, and key and mouse commands (a one-byte status). It hears only what
// arrives at its own line speed: bytes sent while the line is set to
// another speed are noise to it.
//
// FakeCh9350 takes kestrow's frames as they are (keys 57 AB 01, 11 bytes;
// absolute mouse 57 AB 04, 10 bytes; relative mouse 57 AB 02, 7 bytes; the
// relative-mode command 57 AB 40 02) and answers the LED query 57 AB 80 40
// with 11 bytes, the LEDs in byte 7 (bit 0 Num Lock, bit 1 Caps Lock).
//
// The computer ("host"), when attached, toggles a lock LED after its key
// was pressed and released, as a real one answers with an LED report.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/pty_line.h"

namespace platform::testing {

using Frame = std::vector<uint8_t>;

class FakeHidChip {
public:
    virtual ~FakeHidChip();
    FakeHidChip(const FakeHidChip&) = delete;
    FakeHidChip& operator=(const FakeHidChip&) = delete;

    // A computer on the USB side: lock keys toggle its LEDs.
    void SetHost(bool attached) { host_ = attached; }
    bool HostAttached() const { return host_; }
    // LED word: bit 0 Num Lock, bit 1 Caps Lock, bit 2 Scroll Lock.
    void SetLeds(unsigned leds) { leds_ = leds; }
    unsigned Leds() const { return leds_; }
    // Answers come this long after the command (0: at once).
    void SetAnswerDelayMs(int ms) { delayMs_ = ms; }
    // Takes commands but answers none.
    void SetSilent(bool silent) { silent_ = silent; }

    // Every frame the chip understood, in arrival order.
    std::vector<Frame> Frames() const;
    // Waits until at least `count` frames arrived.
    bool WaitFrames(size_t count, int timeoutMs = 10000) const;
    size_t FrameCount() const;
    void ClearFrames();
    // When each of Frames() was taken off the line.
    std::vector<std::chrono::steady_clock::time_point> FrameTimes() const;

protected:
    explicit FakeHidChip(PtyLine& line);
    void Start();
    // Ends the serving thread; every derived destructor calls it first.
    void Stop();
    // Takes a whole frame from the front of `pending`: its length, 0 when
    // more bytes are needed, -1 when the first byte starts no frame.
    virtual int FrameLength(const std::vector<uint8_t>& pending) const = 0;
    virtual void Handle(const Frame& frame) = 0;
    // Whether bytes sent at the line's speed of their time reach the chip.
    virtual bool Hears() const { return true; }
    // The speed the program's bytes go out at now.
    int LineSpeed() const { return speed_; }
    void Answer(const Frame& frame);
    // A keyboard report's usages: the host toggles a lock after its release.
    void KeyReport(const uint8_t* usages, int count);

    PtyLine& line_;

private:
    void Serve();
    void Take(const uint8_t* bytes, size_t n);

    std::atomic<bool> host_{false};
    std::atomic<unsigned> leds_{0};
    std::atomic<int> delayMs_{0};
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::vector<uint8_t> down_;  // lock usages held now
    std::vector<uint8_t> pending_;
    std::atomic<int> speed_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable grew_;
    std::vector<Frame> frames_;
    std::vector<std::chrono::steady_clock::time_point> times_;
    std::thread thread_;
};

class FakeCh9329 : public FakeHidChip {
public:
    // The chip runs (and has stored) `baud`.
    explicit FakeCh9329(PtyLine& line, int baud = 9600);
    ~FakeCh9329() override;

    int Baud() const { return baud_; }
    int StoredBaud() const { return stored_; }
    // Extra bytes after the 56-byte parameter answer (a garbled answer).
    void SetParameterAnswerExtra(int bytes) { extra_ = bytes; }
    // Command frames of one command byte.
    std::vector<Frame> Commands(uint8_t command) const;

    static Frame Command(uint8_t command, const std::vector<uint8_t>& data);

private:
    int FrameLength(const std::vector<uint8_t>& pending) const override;
    void Handle(const Frame& frame) override;
    bool Hears() const override { return LineSpeed() == baud_; }

    std::atomic<int> baud_;
    std::atomic<int> stored_;
    std::atomic<int> extra_{0};
    std::vector<uint8_t> parameters_;
};

class FakeCh9350 : public FakeHidChip {
public:
    explicit FakeCh9350(PtyLine& line);
    ~FakeCh9350() override;

private:
    int FrameLength(const std::vector<uint8_t>& pending) const override;
    void Handle(const Frame& frame) override;
};

}  // namespace platform::testing

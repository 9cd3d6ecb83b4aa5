#pragma once

// Test side of the input-device stand-in (platform/input_devices.h): plugs a
// keyboard, mouse or touch screen into the filesystem root of the running
// test (its node /dev/input/eventN, its declaration and its block in
// /proc/bus/input/devices), feeds it native input events and sees what a
// program writes into it. Unplugging (or the destructor) removes all three
// and hangs up on every program that had it open.

#include <linux/input.h>
#include <sys/time.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::testing {

struct InputDeclaration {
    std::string name;
    std::string handlers;  // the Handlers line's text, "eventN" included, ending in a blank
    std::vector<unsigned> ev, key, rel, abs, leds;
    unsigned led = 0;  // LED word lit now

    // Typical devices for event node `event`: a keyboard ("sysrq kbd eventN
    // leds "), a mouse ("mouseM eventN "), a touch screen ("mouseM eventN jsK ").
    static InputDeclaration Keyboard(int event, const std::string& name = "USB Keyboard");
    static InputDeclaration Mouse(int event, const std::string& name = "USB Optical Mouse");
    static InputDeclaration Touch(int event, const std::string& name = "USB Touch Screen");
};

// The block a device has in /proc/bus/input/devices.
std::string DeviceListBlock(const InputDeclaration& d);
// Adds or removes (by its event node) a block of the device list, atomically.
void AddDeviceListBlock(const InputDeclaration& d);
void RemoveDeviceListBlock(int event);

class FakeInputDevice {
public:
    // `listed` false leaves the device list alone (a test that writes the
    // whole list itself).
    FakeInputDevice(int event, InputDeclaration declaration, bool listed = true);
    ~FakeInputDevice();
    FakeInputDevice(const FakeInputDevice&) = delete;
    FakeInputDevice& operator=(const FakeInputDevice&) = delete;

    int event() const { return event_; }
    std::string node() const { return "event" + std::to_string(event_); }

    void Unplug();
    // Hangs up on every program that has the node open, as a device that
    // failed would; the node stays plugged and can be opened again.
    void DropOpeners();

    // Programs holding the node open now.
    int Openers() const;
    bool WaitOpeners(int atLeast, int timeoutMs = 10000) const;
    // Total connections ever made, and a wait for that total.
    int OpenCount() const;
    bool WaitOpenCount(int atLeast, int timeoutMs = 10000) const;

    // One event to every opener, one message per event, stamped now or,
    // with `at`, with that time (for logic that reads the events' stamps).
    void Send(unsigned short type, unsigned short code, int value, const timeval* at = nullptr);
    void Syn() { Send(EV_SYN, SYN_REPORT, 0); }
    // Key press or release followed by a synchronisation.
    void Key(unsigned short code, int value) {
        Send(EV_KEY, code, value);
        Syn();
    }
    void Tap(unsigned short code) {
        Key(code, 1);
        Key(code, 0);
    }
    // Relative movement followed by a synchronisation.
    void Move(int dx, int dy);

    void SetLeds(unsigned word);

    // Everything programs wrote into the node, as events.
    std::vector<input_event> Written() const;

private:
    void Serve();
    void WriteDeclaration() const;

    int event_;
    InputDeclaration decl_;
    bool listed_;
    int listen_ = -1;
    int wake_ = -1;
    bool plugged_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int> conns_;
    int opened_ = 0;
    std::vector<input_event> written_;
    std::thread server_;
};

}  // namespace platform::testing

#include "testing/fake_input_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "box_root.h"
#include "input_devices.h"

namespace platform::testing {
namespace {

std::mutex g_listMutex;

const char kDeviceList[] = "/proc/bus/input/devices";

std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteHostAtomically(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    rename(tmp.c_str(), path.c_str());
}

std::string Join(const std::vector<unsigned>& v) {
    std::string s;
    for (unsigned x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

std::vector<unsigned> Range(unsigned a, unsigned b) {
    std::vector<unsigned> v;
    for (unsigned x = a; x <= b; ++x) v.push_back(x);
    return v;
}

// Blocks of the list, each with its blank line.
std::vector<std::string> SplitBlocks(const std::string& text) {
    std::vector<std::string> blocks;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos) {
            blocks.push_back(text.substr(start) + "\n");
            break;
        }
        blocks.push_back(text.substr(start, end + 2 - start));
        start = end + 2;
    }
    return blocks;
}

bool BlockHasNode(const std::string& block, int event) {
    size_t h = block.find("H: Handlers=");
    if (h == std::string::npos) return false;
    size_t eol = block.find('\n', h);
    std::istringstream words(block.substr(h + 12, eol - h - 12));
    for (std::string w; words >> w;)
        if (w == "event" + std::to_string(event)) return true;
    return false;
}

}  // namespace

InputDeclaration InputDeclaration::Keyboard(int event, const std::string& name) {
    InputDeclaration d;
    d.name = name;
    d.handlers = "sysrq kbd event" + std::to_string(event) + " leds ";
    d.ev = {EV_SYN, EV_KEY, EV_MSC, EV_LED, EV_REP};
    d.key = Range(1, 194);
    d.leds = {LED_NUML, LED_CAPSL, LED_SCROLLL};
    return d;
}

InputDeclaration InputDeclaration::Mouse(int event, const std::string& name) {
    InputDeclaration d;
    d.name = name;
    d.handlers = "mouse" + std::to_string(event) + " event" + std::to_string(event) + " ";
    d.ev = {EV_SYN, EV_KEY, EV_REL};
    d.key = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE};
    d.rel = {REL_X, REL_Y, REL_WHEEL};
    return d;
}

InputDeclaration InputDeclaration::Touch(int event, const std::string& name) {
    InputDeclaration d;
    d.name = name;
    d.handlers = "mouse" + std::to_string(event) + " event" + std::to_string(event) + " js0 ";
    d.ev = {EV_SYN, EV_KEY, EV_ABS};
    d.key = {BTN_TOUCH};
    d.abs = {ABS_X, ABS_Y};
    return d;
}

std::string DeviceListBlock(const InputDeclaration& d) {
    return "I: Bus=0003 Vendor=0001 Product=0001 Version=0100\n"
           "N: Name=\"" + d.name + "\"\n"
           "P: Phys=usb-fake/input0\n"
           "S: Sysfs=/devices/fake\n"
           "U: Uniq=\n"
           "H: Handlers=" + d.handlers + "\n"
           "B: PROP=0\n\n";
}

void AddDeviceListBlock(const InputDeclaration& d) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    box::MakeBoxDirs("/proc/bus/input");
    std::string path = box::HostPath(kDeviceList);
    WriteHostAtomically(path, ReadHost(path) + DeviceListBlock(d));
}

void RemoveDeviceListBlock(int event) {
    std::lock_guard<std::mutex> lock(g_listMutex);
    std::string path = box::HostPath(kDeviceList);
    std::string kept;
    for (const std::string& block : SplitBlocks(ReadHost(path)))
        if (!BlockHasNode(block, event)) kept += block;
    WriteHostAtomically(path, kept);
}

FakeInputDevice::FakeInputDevice(int event, InputDeclaration declaration, bool listed)
    : event_(event), decl_(std::move(declaration)), listed_(listed) {
    box::MakeBoxDirs("/dev/input");
    box::MakeBoxDirs(kInputDeclarationDir);
    WriteDeclaration();
    std::string path = box::HostPath("/dev/input/" + node());
    unlink(path.c_str());
    listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_, 16) != 0) {
        close(listen_);
        listen_ = -1;
        return;
    }
    wake_ = eventfd(0, EFD_CLOEXEC);
    plugged_ = true;
    server_ = std::thread([this] { Serve(); });
    if (listed_) AddDeviceListBlock(decl_);
}

FakeInputDevice::~FakeInputDevice() { Unplug(); }

void FakeInputDevice::WriteDeclaration() const {
    std::string text = "name=" + decl_.name + "\nev=" + Join(decl_.ev) + "\nkey=" + Join(decl_.key) +
                       "\nrel=" + Join(decl_.rel) + "\nabs=" + Join(decl_.abs) + "\nleds=" + Join(decl_.leds) +
                       "\nled=" + std::to_string(decl_.led) + "\n";
    WriteHostAtomically(box::HostPath(std::string(kInputDeclarationDir) + "/" + node()), text);
}

void FakeInputDevice::Unplug() {
    if (!plugged_) return;
    plugged_ = false;
    if (listed_) RemoveDeviceListBlock(event_);
    unlink(box::HostPath("/dev/input/" + node()).c_str());
    unlink(box::HostPath(std::string(kInputDeclarationDir) + "/" + node()).c_str());
    uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
    }
    server_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : conns_) close(fd);
    conns_.clear();
    close(listen_);
    close(wake_);
    changed_.notify_all();
}

void FakeInputDevice::DropOpeners() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The server thread polls these: shut them down and let it reap them.
    for (int fd : conns_) shutdown(fd, SHUT_RDWR);
}

void FakeInputDevice::Serve() {
    for (;;) {
        std::vector<pollfd> fds{{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : conns_) fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents & POLLIN) {
            int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                // A reader that falls behind holds the writer up rather than
                // losing events (the kernel's queue of a device is deep); one
                // that stops reading costs at most this long per event.
                timeval limit{1, 0};
                setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                std::lock_guard<std::mutex> lock(mutex_);
                conns_.push_back(c);
                ++opened_;
                changed_.notify_all();
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            input_event ev{};
            ssize_t n = recv(fds[i].fd, &ev, sizeof ev, MSG_DONTWAIT);
            std::lock_guard<std::mutex> lock(mutex_);
            if (n == static_cast<ssize_t>(sizeof ev)) {
                written_.push_back(ev);
            } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
                for (auto it = conns_.begin(); it != conns_.end(); ++it)
                    if (*it == fds[i].fd) {
                        conns_.erase(it);
                        break;
                    }
                close(fds[i].fd);
                changed_.notify_all();
            }
        }
    }
}

int FakeInputDevice::Openers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(conns_.size());
}

bool FakeInputDevice::WaitOpenCount(int atLeast, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return opened_ >= atLeast; });
}

int FakeInputDevice::OpenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

bool FakeInputDevice::WaitOpeners(int atLeast, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return static_cast<int>(conns_.size()) >= atLeast; });
}

void FakeInputDevice::Send(unsigned short type, unsigned short code, int value, const timeval* at) {
    input_event ev{};
    timeval now{};
    if (at) now = *at;
    else gettimeofday(&now, nullptr);
    ev.input_event_sec = now.tv_sec;
    ev.input_event_usec = now.tv_usec;
    ev.type = type;
    ev.code = code;
    ev.value = value;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : conns_) send(fd, &ev, sizeof ev, MSG_NOSIGNAL);
}

void FakeInputDevice::Move(int dx, int dy) {
    if (dx) Send(EV_REL, REL_X, dx);
    if (dy) Send(EV_REL, REL_Y, dy);
    Syn();
}

void FakeInputDevice::SetLeds(unsigned word) {
    decl_.led = word;
    WriteDeclaration();
}

std::vector<input_event> FakeInputDevice::Written() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

}  // namespace platform::testing

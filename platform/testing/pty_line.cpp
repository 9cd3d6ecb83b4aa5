// Serial-line stand-in: a pseudo-terminal whose slave is linked in at a
// board UART's box path.

#include "testing/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "box_root.h"
#include "serial_line.h"

namespace platform::testing {

namespace {

// Waits until `fd` is readable or `timeoutMs` has passed; false on time-out.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int n = poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & POLLIN);
    }
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string BoxFolder(const std::string& boxPath) {
    size_t slash = boxPath.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : boxPath.substr(0, slash);
}

}  // namespace

int BaudOfSpeed(speed_t speed) {
    static const struct {
        speed_t code;
        int baud;
    } kSpeeds[] = {
        {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& s : kSpeeds) {
        if (s.code == speed) return s.baud;
    }
    return 0;
}

PtyLine::PtyLine(std::string boxPath) : boxPath_(std::move(boxPath)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        perror("posix_openpt");
        return;
    }
    char name[128] = {0};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        perror("pty slave");
        close(master_);
        master_ = -1;
        return;
    }
    slaveName_ = name;
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        perror("pty slave open");
        close(master_);
        master_ = -1;
        return;
    }
    // A UART neither echoes nor edits lines: start raw, at the speed a
    // freshly booted port has.
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(slave_, TCSANOW, &t);
    }

    // The folder of kept line settings marks the lines of this root.
    box::MakeBoxDirs(BoxFolder(platform::SerialRecordPath(slaveName_)));
    recordHost_ = box::HostPath(platform::SerialRecordPath(slaveName_));
    modelHost_ = box::HostPath(platform::SerialModelPath(slaveName_));
    takenHost_ = box::HostPath(platform::SerialTakenPath(slaveName_));
    for (const std::string& path : {recordHost_, modelHost_, takenHost_}) unlink(path.c_str());
    box::MakeBoxDirs(BoxFolder(boxPath_));
    linkHost_ = box::HostPath(boxPath_);
    unlink(linkHost_.c_str());
    if (symlink(slaveName_.c_str(), linkHost_.c_str()) != 0) {
        perror("pty link");
        return;
    }
    linked_ = true;
}

PtyLine::~PtyLine() {
    if (linked_) unlink(linkHost_.c_str());
    for (const std::string& path : {recordHost_, modelHost_, takenHost_}) {
        if (!path.empty()) unlink(path.c_str());
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

bool PtyLine::Attributes(termios* attributes) const {
    return slave_ >= 0 && tcgetattr(slave_, attributes) == 0;
}

bool PtyLine::Requested(termios* attributes) const {
    platform::SerialRecord record;
    if (recordHost_.empty() || !platform::ReadSerialRecordFile(recordHost_, &record)) return false;
    *attributes = record.attributes;
    return true;
}

uint64_t PtyLine::RecordNumber(termios* attributes) const {
    platform::SerialRecord record;
    if (recordHost_.empty() || !platform::ReadSerialRecordFile(recordHost_, &record)) return 0;
    if (attributes) *attributes = record.attributes;
    return record.seq;
}

void PtyLine::ServeModel(bool on) {
    if (modelHost_.empty()) return;
    if (!on) {
        unlink(modelHost_.c_str());
        return;
    }
    FILE* f = fopen(modelHost_.c_str(), "wb");
    if (f) fclose(f);
}

void PtyLine::TakeUp(uint64_t seq) {
    if (!takenHost_.empty()) platform::WriteSerialTakenFile(takenHost_, seq);
}

int PtyLine::Baud() const {
    termios t{};
    if (!Attributes(&t)) return 0;
    return BaudOfSpeed(cfgetospeed(&t));
}

bool PtyLine::Write(const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(master_, p + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> PtyLine::Read(size_t max, int timeoutMs) {
    std::vector<uint8_t> bytes;
    if (master_ < 0 || max == 0 || !WaitReadable(master_, timeoutMs)) return bytes;
    bytes.resize(max);
    ssize_t n = read(master_, bytes.data(), max);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::vector<uint8_t> PtyLine::ReadExactly(size_t count, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        std::vector<uint8_t> more = Read(count - bytes.size(), MillisecondsLeft(deadline));
        if (more.empty()) break;
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

void PtyLine::Discard() {
    while (!Read(4096, 0).empty()) {
    }
}

}  // namespace platform::testing

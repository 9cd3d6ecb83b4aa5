// Line settings of the board UART stand-in.

#include "serial_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "box_root.h"

namespace platform {

namespace {

// A model that does not take a record up within this time is gone.
constexpr auto kTakeUpWait = std::chrono::seconds(5);

std::string Base(const std::string& slaveName) {
    std::string name = slaveName;
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    return "/.box/serial/" + name;
}

bool WriteWholeHost(const std::string& host, const void* data, size_t size) {
    std::string temp = host + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (f == nullptr) return false;
    bool whole = fwrite(data, size, 1, f) == 1;
    if (fclose(f) != 0 || !whole || rename(temp.c_str(), host.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ReadWholeHost(const std::string& host, void* data, size_t size) {
    FILE* f = fopen(host.c_str(), "rb");
    if (f == nullptr) return false;
    bool whole = fread(data, size, 1, f) == 1;
    fclose(f);
    return whole;
}

bool WriteWhole(const std::string& boxPath, const void* data, size_t size) {
    return WriteWholeHost(box::HostPath(boxPath), data, size);
}

bool ReadWhole(const std::string& boxPath, void* data, size_t size) {
    return ReadWholeHost(box::HostPath(boxPath), data, size);
}

bool Exists(const std::string& boxPath) {
    struct stat st {};
    return stat(box::HostPath(boxPath).c_str(), &st) == 0;
}

}  // namespace

std::string SerialRecordPath(const std::string& slaveName) { return Base(slaveName); }
std::string SerialModelPath(const std::string& slaveName) { return Base(slaveName) + ".model"; }
std::string SerialTakenPath(const std::string& slaveName) { return Base(slaveName) + ".taken"; }

bool ReadSerialRecordFile(const std::string& hostPath, SerialRecord* record) {
    return ReadWholeHost(hostPath, record, sizeof *record);
}

void WriteSerialTakenFile(const std::string& hostPath, uint64_t seq) { WriteWholeHost(hostPath, &seq, sizeof seq); }

int SerialSetAttributes(int fd, int optionalActions, const termios* attributes) {
    char slave[128] = {0};
    // Only a line a holder set up under this root keeps a record; the
    // folder is its mark.
    if (ttyname_r(fd, slave, sizeof slave) == 0 && Exists("/.box/serial")) {
        SerialRecord record;
        ReadWhole(SerialRecordPath(slave), &record, sizeof record);
        ++record.seq;
        record.attributes = *attributes;
        if (WriteWhole(SerialRecordPath(slave), &record, sizeof record) && Exists(SerialModelPath(slave))) {
            auto end = std::chrono::steady_clock::now() + kTakeUpWait;
            uint64_t taken = 0;
            while (!(ReadWhole(SerialTakenPath(slave), &taken, sizeof taken) && taken >= record.seq) &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }
    return tcsetattr(fd, optionalActions, attributes);
}

}  // namespace platform

#include "uvc_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "box_root.h"

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, platform::V4l2Device*> byPath;
    std::map<int, platform::V4l2Device*> byFd;
};

Registry& Nodes() {
    static Registry registry;
    return registry;
}


}  // namespace

namespace platform {

void RegisterV4l2Device(const std::string& boxPath, V4l2Device* device) {
    Registry& r = Nodes();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.byPath[boxPath] = device;
}

void UnregisterV4l2Device(V4l2Device* device) {
    Registry& r = Nodes();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.byPath.begin(); it != r.byPath.end();) {
        if (it->second == device)
            it = r.byPath.erase(it);
        else
            ++it;
    }
    for (auto it = r.byFd.begin(); it != r.byFd.end();) {
        if (it->second == device)
            it = r.byFd.erase(it);
        else
            ++it;
    }
}

}  // namespace platform

namespace v4l2dev {

int Open(const std::string& boxPath, int flags) {
    Registry& r = Nodes();
    std::unique_lock<std::mutex> lock(r.mutex);
    auto it = r.byPath.find(boxPath);
    if (it == r.byPath.end()) {
        lock.unlock();
        return open(box::HostPath(boxPath).c_str(), flags | O_CLOEXEC);
    }
    platform::V4l2Device* device = it->second;
    // The device's own lock is taken inside; the registry's stays held so
    // the device cannot go away between the look-up and the open.
    int fd = device->OpenHandle(flags);
    if (fd >= 0) r.byFd[fd] = device;
    return fd;
}

int Close(int fd) {
    {
        Registry& r = Nodes();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.byFd.find(fd);
        if (it != r.byFd.end()) {
            platform::V4l2Device* device = it->second;
            r.byFd.erase(it);
            return device->CloseHandle(fd);
        }
    }
    return close(fd);
}

// A stand-in is called with the registry held, so it cannot be unregistered
// (and destroyed) in the middle of a call; its answers never block.
int Ioctl(int fd, unsigned long request, void* arg) {
    {
        Registry& r = Nodes();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.byFd.find(fd);
        if (it != r.byFd.end()) return it->second->Ioctl(fd, request, arg);
    }
    return ioctl(fd, request, arg);
}

void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    {
        Registry& r = Nodes();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.byFd.find(fd);
        if (it != r.byFd.end()) return it->second->Map(fd, length, prot, flags, offset);
    }
    return mmap(addr, length, prot, flags, fd, offset);
}

int Munmap(void* addr, size_t length) { return munmap(addr, length); }

}  // namespace v4l2dev

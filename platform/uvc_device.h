#pragma once

// The way program code reaches a V4L2 capture node ("/dev/video0"). The
// calls mirror open/close/ioctl/mmap/munmap; the node is named by its box
// path and opened under the box root. A stand-in device (a camera that is
// not there on this host) registers itself for a box path and then answers
// for every descriptor opened on it; any other path is the real node.
//
// Descriptors handed out for a stand-in are real descriptors (an eventfd
// that is readable while a filled buffer waits), so select() and poll()
// work on them as on a driver's node.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace platform {

// What a stand-in answers. Each call reports like the system call it stands
// for: 0 / a descriptor / a mapping, or -1 / MAP_FAILED with errno set.
class V4l2Device {
public:
    virtual ~V4l2Device() = default;
    virtual int OpenHandle(int flags) = 0;
    virtual int CloseHandle(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Map(int fd, size_t length, int prot, int flags, off_t offset) = 0;
};

// A stand-in answers for `boxPath` until it is unregistered. Unregistering
// forgets its descriptors too: a later Close of one only closes it.
void RegisterV4l2Device(const std::string& boxPath, V4l2Device* device);
void UnregisterV4l2Device(V4l2Device* device);

}  // namespace platform

namespace v4l2dev {

int Open(const std::string& boxPath, int flags);
int Close(int fd);
int Ioctl(int fd, unsigned long request, void* arg);
void* Mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int Munmap(void* addr, size_t length);

}  // namespace v4l2dev

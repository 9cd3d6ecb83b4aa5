#include "hdmi_receiver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "box_root.h"
#include "devices.h"
#include "mpi_vi.h"

namespace platform {

namespace {

const char kSocket[] = "/.box/hdmi_receiver";
const size_t kHeaderBytes = 16;

bool Address(sockaddr_un* addr) {
    const std::string host = box::HostPath(kSocket);
    if (host.size() >= sizeof addr->sun_path) return false;
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    memcpy(addr->sun_path, host.c_str(), host.size() + 1);
    return true;
}

void Serve(int fd) {
    for (;;) {
        HdmiInputRecord record;
        const ssize_t n = recv(fd, &record, sizeof record, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        // Only whole records: the driver never sends part of one.
        if (n == static_cast<ssize_t>(sizeof record)) ApplyHdmiInput(record);
    }
}

}  // namespace

std::string HdmiReceiverSocket() { return kSocket; }

void StartHdmiReceiver() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        box::MakeStateDirs("/.box");
        sockaddr_un addr{};
        if (!Address(&addr)) {
            close(fd);
            return;
        }
        unlink(addr.sun_path);  // left by an earlier program under this root
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return;
        }
        // Lives as long as the program, as the driver does.
        std::thread(Serve, fd).detach();
    });
}

int ApplyHdmiInput(const HdmiInputRecord& r) {
    const bool present = r.width > 0 && r.height > 0 && r.frame_rate > 0;
    const HI_U32 lines = static_cast<HI_U32>(r.scan_mode == 1 ? r.height * 2 : r.height);
    SetViInput(kHdmiCaptureDevice, present, present ? static_cast<HI_U32>(r.width) : 0, present ? lines : 0);
    unsigned char message[kHeaderBytes + sizeof r];
    memset(message, 0, kHeaderBytes);
    const uint32_t length = sizeof message;
    memcpy(message, &length, sizeof length);
    memcpy(message + kHeaderBytes, &r, sizeof r);
    return InjectNetlinkEvent(kHdmiReceiverProtocol, kHdmiReceiverGroup, message, sizeof message);
}

bool SendHdmiInput(const HdmiInputRecord& record) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    const bool sent = Address(&addr) && sendto(fd, &record, sizeof record, 0, reinterpret_cast<sockaddr*>(&addr),
                                               sizeof addr) == static_cast<ssize_t>(sizeof record);
    close(fd);
    return sent;
}

}  // namespace platform

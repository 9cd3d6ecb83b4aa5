// Line settings of the board UART stand-in.

#include "serial_line.h"

#include <unistd.h>

#include <cstdio>

#include "box_root.h"

namespace platform {

std::string SerialRecordPath(const std::string& slaveName) {
    std::string name = slaveName;
    if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
    for (char& c : name) {
        if (c == '/') c = '-';
    }
    return "/.box/serial/" + name;
}

int SerialSetAttributes(int fd, int optionalActions, const termios* attributes) {
    int result = tcsetattr(fd, optionalActions, attributes);
    if (result != 0) return result;
    char slave[128] = {0};
    if (ttyname_r(fd, slave, sizeof slave) != 0) return result;
    std::string record = SerialRecordPath(slave);
    // Only a line a holder set up under this root keeps a record; the
    // folder is its mark.
    std::string host = box::HostPath(record);
    std::string temp = host + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (f == nullptr) return result;
    bool whole = fwrite(attributes, sizeof *attributes, 1, f) == 1;
    if (fclose(f) != 0 || !whole || rename(temp.c_str(), host.c_str()) != 0) unlink(temp.c_str());
    return result;
}

}  // namespace platform

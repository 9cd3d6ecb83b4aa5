#pragma once

// Firmware upload into the microcontrollers of the boards behind the serial
// line: a Motorola S-record image (".mot"), erased and written slot by slot,
// with the result per slot sent to a System V message queue. Nothing in
// tolvane starts an upload; a caller runs uploadFile in one thread and hands
// the boards' list, read from the line, to initUploadANDloop in another.

#include <atomic>
#include <string>
#include <vector>

namespace tolvane {

enum UpdataState { kNo = 0, kYse = 1, kWait = 2 };

// What the two threads of an upload hand each other: the state of the
// hand-over, the boards' list while the uploader reads it, and the queue
// the results go to.
struct UploadState {
    std::atomic<int> l_isupdata{kNo};
    std::atomic<unsigned> l_broadnum{0};
    std::atomic<char*> l_broadstate{nullptr};
    int c_netmsgid = -1;
    int c_netmsgtype = 1;
};
extern UploadState g_upload;

struct msg_st {
    long mtype;
    char mtext[1024];
};

class MyUpdata {
public:
    explicit MyUpdata(const char* filename) : filename_(filename) {}
    // The file is an acceptable image: its name, its lines and its target
    // marker; sets type_ and vlines_.
    bool FileCheckOut();
    // Erases slot `num` and writes every S2 record; true when all were
    // acknowledged.
    bool UploadMotFile(unsigned num);

    char type_ = 0;
    const char* filename_;
    std::vector<std::string> vlines_;
};

int uploadFile(const char* filename);
int initUploadANDloop(char* data);
int mergeSerialMessage(char* dst, char* src, const char* symbol1, const char* symbol2);
bool sendMessage(const char* data, int msgid, int msgtype);

// Empty reads of 60 ms a data line's answer may take before the slot fails.
constexpr int kDataAnswerReads = 20;

}  // namespace tolvane

// Puts one command on a program's command queue (brenlow, ostrel), as the
// network front end does: the queue of the working directory (ftok ".",
// 'a'), message type 1, with a sender address and port for the replies.
//
//   box-sendcmd [-i <sender ip>] [-p <sender port>] '<command text>'
//   box-sendcmd --remove      (deletes the queue)
//
// Run it from the folder the program runs in. brenlow-sendcmd is the same
// tool under its older name.

#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_queue.h"

namespace {

void Usage(const char* name) {
    fprintf(stderr,
            "usage: %s [-i sender_ip] [-p sender_port] 'command text'\n"
            "       %s --remove\n",
            name, name);
}

int RemoveQueue() {
    key_t key = ftok(".", 'a');
    int id = key == -1 ? -1 : msgget(key, 0);
    if (id < 0 || msgctl(id, IPC_RMID, nullptr) != 0) {
        perror("remove queue");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--remove") == 0) return RemoveQueue();
    std::string ip = "127.0.0.1";
    long port = 41234;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (strcmp(argv[i], "-i") == 0) {
            ip = argv[i + 1];
        } else if (strcmp(argv[i], "-p") == 0) {
            port = strtol(argv[i + 1], nullptr, 10);
        } else {
            Usage(argv[0]);
            return 2;
        }
    }
    if (i != argc - 1) {
        Usage(argv[0]);
        return 2;
    }
    std::string text = argv[i];
    if (text.size() >= kMainMsgTextSize || ip.size() >= kMainMsgIpSize) {
        fprintf(stderr, "command or sender address too long\n");
        return 2;
    }

    key_t key = ftok(".", 'a');
    if (key == -1) {
        perror("ftok");
        return 1;
    }
    int id = msgget(key, IPC_CREAT | 0777);
    if (id < 0) {
        perror("msgget");
        return 1;
    }
    const int err = PutQueuedCommand(id, ip, static_cast<int32_t>(port), text.data(), text.size());
    if (err != 0) {
        fprintf(stderr, "msgsnd: %s\n", strerror(err));
        if (err == EINVAL) fprintf(stderr, "(a record of %zu bytes may exceed /proc/sys/kernel/msgmax)\n", sizeof(int32_t) + kMainMsgIpSize + text.size() + 1);
        return 1;
    }
    return 0;
}

#pragma once

// The RS-232 channel: one UART bridged to one UDP port and to the TCP
// server; on some boards a second UART as well.

#include <netinet/in.h>
#include <pthread.h>

class tcp_server;

class rs232 {
public:
    rs232();
    ~rs232();
    rs232(const rs232&) = delete;
    rs232& operator=(const rs232&) = delete;

    int iniRs232();
    int rcvData2uart();
    int rcvData2uart_vbk();
    int readUart2ctrl();
    int readUart2ctrl_vbk();
    int QRNsetParam(bool uart, bool ctrl, bool sock);
    static void* pth_tcp_server(void* arg);

    int uartFd0 = -1;
    int uartFd1 = -1;
    int sockFd = -1;
    int sockFd2 = -1;
    tcp_server* server() const { return tcpServer_; }
    // The board has a second RS-232 UART beside UART 0 (uartFd1, no socket
    // of its own).
    bool HasSecondUart() const;

private:
    int SendToController(int sock, const char* bytes, int count);
    // One read of a UART to the controller (and the TCP clients).
    int ForwardUart(int uartFd, const char* prefix, bool toTcp, int sock);
    void OpenUart(const char* name, int* fd);

    // The board's row of the RS-232 table, found once when the channel is
    // made (its last row serves every board).
    int boardRow_;
    sockaddr_in peer_{};
    tcp_server* tcpServer_ = nullptr;
    pthread_t tcpThread_ = 0;
};

#pragma once

// Control of the outside HDMI-over-IP extender boxes: the node query that
// finds them, the plain-text shell of the output box in front of the seat
// screen (reached over TCP port 24), the shell commands the seat types
// there, and the serial port of the HDMI input switch.

#include <netinet/in.h>

#include <atomic>
#include <string>

#include "kvm/tcpsocketclinet.h"

class UDPSocket;

// One extender box found by the node query.
struct ast_info {
    std::string ip;
    std::string name;
};

class ast_telnet {
public:
    ast_telnet();
    ~ast_telnet();
    ast_telnet(const ast_telnet&) = delete;
    ast_telnet& operator=(const ast_telnet&) = delete;

    // Multicast node query; waits up to 1 s for answers. 0 when the query
    // cannot be sent.
    int node_list();
    int is_output_online(const char* ip);
    int is_input_online(const char* ip);
    // Connects to the shell of `ip` and answers its login prompt; 1 logged
    // in, 0 when the box cannot be reached or never prompts (bounded).
    int login_ast(const char* ip);
    int get_is_connect() const { return logged_in ? 1 : 0; }
    int check_is_connect();
    int get_ast_id(const char* ip);
    int set_connect_id(const char* ip);
    int connect_id();
    int connect_ast_input(const char* ip);
    int get_input_isconnect();
    // Reads and drops the shell's output while the link is up and `running`;
    // returns when either ends or the program stops.
    int rcv_tcp_data(char* buf);
    int tftp_background(const char* host, const char* file);
    int mv_file(const char* from, const char* to);
    int set_default_picture(const char* file);
    int reconnect();
    int stop_ast_output();
    int reset_ch_on();
    int save_astparam();
    int set_osd_size(int w, int h, int rate);
    int set_txt_osd(const char* text);
    int close_txt_osd();
    int set_osd_position(int a, int b, int c);
    int set_osd_param(int a, int b, int c, int d);

    // HDMI switch serial port ("com0" .. "com3"); 1 or 0.
    int open_hdmi_port(const char* name);
    int set_opt(int baud, int data_bits, int stop_bits, char parity, int vtime, int vmin);
    int write_port(const void* data, int len);
    int read_port(char* buf);
    int set_hdmi(int vo_type);

    int in_count = 0;
    int out_count = 0;
    ast_info in_nodes[256];
    ast_info out_nodes[256];
    std::atomic<bool> running{true};
    TcpSocketClinet* telnet = nullptr;
    UDPSocket* query = nullptr;
    sockaddr_in last_peer{};
    int query_fd = -1;
    char login_ip[20] = "";
    std::atomic<bool> logged_in{false};
    int serial_fd = -1;
    // Set by the seat receiver, sent by the switch thread.
    std::atomic<int> link_id{0};

private:
    int Send(const std::string& text, bool blocking = true);
};

// The output box lookup and shell login at seat start: repeats the node
// query until the extender output answers (a bounded number of rounds),
// then logs in. 1 logged in, 0 otherwise.
int astCmd();

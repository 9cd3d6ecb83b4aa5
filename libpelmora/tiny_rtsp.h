#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "libpelmora.h"
#include "tiny_buffer.h"
#include "tiny_rtpdec.h"
#include "tiny_tcp.h"

enum HTTPAuthType { HTTP_AUTH_NONE = 0, HTTP_AUTH_BASIC = 1, HTTP_AUTH_DIGEST = 2 };

// Holds the pieces of one Digest computation.
class tiny_rtsp_authentication {
public:
    void set_user_info(const char* user, const char* password);
    void set_digest_info(const char* uri, const char* realm, const char* nonce);
    // Appends the 32-character response digest to `response`.
    void get_authentication_info(const std::string& method, std::string& response) const;

private:
    std::string m_user, m_password, m_uri, m_realm, m_nonce;
};

// One RTSP session: its own thread, one TCP connection at a time, RTP
// interleaved on it, reconnecting until closed.
class tiny_rtsp final : public libpelmora_i, public tiny_tcp_handler_i {
public:
    tiny_rtsp();
    ~tiny_rtsp();
    tiny_rtsp(const tiny_rtsp&) = delete;
    tiny_rtsp& operator=(const tiny_rtsp&) = delete;

    int open_rtsp(const char* url, unsigned id, libpelmora_callback_i* callback) override;
    int close_rtsp() override;
    int on_mb(void* data, int size) override;

    static void http_auth_create_response(HTTPAuthType type, const char* user, const char* password,
                                          const char* uri, const char* realm, const char* nonce,
                                          const char* method, int size, char* out);
    static void make_digest_auth(const char* user, const char* password, const char* uri,
                                 const char* realm, const char* nonce, const char* method, int size,
                                 char* out);
    static int _parse_url(std::string& url, std::string& host, std::string& port, std::string& user,
                          std::string& password);
    // The URL with any user information left out, for logs.
    static std::string safe_url(const std::string& url);

    // Connection time-out and back-off bounds (tests shorten them).
    void set_timing(int connect_timeout_ms, int backoff_first_ms, int backoff_max_ms);
    // How long an answer to a request is awaited before the connection is
    // given up (box clock).
    void set_answer_wait_ms(int ms) { m_answer_wait_ms = ms; }

private:
    friend void* tiny_rtsp_running(void* session);
    // The fuzz target puts a session in the state of a request in flight.
    friend struct tiny_rtsp_probe;
    void _check_state();
    void _wait_ms(int64_t ms);
    int _open_rtsp(const char* url, unsigned id);
    int _close_rtsp();
    int _deal_data(void* data, unsigned size);
    // Hands the packet in m_package to its depacketiser: -1 ends the connection.
    int _deal_frame();
    // Takes what m_recv holds: 1 once it is empty, 0 while it waits for
    // more, -1 when the connection must end.
    int _deal_held(int* result, bool* beat_checked);
    void _consume(unsigned n);  // takes bytes off m_recv
    bool _awaiting_answer() const;
    int _deal_answer(const std::string& answer);
    int _read_sdp(const std::string& answer);
    int _on_unauthorized(const tiny_rtsp_tick& tick, const std::string& status);

    int _do_options();
    int _do_describe();
    int _do_setup_video();
    int _do_setup_audio();
    int _do_setup(const std::string& track);
    int _do_play();
    int _do_heartbeat();
    void _begin_request(char* buf, const char* method, const std::string& url);
    void _add_auth(char* buf);
    int _send_request(char* buf);

    libpelmora_callback_i* m_callback = nullptr;
    int m_cseq = 1;
    std::string m_method;
    std::string m_session;
    std::string m_audio_track;
    std::string m_video_track = "track1";
    int m_audio_type = 8;
    int m_video_type = 96;
    tiny_tcp m_tcp;
    std::thread m_thread;
    tiny_loop_buffer m_recv;
    rtp_package m_package;  // the packet being handled, its block kept
    // The message at the head of m_recv: how far its headers were searched,
    // and once found, where they end and how long it is with its body.
    static constexpr unsigned kNotFound = ~0u;
    unsigned m_head_scanned = 0;
    unsigned m_head_end = kNotFound;
    unsigned m_message_size = 0;
    bool m_heartbeat_sent = false;
    int64_t m_last_heartbeat = 0;  // ms of the box clock
    std::atomic<bool> m_running{false};
    bool m_audio_setup = false;
    unsigned m_id = 0;
    int m_width = 0, m_height = 0;
    int m_channels = 0, m_samples = 0;
    std::string m_user, m_password;
    std::string m_url;
    std::string m_nonce, m_realm;
    HTTPAuthType m_auth_type = HTTP_AUTH_NONE;
    tiny_rtpdec_h264 m_h264;
    tiny_rtpdec_h265 m_h265;
    tiny_rtpdec_pcma m_pcma;
    tiny_rtpdec_aac m_aac;
    int m_video_codec = 0;
    int m_audio_codec = 0;

    // What the last request carried, to tell a rejected credential from a
    // fresh challenge.
    HTTPAuthType m_sent_auth_type = HTTP_AUTH_NONE;
    std::string m_sent_nonce, m_sent_realm;
    bool m_played = false;  // the current connection reached PLAY
    // Until PLAY is answered, a server may take its time over an answer
    // (one that prepares its stream answers DESCRIBE only when the encoder
    // runs); once media flows, half a second of silence ends the connection.
    bool m_play_answered = false;
    bool m_answer_due = false;
    int64_t m_answer_deadline = 0;  // ms of the box clock
    int m_answer_wait_ms = 10000;
    int m_connect_timeout_ms = 3000;
    int m_backoff_first_ms = 250;
    int m_backoff_max_ms = 4000;
};

void* tiny_rtsp_running(void* session);

// Size above which pending received bytes count as a broken stream.
constexpr unsigned kMaxPending = 1048576;

#include "tiny_rtsp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "box_clock.h"
#include "pelmora_log.h"

namespace {

const char kUserAgent[] = "rtsp client version 1.0.0.1 (libpelmora, video platform team)";
const int kRequestSize = 1024;
const int64_t kHeartbeatMs = 31000;
const int kWaitSliceMs = 50;
// How far ahead bytes that start nothing are searched for a new start.
const unsigned kGarbageLook = 65536;

bool is_method_char(char c) { return (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// User information in a URL is percent-encoded (RFC 3986), so that a name or
// password may hold ':', '@', '/' and the like. What is no valid escape stays
// as written, and so does an encoded NUL, which no credential can hold.
std::string percent_decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int hi = -1, lo = -1;
        if (text[i] == '%' && i + 2 < text.size()) {
            hi = hex_digit(text[i + 1]);
            lo = hex_digit(text[i + 2]);
        }
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) {
            out += text[i];
            continue;
        }
        out += char(hi * 16 + lo);
        i += 2;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- boundary

tiny_rtsp::tiny_rtsp() { m_tcp.conn().set_keep_going(&m_running); }

tiny_rtsp::~tiny_rtsp() { close_rtsp(); }

void tiny_rtsp::set_timing(int connect_timeout_ms, int backoff_first_ms, int backoff_max_ms) {
    m_connect_timeout_ms = connect_timeout_ms;
    m_backoff_first_ms = backoff_first_ms;
    m_backoff_max_ms = backoff_max_ms;
    m_tcp.conn().set_connect_timeout_ms(connect_timeout_ms);
}

int tiny_rtsp::open_rtsp(const char* url, unsigned id, libpelmora_callback_i* callback) {
    if (!url) return -1;
    if (m_running || m_thread.joinable()) close_rtsp();
    m_callback = callback;
    m_url = url;
    m_id = id;
    m_running = true;
    PELMORA_LOG("open_rtsp[%d:%s]\n", int(id), safe_url(m_url).c_str());
    try {
        m_thread = std::thread(tiny_rtsp_running, this);
    } catch (...) {
        m_running = false;
        return -1;
    }
    return 0;
}

int tiny_rtsp::close_rtsp() {
    if (!m_running.exchange(false)) {
        if (m_thread.joinable()) m_thread.join();
        return 0;
    }
    _close_rtsp();
    if (m_thread.joinable()) m_thread.join();
    PELMORA_LOG("close_rtsp[%d:%s]\n", int(m_id), safe_url(m_url).c_str());
    return 0;
}

int tiny_rtsp::on_mb(void* data, int size) {
    if (size <= 0) return 0;
    return _deal_data(data, unsigned(size));
}

void* tiny_rtsp_running(void* session) {
    static_cast<tiny_rtsp*>(session)->_check_state();
    return nullptr;
}

void tiny_rtsp::_wait_ms(int64_t ms) {
    // The deadline is on the program's clock, but the wait itself is real:
    // sleeping through the clock would move a clock that a test installed
    // for everyone in the process.
    int64_t deadline = box::NowMs() + ms;
    for (;;) {
        if (!m_running) return;
        int64_t left = deadline - box::NowMs();
        if (left <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(left < kWaitSliceMs ? left : kWaitSliceMs));
    }
}

void tiny_rtsp::_check_state() {
    // Failed attempts back off (doubling up to the cap) so a dead or
    // misbehaving server is not hammered; a connection that streamed
    // starts the count again.
    int failures = 0;
    while (m_running) {
        m_played = false;
        bool opened = _open_rtsp(m_url.c_str(), m_id) == 0;
        if (opened) {
            while (m_running) {
                int r = m_tcp.do_read();
                if (r >= 0 || (r == tiny_tcp::kReadIdle && _awaiting_answer())) continue;
                break;
            }
            _close_rtsp();
        }
        if (!m_running) break;
        int64_t delay;
        if (m_played) {
            failures = 0;
            delay = m_backoff_first_ms;
        } else {
            int shift = failures < 16 ? failures : 16;
            delay = int64_t(m_backoff_first_ms) << shift;
            if (delay > m_backoff_max_ms) delay = m_backoff_max_ms;
            if (!opened && m_tcp.conn().last_error() == ECONNREFUSED) delay = m_backoff_max_ms;
            ++failures;
        }
        _wait_ms(delay);
    }
}

// ---------------------------------------------------------------- URL

int tiny_rtsp::_parse_url(std::string& url, std::string& host, std::string& port, std::string& user,
                          std::string& password) {
    size_t scheme = url.find("rtsp://");
    if (scheme == std::string::npos || url.size() < 7) return -1;
    std::string rest = url.substr(7);
    size_t authority_end = rest.find('/');
    size_t at = rest.rfind('@', authority_end == std::string::npos ? std::string::npos : authority_end);
    if (at != std::string::npos && (authority_end == std::string::npos || at < authority_end)) {
        std::string info = rest.substr(0, at);
        size_t colon = info.find(':');
        user = percent_decode(info.substr(0, colon));
        password = colon == std::string::npos ? std::string() : percent_decode(info.substr(colon + 1));
        rest = rest.substr(at + 1);
        url = "rtsp://" + rest;
    }
    std::string hostport = rest.substr(0, rest.find('/'));
    size_t colon = hostport.find(':');
    if (colon != std::string::npos) {
        host = hostport.substr(0, colon);
        port = hostport.substr(colon + 1);
        if (port.empty()) port = "554";
    } else {
        host = hostport;
        port = "554";
    }
    return 0;
}

std::string tiny_rtsp::safe_url(const std::string& url) {
    std::string copy = url, host, port, user, password;
    if (_parse_url(copy, host, port, user, password) < 0) {
        // Not an RTSP URL; still never show what looks like user information.
        size_t at = url.find('@');
        return at == std::string::npos ? url : url.substr(at + 1);
    }
    return copy;
}

// ---------------------------------------------------------------- connection

bool tiny_rtsp::_awaiting_answer() const {
    return m_answer_due && !m_play_answered && box::NowMs() < m_answer_deadline;
}

int tiny_rtsp::_open_rtsp(const char* url, unsigned id) {
    std::string u(url);
    m_url = u;
    m_id = id;
    m_channels = m_samples = 0;
    m_recv.clear();
    _consume(0);
    m_play_answered = false;
    m_answer_due = false;
    std::string host, port;
    if (_parse_url(m_url, host, port, m_user, m_password) < 0) return -1;
    if (m_tcp.create_conn(host.c_str(), port.c_str(), this) < 0) return -1;
    _do_options();
    return 0;
}

int tiny_rtsp::_close_rtsp() { return m_tcp.free_conn(); }

// ---------------------------------------------------------------- receiving

int tiny_rtsp::_deal_data(void* data, unsigned size) {
    if (m_recv.get_lenght() > kMaxPending) return -1;
    unsigned char* in = static_cast<unsigned char*>(data);
    int result = 1;
    bool beat_checked = false;  // once a read pass is enough for the keep-alive
    for (;;) {
        // Whole frames are taken where the read put them: copying every
        // byte through m_recv first would cost a copy per packet.
        if (m_recv.get_lenght() == 0) {
            while (size > 0 && in[0] == '$') {
                if (!beat_checked) {
                    beat_checked = true;
                    _do_heartbeat();
                }
                if (size < 4) break;
                unsigned total = ((unsigned(in[2]) << 8) | in[3]) + 4;
                if (size < total) break;
                m_package.view(in, total);
                in += total;
                size -= total;
                if (_deal_frame() < 0) return -1;
                result = 0;
            }
            if (size == 0) return result;
        }
        // What m_recv holds is finished first. A frame begun there gets only
        // the bytes that complete it, so the frames behind it can again be
        // taken in place; anything else gets all there is.
        unsigned take = size;
        unsigned held = m_recv.get_lenght();
        char first = 0;
        if (held > 0) m_recv.peek_data(&first, 1);
        if (held > 0 && first == '$') {
            unsigned need = 4;
            if (held >= 4) {
                rtp_border border;
                m_recv.peek_data(reinterpret_cast<char*>(&border), 4);
                need = border.get_size() + 4;
            }
            if (need > held && need - held < take) take = need - held;
        }
        if (take > 0) m_recv.data_in(in, take);
        in += take;
        size -= take;
        int r = _deal_held(&result, &beat_checked);
        if (r < 0) return -1;
        if (size == 0) return r > 0 ? result : 0;
        // Still waiting with bytes left: the frame header is now whole, and
        // the next pass gives the frame the rest it lacks.
    }
}

int tiny_rtsp::_deal_frame() {
    rtp_package& package = m_package;
    if (package.load_data() < 0) return 0;
    int pt = package.getpayloadtype();
    if (pt == m_video_type) {
        int r = 0;
        if (m_video_codec == VIDEO_H264)
            r = m_h264.pushrtp(package);
        else if (m_video_codec == VIDEO_H265)
            r = m_h265.pushrtp(package);
        if (r < 0) return -1;
        if (m_video_codec) m_played = true;
    } else if (pt == m_audio_type && m_samples != 0) {
        if (m_audio_codec == AUDIO_PCMA)
            m_pcma.pushrtp(package);
        else if (m_audio_codec == AUDIO_AAC)
            m_aac.pushrtp(package);
    }
    return 0;
}

int tiny_rtsp::_deal_held(int* result, bool* beat_checked) {
    for (;;) {
        unsigned pending = m_recv.get_lenght();
        if (pending == 0) return 1;
        char first = 0;
        m_recv.peek_data(&first, 1);

        if (first == '$') {
            if (!*beat_checked) {
                *beat_checked = true;
                _do_heartbeat();
            }
            rtp_border border;
            if (pending < 4) return 0;
            m_recv.peek_data(reinterpret_cast<char*>(&border), 4);
            unsigned total = border.get_size() + 4;
            if (pending < total) return 0;
            m_recv.peek_data(reinterpret_cast<char*>(m_package.own(total)), total);
            _consume(total);
            if (_deal_frame() < 0) return -1;
            *result = 0;
            continue;
        }
        // An answer ('R'), or a request the server sends us: both are a
        // header block plus an optional body, and both must be taken off the
        // stream whole or the media behind them would stall.
        bool answer = first == 'R';
        bool request = false;
        if (!answer) {
            char head[16];
            unsigned n = pending < sizeof head ? pending : unsigned(sizeof head);
            m_recv.peek_data(head, n);
            unsigned i = 0;
            while (i < n && is_method_char(head[i])) ++i;
            if (i == n && n < sizeof head) return 0;  // maybe a method name still arriving
            request = i >= 3 && i < n && head[i] == ' ';
        }
        if (answer || request) {
            // Headers that arrive in many chunks are searched once: each
            // chunk only from where the last search stopped.
            if (m_head_end == kNotFound) {
                unsigned from = m_head_scanned > 3 ? m_head_scanned - 3 : 0;
                std::string part(pending - from, '\0');
                m_recv.peek_data_at(from, &part[0], pending - from);
                size_t found = part.find("\r\n\r\n");
                if (found == std::string::npos) {
                    m_head_scanned = pending;
                    return 0;
                }
                m_head_end = from + unsigned(found) + 4;
                std::string head(m_head_end, '\0');
                m_recv.peek_data(&head[0], m_head_end);
                long body = atol(tiny_rtsp_tick(head).get_values("Content-Length").c_str());
                if (body < 0) body = 0;
                if (static_cast<unsigned long>(body) > kMaxPending) return -1;
                m_message_size = m_head_end + unsigned(body);
            }
            if (pending < m_message_size) return 0;
            std::string text(m_message_size, '\0');
            m_recv.peek_data(&text[0], m_message_size);
            _consume(m_message_size);
            if (request) continue;
            int r = _deal_answer(text);
            if (r < 0) return -1;
            *result = r;
            continue;
        }

        // Bytes that start neither a frame nor a message: skip to the next
        // byte that could.
        unsigned look = pending < kGarbageLook ? pending : kGarbageLook;
        std::string text(look, '\0');
        m_recv.peek_data(&text[0], look);
        size_t next = text.find_first_of("$R", 1);
        _consume(next == std::string::npos ? look : unsigned(next));
    }
}

void tiny_rtsp::_consume(unsigned n) {
    m_recv.drop_data(n);
    m_head_scanned = 0;
    m_head_end = kNotFound;
    m_message_size = 0;
}

int tiny_rtsp::_deal_answer(const std::string& answer) {
    m_answer_due = false;  // a request this answer leads to sets it again
    tiny_rtsp_tick tick(answer);
    std::string status = tick.get_values("Ret");
    if (status == "RTSP/1.0 200 OK") {
        int r = 0;
        if (m_method == "OPTIONS") {
            r = _do_describe();
        } else if (m_method == "DESCRIBE") {
            _read_sdp(answer);
            r = _do_setup_video();
        } else if (m_method == "SETUP") {
            std::string session = tick.get_values("Session");
            m_session = session.substr(0, session.find(';'));
            if (m_audio_setup || m_audio_track.empty())
                r = _do_play();
            else
                r = _do_setup_audio();
        } else if (m_method == "PLAY") {
            m_played = true;
            m_play_answered = true;
        }
        return r < 0 ? -1 : r;
    }
    if (status == "RTSP/1.0 401 Unauthorized" || status == "RTSP/1.0 401 ClientUnAuthorized")
        return _on_unauthorized(tick, status);
    return 0;
}

int tiny_rtsp::_on_unauthorized(const tiny_rtsp_tick& tick, const std::string& status) {
    PELMORA_LOG("[%d:%s] %s: %s\n", int(m_id), m_url.c_str(), m_method.c_str(), status.c_str());
    std::string wa = tick.get_values("WWW-Authenticate");
    size_t realm = wa.find("realm=");
    if (realm == std::string::npos || realm + 7 > wa.size() || wa[realm + 6] != '"') return -1;
    size_t start = realm + 7;
    size_t end = wa.find('"', start);
    if (end == std::string::npos) return -1;
    std::string new_realm = wa.substr(start, end - start);
    std::string new_nonce;
    HTTPAuthType type = HTTP_AUTH_BASIC;
    size_t nonce = wa.find("nonce=\"", start);
    if (nonce != std::string::npos) {
        size_t nstart = nonce + 7;
        size_t nend = wa.find('"', nstart);
        if (nend == std::string::npos) return -1;
        new_nonce = wa.substr(nstart, nend - nstart);
        type = HTTP_AUTH_DIGEST;
    }
    // The same challenge again for a request that already answered it means
    // the credentials are wrong: end the connection (and back off) rather
    // than trading 401s with the server as fast as it answers.
    if (m_sent_auth_type == type && m_sent_realm == new_realm &&
        (type == HTTP_AUTH_BASIC || m_sent_nonce == new_nonce)) {
        PELMORA_LOG("[%d:%s] credentials refused\n", int(m_id), m_url.c_str());
        return -1;
    }
    m_realm = new_realm;
    m_auth_type = type;
    if (type == HTTP_AUTH_DIGEST) m_nonce = new_nonce;

    if (m_method == "OPTIONS")
        _do_options();
    else if (m_method == "DESCRIBE")
        _do_describe();
    else if (m_method == "SETUP")
        m_audio_setup ? _do_setup_audio() : _do_setup_video();
    else if (m_method == "PLAY")
        _do_play();
    return 0;
}

int tiny_rtsp::_read_sdp(const std::string& answer) {
    if (m_pcma.loadsdp(answer, m_callback, int(m_id))) {
        m_audio_codec = AUDIO_PCMA;
        m_audio_track = m_pcma.gettrack();
        m_channels = m_pcma.getchannels();
        m_samples = m_pcma.getsamples();
        m_audio_type = m_pcma.gettype();
    } else if (m_aac.loadsdp(answer, m_callback, int(m_id))) {
        m_audio_codec = AUDIO_AAC;
        m_audio_track = m_aac.gettrack();
        m_channels = m_aac.getchannels();
        m_samples = m_aac.getsamples();
        m_audio_type = m_aac.gettype();
    }
    if (m_h264.loadsdp(answer, m_callback, int(m_id))) {
        m_video_codec = VIDEO_H264;
        m_video_track = m_h264.gettrack();
        m_video_type = m_h264.gettype();
        m_width = m_h264.getwidth();
        m_height = m_h264.getheight();
    } else if (m_h265.loadsdp(answer, m_callback, int(m_id))) {
        m_video_codec = VIDEO_H265;
        m_video_track = m_h265.gettrack();
        m_video_type = m_h265.gettype();
        m_width = m_h265.getwidth();
        m_height = m_h265.getheight();
    }
    PELMORA_LOG("[%d:%s] %s m_channels: %d, m_samples: %d, m_audio_type: %d\n", int(m_id), m_url.c_str(),
                m_audio_codec == AUDIO_PCMA ? "AUDIO_PCMA" : "AUDIO_AAC", m_channels, m_samples,
                m_audio_type);
    PELMORA_LOG("[%d:%s] %s m_video_type: %d, m_width: %d, m_height: %d\n", int(m_id), m_url.c_str(),
                m_video_codec == VIDEO_H264 ? "VIDEO_H264" : "VIDEO_H265", m_video_type, m_width,
                m_height);
    return 0;
}

// ---------------------------------------------------------------- requests

void tiny_rtsp::_begin_request(char* buf, const char* method, const std::string& url) {
    m_method = method;
    buf[0] = 0;
    strncatf(buf, kRequestSize, "%s %s RTSP/1.0\r\n", method, url.c_str());
    strncatf(buf, kRequestSize, "CSeq: %d\r\n", m_cseq++);
}

void tiny_rtsp::_add_auth(char* buf) {
    m_sent_auth_type = m_auth_type;
    m_sent_realm = m_realm;
    m_sent_nonce = m_nonce;
    if (m_auth_type != HTTP_AUTH_BASIC && m_auth_type != HTTP_AUTH_DIGEST) return;
    char auth[kRequestSize];
    auth[0] = 0;
    http_auth_create_response(m_auth_type, m_user.c_str(), m_password.c_str(), m_url.c_str(),
                              m_realm.c_str(), m_nonce.c_str(), m_method.c_str(), sizeof auth, auth);
    strncatf(buf, kRequestSize, "Authorization: %s\r\n", auth);
}

int tiny_rtsp::_send_request(char* buf) {
    strncatf(buf, kRequestSize, "User-Agent: %s\r\n\r\n", kUserAgent);
    if (m_method != "GET_PARAMETER") {
        m_answer_due = true;
        m_answer_deadline = box::NowMs() + m_answer_wait_ms;
    }
    return m_tcp.send(buf, int(strlen(buf)));
}

int tiny_rtsp::_do_options() {
    char buf[kRequestSize];
    _begin_request(buf, "OPTIONS", m_url);
    _add_auth(buf);
    m_audio_setup = false;
    return _send_request(buf);
}

int tiny_rtsp::_do_describe() {
    char buf[kRequestSize];
    _begin_request(buf, "DESCRIBE", m_url);
    _add_auth(buf);
    strncatf(buf, kRequestSize, "Accept: application/sdp\r\n");
    return _send_request(buf);
}

int tiny_rtsp::_do_setup(const std::string& track) {
    char buf[kRequestSize];
    std::string url = track.find("rtsp") != std::string::npos ? track : m_url + "/" + track;
    _begin_request(buf, "SETUP", url);
    _add_auth(buf);
    if (m_audio_setup && !m_session.empty()) strncatf(buf, kRequestSize, "Session: %s\r\n", m_session.c_str());
    strncatf(buf, kRequestSize, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    return _send_request(buf);
}

int tiny_rtsp::_do_setup_video() {
    m_audio_setup = false;
    return _do_setup(m_video_track);
}

int tiny_rtsp::_do_setup_audio() {
    m_audio_setup = true;
    return _do_setup(m_audio_track);
}

int tiny_rtsp::_do_play() {
    char buf[kRequestSize];
    _begin_request(buf, "PLAY", m_url);
    strncatf(buf, kRequestSize, "Session:%s\r\n", m_session.c_str());
    strncatf(buf, kRequestSize, "Range: npt=0.000-\r\n");
    _add_auth(buf);
    m_audio_setup = false;
    return _send_request(buf);
}

int tiny_rtsp::_do_heartbeat() {
    if (m_session.empty()) return 1;
    int64_t now = box::NowMs();
    if (m_heartbeat_sent && now - m_last_heartbeat < kHeartbeatMs) return 1;
    m_heartbeat_sent = true;
    m_last_heartbeat = now;
    char buf[kRequestSize];
    _begin_request(buf, "GET_PARAMETER", m_url);
    strncatf(buf, kRequestSize, "Session:%s\r\n", m_session.c_str());
    _add_auth(buf);
    return _send_request(buf);
}

// ---------------------------------------------------------------- authentication

void tiny_rtsp_authentication::set_user_info(const char* user, const char* password) {
    m_user = user;
    m_password = password;
}

void tiny_rtsp_authentication::set_digest_info(const char* uri, const char* realm, const char* nonce) {
    m_uri = uri;
    m_realm = realm;
    m_nonce = nonce;
}

void tiny_rtsp_authentication::get_authentication_info(const std::string& method,
                                                        std::string& response) const {
    char work[1024];
    char ha1[33], ha2[33], digest[33];
    snprintf(work, sizeof work, "%s:%s:%s", m_user.c_str(), m_realm.c_str(), m_password.c_str());
    tiny_md5_hex(work, strlen(work), ha1);
    snprintf(work, sizeof work, "%s:%s", method.c_str(), m_uri.c_str());
    tiny_md5_hex(work, strlen(work), ha2);
    snprintf(work, sizeof work, "%s:%s:%s", ha1, m_nonce.c_str(), ha2);
    tiny_md5_hex(work, strlen(work), digest);
    response += digest;
}

void tiny_rtsp::make_digest_auth(const char* user, const char* password, const char* uri,
                                 const char* realm, const char* nonce, const char* method, int size,
                                 char* out) {
    if (size <= 0) return;
    tiny_rtsp_authentication auth;
    auth.set_user_info(user, password);
    auth.set_digest_info(uri, realm, nonce);
    std::string response;
    auth.get_authentication_info(method, response);
    out[0] = 0;
    unsigned n = unsigned(size);
    strncatf(out, n, "Digest ");
    strncatf(out, n, "username=\"%s\"", user);
    strncatf(out, n, ", realm=\"%s\"", realm);
    strncatf(out, n, ", nonce=\"%s\"", nonce);
    strncatf(out, n, ", uri=\"%s\"", uri);
    strncatf(out, n, ", response=\"%s\"", response.c_str());
}

void tiny_rtsp::http_auth_create_response(HTTPAuthType type, const char* user, const char* password,
                                          const char* uri, const char* realm, const char* nonce,
                                          const char* method, int size, char* out) {
    if (size <= 0) return;
    if (type == HTTP_AUTH_BASIC) {
        std::string joined = std::string(user) + ":" + password;
        char* encoded = tiny_base64::base64_enc(joined.c_str(), unsigned(joined.size()));
        snprintf(out, size_t(size), "Basic %s", encoded);
        delete[] encoded;
    } else if (type == HTTP_AUTH_DIGEST) {
        make_digest_auth(user, password, uri, realm, nonce, method, size, out);
    }
}

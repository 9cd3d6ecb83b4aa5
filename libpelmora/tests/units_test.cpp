// Building blocks: the session's reading of the interleaved stream, ring buffer, header map, Base64, MD5 and the Authorization
// values, URL parsing, SPS readers and the fmtp reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MyTimer.h"
#include "test_support.h"
#include "sps_parser.h"
#include "tiny_buffer.h"
#include "tiny_rtsp.h"

// Puts a session in the state of a playing H.264 stream without a
// connection, so the stream can be fed to it read by read.
struct tiny_rtsp_probe {
    static void Play(tiny_rtsp& s, libpelmora_callback_i* callback, const std::string& sdp) {
        s.m_callback = callback;
        s.m_video_codec = VIDEO_H264;
        s.m_video_type = 96;
        s.m_h264.loadsdp(sdp, callback, 5);
    }
};

namespace {

using pelmora_test::BitWriter;

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// However TCP cuts the stream into reads, the session hands over the same
// units, byte for byte, as its depacketiser fed packet by packet; frames
// that straddle reads, server requests and stray bytes in between included.
TEST(InterleavedStream, EveryCutDeliversTheSameUnits) {
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                            "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAH9kAUAW7ARAAAAMAEAAAAwMg8YMkgA==,aM48gA==\r\n";
    std::mt19937 rng(46);
    auto bytes = [&rng](size_t n) {
        std::vector<unsigned char> b(n);
        for (unsigned char& c : b) c = (unsigned char)rng();
        return b;
    };
    std::vector<std::vector<unsigned char>> packets;  // RTP payloads, in order
    for (int picture = 0; picture < 6; ++picture) {
        // An IDR in fragments, one as large as an interleaved frame gets.
        std::vector<unsigned char> a = bytes(1400), b = bytes(picture == 2 ? 65000 : 1400), c = bytes(77);
        packets.push_back(pelmora_test::Cat({{0x7c, 0x85, 0x88}, a}));
        packets.push_back(pelmora_test::Cat({{0x7c, 0x05}, b}));
        packets.push_back(pelmora_test::Cat({{0x7c, 0x45}, c}));
        for (int slice = 0; slice < 4; ++slice) packets.push_back(pelmora_test::Cat({{0x41}, bytes(1 + 300 * slice)}));
    }
    pelmora_test::Recorder reference;
    std::string stream;
    {
        tiny_rtpdec_h264 dec;
        ASSERT_EQ(dec.loadsdp(sdp, &reference, 5), 1);
        pelmora_test::RtpOptions o;
        for (size_t i = 0; i < packets.size(); ++i) {
            o.seq = uint16_t(i);
            o.ts = uint32_t(3000 * i);
            std::vector<unsigned char> frame = pelmora_test::Interleaved(packets[i], o);
            rtp_package pkg(unsigned(frame.size()));
            memcpy(pkg.get_data(), frame.data(), frame.size());
            ASSERT_EQ(pkg.load_data(), 0);
            ASSERT_EQ(dec.pushrtp(pkg), 0);
            stream.append(frame.begin(), frame.end());
            if (i == 5) stream += "OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n";  // the server asks; skipped
            if (i == 11) stream += "\r\n\r\n";  // stray bytes; skipped
            if (i == 17) {  // audio nobody set up
                pelmora_test::RtpOptions audio;
                audio.pt = 8;
                std::vector<unsigned char> f = pelmora_test::Interleaved(bytes(160), audio);
                stream.append(f.begin(), f.end());
            }
        }
    }
    const std::vector<pelmora_test::Frame> want = reference.video();
    ASSERT_EQ(want.size(), 6u * 5);
    struct Cut {
        const char* name;
        size_t fixed;  // 0: random sizes from 1 to 5000
    } cuts[] = {{"whole", 1 << 20}, {"64 KB", 65536}, {"1 byte", 1}, {"3 bytes", 3}, {"1401 bytes", 1401},
                {"4096 bytes", 4096}, {"random", 0}};
    for (const Cut& cut : cuts) {
        pelmora_test::Recorder got;
        tiny_rtsp session;
        tiny_rtsp_probe::Play(session, &got, sdp);
        std::string copy = stream;
        for (size_t at = 0; at < copy.size();) {
            size_t n = cut.fixed ? cut.fixed : 1 + rng() % 5000;
            if (n > copy.size() - at) n = copy.size() - at;
            ASSERT_GE(session.on_mb(&copy[at], int(n)), 0) << cut.name;
            at += n;
        }
        std::vector<pelmora_test::Frame> units = got.video();
        ASSERT_EQ(units.size(), want.size()) << cut.name;
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i].data, want[i].data) << cut.name << " unit " << i;
            EXPECT_EQ(units[i].ts, want[i].ts) << cut.name << " unit " << i;
        }
    }
}


TEST(LoopBuffer, GrowsKeepsOrderAndWraps) {
    tiny_loop_buffer ring;
    std::vector<char> in(600);
    for (size_t i = 0; i < in.size(); ++i) in[i] = char(i * 7);
    EXPECT_EQ(ring.data_in(in.data(), 600), 600);
    EXPECT_EQ(ring.get_size(), 1024u);
    std::vector<char> out(600);
    EXPECT_EQ(ring.data_out(out.data(), 600), 600u);
    EXPECT_EQ(in, out);

    // The write position is now at 600: 700 more bytes wrap round the end.
    std::vector<char> second(700);
    for (size_t i = 0; i < second.size(); ++i) second[i] = char(i * 13 + 1);
    EXPECT_EQ(ring.data_in(second.data(), 700), 700);
    EXPECT_EQ(ring.get_size(), 1024u);
    std::vector<char> peek(700);
    EXPECT_EQ(ring.peek_data(peek.data(), 700), 700u);
    EXPECT_EQ(peek, second);
    std::vector<char> middle(500);  // from behind the read position, across the wrap
    EXPECT_EQ(ring.peek_data_at(150, middle.data(), 500), 500u);
    EXPECT_EQ(middle, std::vector<char>(second.begin() + 150, second.begin() + 650));
    EXPECT_NE(ring.peek_data_at(650, middle.data(), 51) & 0x80000000u, 0u);
    std::vector<char> out2(700);
    EXPECT_EQ(ring.data_out(out2.data(), 700), 700u);
    EXPECT_EQ(out2, second);
}

TEST(LoopBuffer, RefusesWhatItDoesNotHold) {
    tiny_loop_buffer ring;
    char buf[16] = "abcdef";
    EXPECT_EQ(ring.data_in(buf, 0), -1);
    ASSERT_EQ(ring.data_in(buf, 6), 6);
    EXPECT_NE(ring.data_out(buf, 7) & 0x80000000u, 0u);
    EXPECT_EQ(ring.drop_data(7), -1);
    EXPECT_EQ(ring.get_lenght(), 6u);
    EXPECT_EQ(ring.drop_data(2), 2);
    char out[4] = {0};
    EXPECT_EQ(ring.data_out(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "cdef");
}

TEST(RtspTick, KeysAreCaseInsensitiveAndFirstWins) {
    tiny_rtsp_tick tick(
        "RTSP/1.0 200 OK\r\nCSeq: 3\r\ncontent-length: 12\r\nCSeq: 9\r\nSession: abc;timeout=60\r\n\r\nbody");
    EXPECT_EQ(tick.get_values("Ret"), "RTSP/1.0 200 OK");
    EXPECT_EQ(tick.get_values("Content-Length"), " 12");
    EXPECT_EQ(tick.get_values("CSeq"), " 3");
    EXPECT_EQ(tick.get_values("Session"), " abc;timeout=60");
    EXPECT_EQ(tick.get_values("Missing"), "");
}

TEST(Base64, EncodesAndDecodesWithTrailingZerosTrimmed) {
    struct Row {
        std::string plain, encoded;
    } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"admin:secret", "YWRtaW46c2VjcmV0"}};
    for (const Row& r : rows) {
        char* enc = tiny_base64::base64_enc(r.plain.data(), unsigned(r.plain.size()));
        EXPECT_EQ(std::string(enc), r.encoded);
        delete[] enc;
        unsigned n = 0;
        unsigned char* dec = tiny_base64::base64_dec(r.encoded.c_str(), n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), n), r.plain);
        delete[] dec;
    }
    unsigned n = 0;
    unsigned char* dec = tiny_base64::base64_dec("QUIAAA==", n);  // "AB\0\0"
    EXPECT_EQ(n, 2u);
    delete[] dec;
}

TEST(Md5, Rfc1321Vectors) {
    struct Row {
        std::string in, hex;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Row& r : rows) {
        char hex[33];
        tiny_md5_hex(r.in.data(), r.in.size(), hex);
        EXPECT_EQ(std::string(hex), r.hex) << r.in;
    }
}

TEST(Authorization, DigestMatchesKnownValue) {
    char out[1024];
    tiny_rtsp::http_auth_create_response(HTTP_AUTH_DIGEST, "admin", "secret", "rtsp://127.0.0.1:8554/live",
                                         "GStreamer RTSP Server", "abc123", "DESCRIBE", sizeof out, out);
    EXPECT_STREQ(out,
                 "Digest username=\"admin\", realm=\"GStreamer RTSP Server\", nonce=\"abc123\", "
                 "uri=\"rtsp://127.0.0.1:8554/live\", response=\"59ef9c3177d12cac2597606ecd3621b8\"");
}

TEST(Authorization, BasicAndCutOutput) {
    char out[1024];
    tiny_rtsp::http_auth_create_response(HTTP_AUTH_BASIC, "admin", "secret", "", "r", "", "OPTIONS", sizeof out, out);
    EXPECT_STREQ(out, "Basic YWRtaW46c2VjcmV0");

    char small[40];
    memset(small, 'X', sizeof small);
    tiny_rtsp::http_auth_create_response(HTTP_AUTH_DIGEST, "admin", "secret", "rtsp://h/x", "realm", "n",
                                         "PLAY", 20, small);
    EXPECT_EQ(std::string(small), std::string("Digest username=\"ad"));
    EXPECT_EQ(small[20], 'X');  // nothing written past the size

    char none[8] = "keep";
    tiny_rtsp::http_auth_create_response(HTTP_AUTH_NONE, "a", "b", "c", "d", "e", "f", sizeof none, none);
    EXPECT_STREQ(none, "keep");
}

TEST(Strncatf, NeverWritesPastSize) {
    char buf[8] = "abc";
    EXPECT_EQ(strncatf(buf, sizeof buf, "%s", "defghij"), 10);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(strncatf(buf, sizeof buf, "%d", 42), 7 + 2);
    EXPECT_STREQ(buf, "abcdefg");
}

TEST(Url, ParsesHostPortAndUserInformation) {
    struct Row {
        std::string url, host, port, user, password, rewritten;
        int result;
    } rows[] = {
        {"rtsp://10.0.0.5/live", "10.0.0.5", "554", "", "", "rtsp://10.0.0.5/live", 0},
        {"rtsp://admin:pa:ss@10.0.0.5:8554/live/1", "10.0.0.5", "8554", "admin", "pa:ss",
         "rtsp://10.0.0.5:8554/live/1", 0},
        {"rtsp://u:p@w@1.2.3.4/a@b", "1.2.3.4", "554", "u", "p@w", "rtsp://1.2.3.4/a@b", 0},
        {"rtsp://1.2.3.4:9000", "1.2.3.4", "9000", "", "", "rtsp://1.2.3.4:9000", 0},
        {"http://1.2.3.4/x", "", "", "", "", "http://1.2.3.4/x", -1},
        // User and password are percent-decoded (either case of hex digit);
        // what is no valid escape, and an encoded NUL, stays as written.
        {"rtsp://admin:s3cr%3Dt@10.0.0.5/live", "10.0.0.5", "554", "admin", "s3cr=t", "rtsp://10.0.0.5/live", 0},
        {"rtsp://op%40desk:pa%3ass%40wo%3Drd@10.0.0.5:8554/x", "10.0.0.5", "8554", "op@desk", "pa:ss@wo=rd",
         "rtsp://10.0.0.5:8554/x", 0},
        {"rtsp://a%3Ab:%25%zz%4%00%41@1.2.3.4/x", "1.2.3.4", "554", "a:b", "%%zz%4%00A", "rtsp://1.2.3.4/x", 0},
        {"rtsp://%E2%82%AC:@1.2.3.4/x", "1.2.3.4", "554", "\xE2\x82\xAC", "", "rtsp://1.2.3.4/x", 0},
    };
    for (const Row& r : rows) {
        std::string url = r.url, host, port, user, password;
        EXPECT_EQ(tiny_rtsp::_parse_url(url, host, port, user, password), r.result) << r.url;
        EXPECT_EQ(url, r.rewritten);
        EXPECT_EQ(host, r.host);
        EXPECT_EQ(port, r.port);
        EXPECT_EQ(user, r.user);
        EXPECT_EQ(password, r.password);
    }
    EXPECT_EQ(tiny_rtsp::safe_url("rtsp://admin:secret@10.0.0.5/live"), "rtsp://10.0.0.5/live");
}

TEST(H264Sps, ExpGolomb) {
    struct Row {
        unsigned char byte;
        unsigned ue;
        int se;
    } rows[] = {{0x80, 0, 0}, {0x40, 1, 1}, {0x60, 2, -1}, {0x38, 6, -3}};
    for (const Row& r : rows) {
        CBitstream bs;
        bs.init(&r.byte, 8);
        EXPECT_EQ(h264_ue(&bs), r.ue);
        bs.init(&r.byte, 8);
        EXPECT_EQ(h264_se(&bs), r.se);
    }
    CBitstream bs;
    unsigned char zero = 0;
    bs.init(&zero, 8);
    EXPECT_THROW(h264_ue(&bs), BitstreamErr_t);
}

// A scaling list whose delta is coded as the largest signed Exp-Golomb
// number (31 leading zeros): the running sum must wrap modulo 256, not
// overflow. The list is read to its end either way.
TEST(H264Sps, ScalingListTakesHugeDeltas) {
    // ue 0xFFFFFFFD = se +0x7FFFFFFF: 31 zeros, a one, 31 bits 0x7FFFFFFE;
    // then ones (se 0) for the rest of the list.
    std::string bits = std::string(31, '0') + "1";
    for (int i = 30; i >= 0; --i) bits += ((0x7FFFFFFEu >> i) & 1) ? '1' : '0';
    bits += std::string(64, '1');
    std::vector<unsigned char> bytes((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') bytes[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    CBitstream bs;
    bs.init(bytes.data(), unsigned(bits.size()));
    scaling_list(16, &bs);
    // 63 bits of the huge delta, then one bit for each of the other 15.
    EXPECT_EQ(h264_ue(&bs), 0u);
}

TEST(H264Sps, PictureSizes) {
    struct Row {
        const char* hex;
        int width, height;
    } rows[] = {
        {"6742c01fd9005005bb011000000300100000030320f1832480", 1280, 720},     // Baseline
        {"6764001facd9405005bb011000000300100000030320f1831960", 1280, 720},   // High
        {"6742c028d900780227e5c044000003000400000300c83c60c920", 1920, 1080},  // 1088 coded, 8 lines cut
        {"67640028acd940780227e5c044000003000400000300c83c60c658", 1920, 1080},
        {"67640028acd94078044fde0220000003002000000643e2c5b2c0", 1920, 1080},  // coded as fields
    };
    for (const Row& r : rows) {
        std::vector<unsigned char> sps = FromHex(r.hex);
        h264_sps_t out;
        memset(&out, 0, sizeof out);
        h264_parse_sequence_parameter_set(&out, sps.data(), int(sps.size() * 8));
        EXPECT_EQ(out.width, r.width) << r.hex;
        EXPECT_EQ(out.height, r.height) << r.hex;
    }
    // A Baseline SPS of 120 x 68 macroblocks whose cropping window would
    // leave nothing: the window is ignored, as decoders do.
    BitWriter w;
    w.Put(0x67, 8).Put(66, 8).Put(0, 8).Put(40, 8).Ue(0);  // header, profile, flags, level, id
    w.Ue(0).Ue(2).Ue(0);                                    // frame_num, POC type 2, ref frames
    w.Put(0, 1).Ue(119).Ue(67).Put(1, 1).Put(1, 1);         // gaps, size, frame_mbs_only, 8x8
    w.Put(1, 1).Ue(0).Ue(0).Ue(0).Ue(544).Put(1, 1);       // cropping: 1088 lines off the bottom
    h264_sps_t broken;
    memset(&broken, 0, sizeof broken);
    h264_parse_sequence_parameter_set(&broken, w.bytes().data(), int(w.bytes().size() * 8));
    EXPECT_EQ(broken.width, 1920);
    EXPECT_EQ(broken.height, 1088);

    std::vector<unsigned char> cut = FromHex("6742c01fd900");
    h264_sps_t out;
    memset(&out, 0, sizeof out);
    EXPECT_THROW(h264_parse_sequence_parameter_set(&out, cut.data(), int(cut.size() * 8)), BitstreamErr_t);
}

TEST(H265Sps, PictureSizeAndShortInput) {
    std::vector<unsigned char> sps =
        FromHex("420101016000000300900000030000030078a003c08010e596566924caf0168080000003008000000c84");
    vc_params_t params;
    memset(&params, 0, sizeof params);
    ParseSequenceParameterSet(sps.data(), int(sps.size()), params);
    EXPECT_EQ(params.width, 1920);
    EXPECT_EQ(params.height, 1080);
    EXPECT_EQ(params.profile, 1);

    memset(&params, 0, sizeof params);
    EXPECT_FALSE(ParseSequenceParameterSet(sps.data(), 19, params));
    EXPECT_EQ(params.width, 0);
    EXPECT_EQ(params.height, 0);
}

TEST(Fmtp, ReadsPairsAndCutsLongValues) {
    std::string text = "sprop-vps=QAEM;sprop-sps=QgEB";
    char* cursor = &text[0];
    char attr[256], value[256];
    ASSERT_EQ(next_fmtp_pair(&cursor, attr, sizeof attr, value, sizeof value), 1);
    EXPECT_STREQ(attr, "sprop-vps");
    EXPECT_STREQ(value, "QAEM");
    ASSERT_EQ(next_fmtp_pair(&cursor, attr, sizeof attr, value, sizeof value), 1);
    EXPECT_STREQ(attr, "sprop-sps");
    EXPECT_STREQ(value, "QgEB");
    EXPECT_EQ(next_fmtp_pair(&cursor, attr, sizeof attr, value, sizeof value), 0);

    std::string longText = "a=" + std::string(400, 'x');
    cursor = &longText[0];
    ASSERT_EQ(next_fmtp_pair(&cursor, attr, sizeof attr, value, sizeof value), 1);
    EXPECT_EQ(strlen(value), 255u);
}

TEST(MyTimerTest, SubtractsWithBorrowAndFlagsBackwardTime) {
    MyTimer t;
    timeval a{10, 900000}, b{12, 100500};
    EXPECT_EQ(t.tim_subtract(&a, &b), 0);
    EXPECT_EQ(t.stCostTime.sec, 1);
    EXPECT_EQ(t.stCostTime.msec, 200);
    EXPECT_EQ(t.stCostTime.usec, 500);
    EXPECT_EQ(t.tim_subtract(&b, &a), -1);
    EXPECT_EQ(t.stCostTime.sec, -1);
    timeval c{12, 100}, d{12, 50};
    EXPECT_EQ(t.tim_subtract(&c, &d), -2);
}

}  // namespace

// Audio mix weights and level reports, file transfer over UDP and the client
// information store of the KALVe dialect.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "box_clock.h"
#include "box_root.h"
#include "common_fun.h"
#include "devices.h"
#include "elog.h"
#include "settings_store.h"
#include "shell/global.h"
#include "media/himpp_master.h"
#include "mpi_vo.h"
#include "singleton.h"
#include "udp_socket.h"

namespace {

constexpr int kMixChannels = 8;
constexpr int kMinVolume = -121;
constexpr int kMaxVolume = 6;
constexpr const char* kLevelDevice = "/dev/interrupt3";
// How long the report thread waits for one sync before it looks at its run
// flag again, so that a stop never waits on a display that has stopped.
constexpr int kSyncWaitMs = 50;

// A chunk datagram: total and index, then the payload.
constexpr long kChunkHeader = 8;
// The largest payload one UDP datagram carries.
constexpr long kMaxDatagram = 65507;
// An upload ends after this long without a datagram...
constexpr long kUploadIdleSec = 1;
// ...and, whatever the sender does, after this long in all: the command
// thread serves nothing else meanwhile.
constexpr int64_t kTransferMaxMs = 60000;
// Storage holds configuration files and pictures, nothing larger. The chunk
// count matches the 16-bit chunk numbers of a download's resend list.
constexpr uint64_t kUploadMaxBytes = 16u * 1024u * 1024u;
constexpr uint32_t kUploadMaxChunks = 65536;
// File names stay well inside NAME_MAX with the upload's temporary suffix.
constexpr size_t kMaxFileName = 200;
// Longer waits between download chunks sleep for all but the last of it.
constexpr int64_t kSpinOnlyUs = 2000;

// client.info keeps one "id | data" line per client.
const char* const kClientSeparator = " | ";
constexpr size_t kMaxClientIdBytes = 256;
constexpr size_t kMaxClientDataBytes = 16384;
constexpr size_t kMaxClients = 1024;

// True when the text reads as a number: a digit, or '-' and a digit, first.
bool StartsNumber(const std::string& text) {
    if (text.empty()) return false;
    if (text[0] >= '0' && text[0] <= '9') return true;
    return text.size() > 1 && text[0] == '-' && text[1] >= '0' && text[1] <= '9';
}

uint32_t ReadLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLe32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Replaces a box file whole through a temporary file beside it, so a reader
// (or a restart) sees either the old contents or the new, never a part.
bool ReplaceFile(const std::string& boxPath, const std::string& tempBoxPath, const std::string& bytes) {
    return box::ReplaceFileAtomically(boxPath, bytes, tempBoxPath);
}

bool ReplaceFile(const std::string& boxPath, const std::string& bytes) {
    return ReplaceFile(boxPath, boxPath + ".new", bytes);
}

// Splits a client.info line into id and data: exactly one separator.
bool ParseClientLine(const std::string& line, std::string* id, std::string* data) {
    size_t at = line.find(kClientSeparator);
    if (at == std::string::npos) return false;
    std::string rest = line.substr(at + strlen(kClientSeparator));
    if (rest.find(kClientSeparator) != std::string::npos) return false;
    *id = line.substr(0, at);
    *data = rest;
    return true;
}

// Waits until the monotonic clock has passed `until`; gives up at the
// transfer's deadline. Short waits spin, as the chunk pacing needs.
void PaceUntil(std::chrono::steady_clock::time_point until, int64_t deadlineMs) {
    using namespace std::chrono;
    for (;;) {
        auto now = steady_clock::now();
        if (now >= until || box::NowMs() >= deadlineMs) return;
        int64_t left = duration_cast<microseconds>(until - now).count();
        if (left > kSpinOnlyUs) std::this_thread::sleep_for(microseconds(left - kSpinOnlyUs / 2));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Mix weights and the output volume

std::string CommandMap_KALVe::MixWeightText() const {
    std::string item = "-1:" + std::to_string(ao_volume_.load());
    for (int i = 0; i < kMixChannels; ++i) {
        char weight[32];
        float w = static_cast<size_t>(i) < g_shell.g_vAudioMixWeight.size() ? g_shell.g_vAudioMixWeight[i] : 1.0f;
        snprintf(weight, sizeof weight, "%g", static_cast<double>(w));
        item += "," + std::to_string(i) + ":" + weight;
    }
    std::string text;
    KALVe codec;
    codec.AddItem(text, "SetAoMixWeight");
    codec.AddItem(text, item.c_str());
    codec.CreateKALVeStr(text);
    return text;
}

int CommandMap_KALVe::SetAoMixWeightHandler(std::vector<std::string> items) {
    for (const std::string& entry : kalve_->GetKALVeValues(items[1])) {
        std::vector<std::string> parts;
        SplitString(entry, parts, ":");
        if (parts.size() != 2) continue;
        // A channel that is no number reads as -1 and so names the volume.
        int channel = str2int(parts[0]);
        if (channel >= 0 && channel < kMixChannels) {
            float weight = 0.0f;
            if (StartsNumber(parts[1])) {
                double value = strtod(parts[1].c_str(), nullptr);
                if (!(value > 0.0)) value = 0.0;  // also catches a NaN
                if (value > 1.0) value = 1.0;
                weight = static_cast<float>(value);
            }
            if (static_cast<size_t>(channel) < g_shell.g_vAudioMixWeight.size()) g_shell.g_vAudioMixWeight[channel] = weight;
            elog_raw("[%d] %f | ", channel, static_cast<double>(weight));
        } else if (channel == -1) {
            int volume = str2int(parts[1]);
            if (volume < kMinVolume || volume > kMaxVolume) {
                log_e("audio volume Invalid params.Volume:[-121, 6]");
                continue;
            }
            ao_volume_ = volume;
            elog_raw("[%d] %d | ", -1, volume);
            Singleton<HimppMaster>::instance()->SetAudioVolume(volume);
        }
    }
    elog_raw("\n");
    return 1;
}

int CommandMap_KALVe::GetAoMixWeightHandler(std::vector<std::string> items) {
    std::string reply = MixWeightText();
    ACK(reply.c_str(), items, 1);
    return 1;
}

int CommandMap_KALVe::SaveAoMixWeightHandler(std::vector<std::string>) {
    if (!ReplaceFile(mix_weight_path_, MixWeightText() + "\n")) log_e("Write Error!(%s)", mix_weight_path_.c_str());
    return 1;
}

// ---------------------------------------------------------------------------
// Level reports

double CommandMap_KALVe::AoFrameMs() {
    // The display runs its default 60 Hz timing until an output is set up.
    HI_U32 rate = 60;
    if (HI_MPI_VO_GetDevFrameRate(0, &rate) != HI_SUCCESS) rate = 60;
    return rate > 44 ? 1000.0 / 60 : 1000.0 / 30;
}

void CommandMap_KALVe::StopAoReport() {
    // The report thread reads its settings as it starts: they change only
    // once it has ended.
    b_ao_report_ = 0;
    if (ao_report_thread_ != 0) {
        pthread_join(ao_report_thread_, nullptr);
        ao_report_thread_ = 0;
    }
    ao_report_interval_ = 0;
}

int CommandMap_KALVe::GetAoDataHandler(std::vector<std::string> items) {
    if (items[1] == "0") {
        StopAoReport();
        return 1;
    }

    const int interval = str2int(items[1]);
    // Shorter than a frame would ask for a report on every sync (and a text
    // that is no number reads as -1): a flood nobody can use.
    const double frameMs = AoFrameMs();
    if (interval < frameMs) {
        log_e("GetAoData interval %s is shorter than one frame (%.1f ms)", items[1].c_str(), frameMs);
        return 0;
    }

    std::string ip = g_shell.gClientIP;
    int port = g_shell.gClientPort;
    if (items.size() == 3 && kalve_->isArray(items[2])) {
        std::vector<std::string> address = kalve_->GetKALVeValues(items[2]);
        if (address.size() == 2) {
            ip = address[0];
            port = str2int(address[1]);
        }
    }
    if (ip.size() > sizeof(ao_report_ip_) - 1) ip.resize(sizeof(ao_report_ip_) - 1);

    if (ao_report_thread_ != 0 && ip == ao_report_ip_ && port == ao_report_port_ && interval == ao_report_interval_)
        return 1;

    StopAoReport();
    memset(ao_report_ip_, 0, sizeof(ao_report_ip_));
    memcpy(ao_report_ip_, ip.data(), ip.size());
    ao_report_port_ = port;
    ao_report_interval_ = interval;
    ao_report_reads_ = 0;
    ao_report_listening_ = 0;
    // Raised before the thread starts, so that a stop that follows at once
    // cannot be overtaken by the thread raising it.
    b_ao_report_ = 1;
    ao_report_thread_ = CreateThread(&CommandMap_KALVe::AutoReplyAoData, 99, 1, false, this);
    if (ao_report_thread_ == 0) {
        b_ao_report_ = 0;
        log_e("the level report thread cannot be started");
    }
    return 1;
}

void* CommandMap_KALVe::AutoReplyAoData(void* arg) {
    static_cast<CommandMap_KALVe*>(arg)->RunAoReport();
    return nullptr;
}

void CommandMap_KALVe::RunAoReport() {
    UDPSocket socket;
    socket.CreateUDPClient(ao_report_ip_, static_cast<unsigned>(ao_report_port_), true, false);
    socket.SetRevBuf(32);
    socket.BindLocalAddr(g_shell.gSysEthUser.c_str(), 0, true);
    socket.SetMulticastTTL(g_shell.gMltTTL);

    double steps = ao_report_interval_ / AoFrameMs() + 1;
    int step = steps < 1 ? 1 : static_cast<int>(steps);
    log_d("%s@%d - reply_step: %d", ao_report_ip_, ao_report_port_, step);

    int fd = platform::DeviceOpen(kLevelDevice, O_RDONLY);
    if (fd < 0) {
        log_e("open %s error: %s.", kLevelDevice, strerror(errno));
        return;
    }
    ao_report_listening_ = 1;

    KALVe codec;
    bool stopped = false;
    while (b_ao_report_ && !stopped) {
        int seen = 0;
        while (seen < step) {
            pollfd pfd{fd, POLLIN, 0};
            int ready = poll(&pfd, 1, kSyncWaitMs);
            if (!b_ao_report_) {
                stopped = true;
                break;
            }
            if (ready <= 0) continue;
            platform::VsyncRecord record;
            ssize_t n = read(fd, &record, sizeof record);
            if (n == static_cast<ssize_t>(sizeof record)) {
                ++seen;
                ++ao_report_reads_;
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                log_e("read %s error: %s.", kLevelDevice, n == 0 ? "closed" : strerror(errno));
                stopped = true;
                break;
            }
            if (!b_ao_report_) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;
        // Sample and volume are read without a lock: a report may pair a
        // sample with a volume from a moment earlier.
        int sample = g_shell.gAoData;
        int level = (ao_volume_ + 121) * (std::abs(2 * sample) / 128);
        std::string text;
        codec.AddItem(text, "GetAoData");
        codec.AddItem(text, level);
        codec.CreateKALVeStr(text);
        socket.SendTo(text.c_str(), static_cast<long>(text.size()));
    }
    log_d("Stop AutoReplyAoData!");
    ao_report_listening_ = 0;
    platform::DeviceClose(fd);
}

// ---------------------------------------------------------------------------
// File transfer

bool CommandMap_KALVe::StorageFile(const std::string& name, std::string* path) const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos || name.size() > kMaxFileName) {
        log_e("file name refused: \"%s\" is no plain name in %s", name.c_str(), storage_path_.c_str());
        return false;
    }
    *path = storage_path_ + "/" + name;
    return true;
}

int CommandMap_KALVe::ReceiveUpload(const std::string& group, int port, int size, const std::string& path) {
    UDPSocket socket;
    if (socket.CreateUDPServer(static_cast<unsigned>(port), false, true) < 0) {
        log_e("upload cannot receive on port %d", port);
        return 1;
    }
    if (group != "0" && group != "0.0.0.0" && !socket.AddMemberShip(group.c_str(), "eth0", true))
        log_e("upload cannot join %s", group.c_str());
    if (!socket.SetTimeOut(kUploadIdleSec, 0)) fprintf(stderr, "socket time out set failed\n");

    // One byte more than a chunk may have, to tell an oversized datagram
    // from one that fits exactly.
    std::vector<unsigned char> buffer(static_cast<size_t>(size) + 1);
    std::map<uint32_t, std::vector<unsigned char>> chunks;
    uint64_t held = 0;
    bool haveTotal = false;
    uint32_t total = 0;
    uint32_t lastTotal = 0;
    uint32_t lastIndex = 0;
    int result = 1;
    const int64_t deadline = box::NowMs() + kTransferMaxMs;

    for (;;) {
        if (box::NowMs() >= deadline) {
            log_e("upload of %s took longer than %d s: dropped", path.c_str(), static_cast<int>(kTransferMaxMs / 1000));
            break;
        }
        ssize_t n = recv(socket.GetSocket(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // the idle time-out, or the socket failed
        if (n < kChunkHeader) continue;
        if (n > size) {
            log_w("upload chunk of %ld bytes is larger than %d: ignored", static_cast<long>(n), size);
            continue;
        }
        uint32_t chunkTotal = ReadLe32(buffer.data());
        uint32_t index = ReadLe32(buffer.data() + 4);
        if (!haveTotal) {
            if (chunkTotal > kUploadMaxChunks) {
                log_e("upload of %u chunks refused (at most %u)", chunkTotal, kUploadMaxChunks);
                break;
            }
            haveTotal = true;
            total = chunkTotal;
        }
        // Chunks of another transfer, or beyond the end, would corrupt the file.
        if (chunkTotal != total || (total != 0 && index >= total)) continue;
        lastTotal = chunkTotal;
        lastIndex = index;

        std::vector<unsigned char>& slot = chunks[index];
        held -= slot.size();
        slot.assign(buffer.begin() + kChunkHeader, buffer.begin() + n);
        held += slot.size();
        if (held > kUploadMaxBytes) {
            log_e("upload of %s is larger than %u bytes: dropped", path.c_str(),
                  static_cast<unsigned>(kUploadMaxBytes));
            break;
        }
        if (chunks.size() >= total) {
            result = 0;
            break;
        }
    }
    socket.CloseUDPSocket();
    log_d("T:%02d | C:%02d | cnt:%02d", static_cast<int>(lastTotal), static_cast<int>(lastIndex),
          static_cast<int>(chunks.size()));
    if (result != 0) return 1;

    std::string bytes;
    bytes.reserve(static_cast<size_t>(held));
    for (const auto& chunk : chunks) bytes.append(chunk.second.begin(), chunk.second.end());
    chunks.clear();
    log_d("%s", path.c_str());
    // The new file replaces the old one only once it is whole on disk.
    size_t slash = path.rfind('/');
    std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".upload";
    if (!ReplaceFile(path, temp, bytes)) {
        log_e("Write Error!(%s)", path.c_str());
        return 1;
    }
    return 0;
}

int CommandMap_KALVe::UploadFileHandler(std::vector<std::string> items) {
    int result = 1;
    std::string path;
    if (StorageFile(items[2], &path)) {
        std::vector<std::string> values;
        if (kalve_->isArray(items[3])) values = kalve_->GetKALVeValues(items[3]);
        if (values.size() != 3) {
            log_e("KALVe CMD Format Error!");
        } else {
            int port = str2int(values[1]);
            int size = str2int(values[2]);
            if (port < 1 || port > 65535) {
                log_e("upload port %s is out of range", values[1].c_str());
            } else if (size <= kChunkHeader || size > kMaxDatagram) {
                log_e("upload datagram size %s is out of range (%ld to %ld)", values[2].c_str(), kChunkHeader + 1,
                      kMaxDatagram);
            } else {
                result = ReceiveUpload(values[0], port, size, path);
                // A new seat configuration is read again by the seat itself.
                if (result == 0 && items[2] == "kvm.txt") NotifySeat("UploadFile");
            }
        }
    }
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());
    kalve_->AddItem(reply, result);
    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 4);
    return 1;
}

int CommandMap_KALVe::DownloadFileHandler(std::vector<std::string> items) {
    std::string path;
    if (!StorageFile(items[2], &path)) return 0;
    log_d("filename: %s", path.c_str());

    std::vector<std::string> values;
    if (kalve_->isArray(items[3])) values = kalve_->GetKALVeValues(items[3]);
    if (values.size() != 3 && values.size() != 4) {
        log_e("KALVe CMD Format Error!");
        return 0;
    }
    const int port = str2int(values[1]);
    const int size = str2int(values[2]);
    if (size - kChunkHeader <= 0) {
        log_e("The send_len must not be <= 8");
        return 0;
    }
    if (size > kMaxDatagram) {
        log_e("The send_len must not be > %ld", kMaxDatagram);
        return 0;
    }
    if (port < 1 || port > 65535) {
        log_e("download port %s is out of range", values[1].c_str());
        return 0;
    }
    const size_t payload = static_cast<size_t>(size - kChunkHeader);
    int64_t paceUs = 10;
    if (values.size() == 4) paceUs = StartsNumber(values[3]) ? str2int(values[3]) : 0;

    const bool listMode = items.size() == 5;
    std::vector<uint16_t> list;
    if (listMode) {
        std::vector<std::string> numbers;
        SplitString(items[4], numbers, ",");
        for (const std::string& number : numbers) {
            if (list.size() >= 65536) break;
            list.push_back(static_cast<uint16_t>(str2int(number)));
        }
    }

    UDPSocket socket;
    socket.CreateUDPClient(values[0].c_str(), static_cast<unsigned>(port), true, false);
    socket.SetRevBuf(32);

    uint32_t total = 0;
    uint32_t index = 0;
    std::string file;
    if (box::ReadWholeFile(path, &file)) {
        log_d("file len: %d", static_cast<int>(file.size()));
        total = static_cast<uint32_t>((file.size() + payload - 1) / payload);
        const int64_t deadline = box::NowMs() + kTransferMaxMs;
        std::vector<unsigned char> datagram(static_cast<size_t>(size));
        size_t position = 0;

        // One chunk out; true when it was sent. The pace follows a sent chunk.
        auto sendChunk = [&](uint32_t chunk) {
            size_t from = static_cast<size_t>(chunk) * payload;
            size_t length = std::min(payload, file.size() - from);
            WriteLe32(datagram.data(), total);
            WriteLe32(datagram.data() + 4, chunk);
            memcpy(datagram.data() + kChunkHeader, file.data() + from, length);
            long sent = socket.SendTo(reinterpret_cast<const char*>(datagram.data()),
                                      static_cast<long>(kChunkHeader + length));
            if (sent < 0) return false;
            if (paceUs > 0) PaceUntil(std::chrono::steady_clock::now() + std::chrono::microseconds(paceUs), deadline);
            return true;
        };

        for (; static_cast<uint64_t>(index) * payload < file.size(); ++index) {
            if (box::NowMs() >= deadline) {
                log_e("download of %s took longer than %d s: stopped", path.c_str(),
                      static_cast<int>(kTransferMaxMs / 1000));
                break;
            }
            if (!listMode) {
                if (!sendChunk(index)) break;
                continue;
            }
            if (position >= list.size()) break;
            if (index != list[position]) continue;
            sendChunk(index);
            ++position;
        }
    }
    log_d("T:%02d | C:%02d | N:%02d", static_cast<int>(total), static_cast<int>(index), static_cast<int>(list.size()));
    socket.CloseUDPSocket();
    return 1;
}

int CommandMap_KALVe::DeleteFilesHandler(std::vector<std::string>) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Entries are gathered first: removing while iterating leaves what the
    // iterator still yields unspecified.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(box::HostPath(storage_path_), error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.') doomed.push_back(it->path());
    }
    for (const fs::path& path : doomed) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Client information

bool CommandMap_KALVe::WriteClientInfo() {
    std::string text;
    for (const auto& entry : client_info_) text += entry.first + kClientSeparator + entry.second + "\n";
    text += "\n";
    if (!ReplaceFile(client_info_path_, text)) {
        log_e("Write Error!(%s)", client_info_path_.c_str());
        return false;
    }
    return true;
}

void CommandMap_KALVe::LoadClientInfoMap() {
    client_info_.clear();
    std::string text = ReadSthFile(client_info_path_, true);
    if (text == "null") return;
    std::vector<std::string> lines;
    SplitString(text, lines, "\n");
    for (const std::string& line : lines) {
        std::string id, data;
        if (!ParseClientLine(line, &id, &data)) {
            log_e("KALVe CMD Format Error!");
            continue;
        }
        client_info_.emplace(id, data);  // the first line of an id wins
    }
}

int CommandMap_KALVe::SaveClientInfoHandler(std::vector<std::string> items) {
    if (items.size() == 1) {
        client_info_.clear();
        WriteClientInfo();
        return 1;
    }
    size_t comma = items[1].find(',');
    if (comma == std::string::npos) {
        log_e("KALVe CMD Format Error!");
        return 1;
    }
    std::string id = items[1].substr(0, comma);
    std::string data = items[1].substr(comma + 1);
    for (size_t i = 2; i < items.size(); ++i) data += ";" + items[i];

    // Whatever would not come back as the same one line of client.info is
    // refused: a line break, the separator, or an id ending in " |" that
    // would run into it.
    std::string parsedId, parsedData;
    if (id.find_first_of("\r\n") != std::string::npos || data.find_first_of("\r\n") != std::string::npos ||
        !ParseClientLine(id + kClientSeparator + data, &parsedId, &parsedData) || parsedId != id ||
        parsedData != data) {
        log_e("client information of \"%s\" refused: no line break nor \"%s\" may stand in it", id.c_str(),
              kClientSeparator);
        return 1;
    }
    if (id.size() > kMaxClientIdBytes || data.size() > kMaxClientDataBytes) {
        log_e("client information refused: id longer than %u or data longer than %u bytes",
              static_cast<unsigned>(kMaxClientIdBytes), static_cast<unsigned>(kMaxClientDataBytes));
        return 1;
    }
    if (client_info_.count(id) == 0 && client_info_.size() >= kMaxClients) {
        log_e("client information refused: %u clients are stored already", static_cast<unsigned>(kMaxClients));
        return 1;
    }

    printf("ID: %s | DATA: %s\n", id.c_str(), data.c_str());
    log_d("%s | data: %s", id.c_str(), data.c_str());
    client_info_[id] = data;
    WriteClientInfo();
    return 1;
}

int CommandMap_KALVe::GetClientInfoHandler(std::vector<std::string> items) {
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    auto it = client_info_.find(items[1]);
    if (it != client_info_.end()) kalve_->AddItem(reply, it->second.c_str());
    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 2);
    return 1;
}

// Audio selection: which streams are heard and on which mixer input.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <cstring>
#include <memory>

#include "common_fun.h"
#include "elog.h"
#include "media/hi35xx_comm_audio.h"
#include "log_mask.h"
#include "players/signalsource.h"

namespace {
// Audio-only sources never own a decoder channel: the mix slot they are
// heard on must not make them start, stop or reset a window's decoder.
const unsigned kAudioOnlyChn = static_cast<unsigned>(-100);
}  // namespace

int CommandMap_KALVe::SetAudiosHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;

    if (items.size() == 2) {
        for (auto& entry : signals_) {
            SignalSource* s = entry.second;
            if (!s->b_audio_) continue;
            s->mix_chn_ = -1;
            s->b_audio_ = 0;
            s->b_unmute_ = 1;
        }
        for (SignalSource* s : audio_sources_) delete s;
        audio_sources_.clear();
        g_media.g_s32TotalAudioMixChn = -1;
        std::lock_guard<std::mutex> lock(g_media.audioMixLock);
        memset(static_cast<void*>(g_media.g_stAudioMix), 0, sizeof(g_media.g_stAudioMix));
    } else {
        g_media.g_s32TotalAudioMixChn = -1;
        for (auto& entry : signals_) {
            SignalSource* s = entry.second;
            if (!s->b_audio_) continue;
            s->mix_chn_ = -1;
            s->b_audio_ = 0;
            s->b_unmute_ = 1;
        }
        for (SignalSource* s : audio_sources_) {
            s->mix_chn_ = -1;
            s->b_audio_ = 0;
        }

        int count = 0;
        for (const std::string& value : kalve_->GetKALVeValues(items[2])) {
            std::vector<std::string> pieces;
            SplitString(value, pieces, "|");
            if (pieces.size() != 2) {
                log_e("KALVe CMD Format Error!");
                continue;
            }
            int id = str2int(pieces[0]);
            const std::string& url = pieces[1];
            std::string shown = MaskUrlCredentials(url);

            bool found = false;
            for (auto& entry : signals_) {
                SignalSource* s = entry.second;
                if (s->url_ != url) continue;
                s->b_audio_ = 1;
                s->mix_chn_ = id;
                found = true;
                log_d("found it in the ss! id[%d]: [%s]", id, shown.c_str());
            }
            if (!found) {
                for (SignalSource* s : audio_sources_) {
                    if (s->url_ != url) continue;
                    s->b_audio_ = 1;
                    s->mix_chn_ = id;
                    found = true;
                    log_d("found it in the as! id[%d]: [%s]", id, shown.c_str());
                    break;
                }
            }
            if (!found) {
                std::unique_ptr<SignalSource> s(new SignalSource(kAudioOnlyChn));
                s->mix_chn_ = id;
                s->b_audio_ = 1;
                s->protocol_ = url.compare(0, 7, "rtsp://") == 0 ? "rtsp" : "audio";
                // Kept only once its player took it: a refused URL is tried
                // again by the next command naming it.
                if (s->PlayNetStream(url.c_str(), "")) {
                    s->url_ = url;
                    audio_sources_.push_back(s.release());
                    log_d("create new one in the as! id[%d]: [%s]", id, shown.c_str());
                }
            }
            ++count;
        }

        for (auto it = audio_sources_.begin(); it != audio_sources_.end();) {
            if ((*it)->b_audio_) {
                ++it;
                continue;
            }
            log_d("Close AS URL: %s\n", MaskUrlCredentials((*it)->url_).c_str());
            delete *it;
            it = audio_sources_.erase(it);
        }
        g_media.g_s32TotalAudioMixChn = count > 8 ? 8 : count;
    }

    audios_cmd_ = items.size() > 2 ? BuildCommand(items) : std::string();
    AutoSaveCommandCnt();
    save_->SetSlot(1, audios_cmd_);
    DebugPrint("SetAudiosHandler", 1399);
    return 1;
}

int CommandMap_KALVe::GetAudiosHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items)) return 1;
    std::string reply = audios_cmd_;
    if (!reply.empty()) {
        size_t at = reply.find("SetAudios");
        if (at != std::string::npos) reply.replace(at, 9, items[0]);
    } else {
        reply = BuildCommand({items[0], videowall_id_});
    }
    ACK(reply.c_str(), items, 2);
    return 1;
}

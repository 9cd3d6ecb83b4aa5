// The box's place in a video wall, the node reports and the wall's frame
// lock.

#include "kalve/commandmap_kalve.h"

#define LOG_TAG "COMMAND_KALVE"

#include <sys/stat.h>

#include <climits>
#include <fstream>
#include <iterator>

#include "box_root.h"
#include "box_files.h"
#include "common_fun.h"
#include "elog.h"
#include "shell/global.h"
#include "md5.h"

namespace {

// MD5 of the whole file as 32 hex digits; "0" when it cannot be read.
std::string FileDigest(const std::string& boxPath) {
    std::ifstream in(box::HostPath(boxPath), std::ios::binary);
    if (!in) return "0";
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return "0";
    return Md5Hex(data.data(), data.size());
}

// "S" for a decoder, "D" when it also encodes, "K" appended on a KVM seat.
std::string NodeRole() {
    std::string ini = ReadSthFile("/data/software.ini", false);
    auto on = [&ini](const std::string& key) {
        size_t at = ini.find(key);
        return at != std::string::npos && at + key.size() < ini.size() && ini[at + key.size()] == '1';
    };
    std::string role = on("kEnEncode=") ? "D" : "S";
    if (on("kEnKvmOSD=")) role += "K";
    return role;
}

}  // namespace

int CommandMap_KALVe::SetVideoWallHandler(std::vector<std::string> items) {
    if (items.size() != 4) {
        log_e("KALVe CMD Format Error!");
        return 1;
    }
    videowall_id_ = items[1];
    NoteSceneWallId();

    std::vector<std::string> pair;
    if (kalve_->isArray(items[2])) pair = kalve_->GetKALVeValues(items[2]);
    if (pair.size() == 2) {
        wall_length_ = str2int(pair[0]);
        wall_second_ = str2int(pair[1]);
    } else {
        log_e("KALVe CMD Format Error!");
    }

    std::vector<std::string> rect;
    if (kalve_->isArray(items[3])) rect = kalve_->GetKALVeValues(items[3]);
    // A rectangle without area (or with a size that did not read as a
    // number), or one whose edges lie beyond the 32-bit coordinate space,
    // would turn every window cut into nonsense; the old one stays.
    auto fits = [](const std::string& pos, const std::string& size) {
        long long p = str2int(pos), n = str2int(size);
        return n > 0 && p + n <= INT_MAX;
    };
    if (rect.size() == 4 && fits(rect[0], rect[2]) && fits(rect[1], rect[3])) {
        own_rect_.s32X = str2int(rect[0]);
        own_rect_.s32Y = str2int(rect[1]);
        own_rect_.u32Width = static_cast<HI_U32>(str2int(rect[2]));
        own_rect_.u32Height = static_cast<HI_U32>(str2int(rect[3]));
    } else {
        log_e("KALVe CMD Format Error!");
    }

    SaveCommand(items[0], items);
    return 1;
}

int CommandMap_KALVe::GetNodesHandler(std::vector<std::string> items) {
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());

    std::string digests;
    kalve_->AddValueToItem(digests, FileDigest(host_config_path_).c_str());
    kalve_->AddValueToItem(digests, FileDigest(picture_path_).c_str());
    kalve_->AddItem(reply, digests.c_str());

    std::string board;
    ReadHardwareInfo(board);
    std::string identity;
    kalve_->AddValueToItem(identity, board.c_str());
    kalve_->AddValueToItem(identity, NodeRole().c_str());
    kalve_->AddValueToItem(identity, ReadSthFile("/data/node_name", true).c_str());
    kalve_->AddItem(reply, identity.c_str());
    kalve_->AddItem(reply, ReadSthFile("/version/customerID", true).c_str());

    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 1);
    return 1;
}

int CommandMap_KALVe::GetNodes2Handler(std::vector<std::string> items) {
    std::string reply;
    kalve_->AddItem(reply, items[0].c_str());
    kalve_->AddItem(reply, videowall_id_.c_str());

    std::string board;
    ReadHardwareInfo(board);
    std::string identity;
    kalve_->AddValueToItem(identity, board.c_str());
    kalve_->AddValueToItem(identity, NodeRole().c_str());
    kalve_->AddValueToItem(identity, ReadSthFile("/data/node_name", true).c_str());
    kalve_->AddItem(reply, identity.c_str());
    kalve_->AddItem(reply, ReadSthFile("/version/customerID", true).c_str());

    if (!box::IsDirectory(storage_path_)) {
        // The controller learns that the listing failed; the box goes on.
        log_e("Open dir error... (%s)", storage_path_.c_str());
        kalve_->AddItem(reply, "null");
        kalve_->AddItem(reply, "ERR");
        kalve_->CreateKALVeStr(reply);
        ACK(reply.c_str(), items, 1);
        return 1;
    }

    std::string fileList;
    bool anyDs = false;
    for (const std::string& name : getFiles(storage_path_)) {
        std::string entry = name + " " + FileDigest(storage_path_ + "/" + name);
        kalve_->AddValueToItem(fileList, entry.c_str());
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0 && name.compare(dot, std::string::npos, ".ds") == 0) {
            kalve_->AddItem(reply, name.c_str());
            anyDs = true;
        }
    }
    if (!anyDs) kalve_->AddItem(reply, "null");
    kalve_->AddItem(reply, fileList.empty() ? "null" : fileList.c_str());

    kalve_->CreateKALVeStr(reply);
    ACK(reply.c_str(), items, 1);
    return 1;
}

int CommandMap_KALVe::SetLockFrameHandler(std::vector<std::string> items) {
    if (!IsOwnWall(items) || items.size() < 3) return 1;
    int n = str2int(items[2]);
    g_shell.gCmdLock = n > 120 ? 120 : n;
    return 1;
}

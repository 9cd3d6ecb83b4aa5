// The screen maps of the video wall (outputs and their input pictures), the
// current location of the pointer, and the moves across pictures and
// outputs.

#include <cstdio>
#include <cstdlib>

#include "common_fun.h"
#include "inputevent.h"
#include "singleton.h"
#include "software_config.h"

namespace kestrow {


namespace {

constexpr size_t kPieceMax = 63;

// The address of an output or input name, without its "-N".
std::string AddressPart(const std::string& name) { return name.substr(0, name.find('-')); }

// Map addresses match whole: 10.0.0.1 is not 10.0.0.12.
bool SameAddress(const std::string& stored, const std::string& given) {
    return !given.empty() && (stored == given || AddressPart(stored) == given);
}

std::vector<std::string> Pieces(const std::string& text) {
    std::vector<std::string> raw, pieces;
    SplitString(text, raw, "#");
    for (const std::string& p : raw)
        if (!p.empty()) pieces.push_back(p.substr(0, kPieceMax));
    return pieces;
}

uint32_t ColumnOf(uint32_t key) { return key >> 16; }
uint32_t RowOf(uint32_t key) { return key & 0xFFFF; }

}  // namespace

uint32_t createMap(const std::string& text, bool isOut, uint32_t outKey, bool* accepted) {
    bool dummy = false;
    bool& ok = accepted ? *accepted : dummy;
    ok = false;
    if (text.empty()) {
        printf("ipmap error\n");
        return 0;
    }
    uint32_t column = 0, row = 0;
    std::string address;
    spltLocationIp(text, &column, &row, &address);
    if (isOut) {
        if (address.empty()) {
            printf("no output ip\n");
            return 0;
        }
        if (column > kMapCellMax) {
            printf("xOut location over\n");
            return 0;
        }
        if (row > kMapCellMax) {
            printf("yOut location over\n");
            return 0;
        }
        uint32_t key = MapKey(column, row);
        if (G().outInfo_.out.find(key) == G().outInfo_.out.end()) {
            OutInfo info;
            info.ip = address;
            G().outInfo_.out[key] = info;
        }
        printf("1\n");
        printf("out:x:%d,y:%d,outkey:0x%x->ip:%s\n", column, row, key, address.c_str());
        if (column + 1 > G().outInfo_.xmax) G().outInfo_.xmax = column + 1;
        if (row + 1 > G().outInfo_.ymax) G().outInfo_.ymax = row + 1;
        ok = true;
        return key;
    }
    if (column > kMapCellMax) {
        printf("xIn location over\n");
        return 0;
    }
    if (row > kMapCellMax) {
        printf("yIn location over\n");
        return 0;
    }
    printf("get osd data x:%d y:%d ip:%s\n", column, row, address.c_str());
    ok = true;
    auto it = G().outInfo_.out.find(outKey);
    if (it == G().outInfo_.out.end()) return outKey;
    OutInfo& out = it->second;
    printf("outkey-->0x%x(%d,%d)-->inx:%d,iny:%d\n", outKey, out.inCols, out.inRows, column, row);
    if (column + 1 > out.inCols) out.inCols = column + 1;
    if (row + 1 > out.inRows) out.inRows = row + 1;
    out.in.emplace(MapKey(column, row), address);
    printf("in:xmax:%d,ymax:%d,ip:%s\n", out.inCols, out.inRows, address.c_str());
    return outKey;
}

int CreatOutIpMap(const std::string& text) {
    std::vector<std::string> pieces = Pieces(text);
    if (pieces.empty()) return 1;
    bool accepted = false;
    uint32_t key = createMap(pieces[0], true, 0, &accepted);
    // The pictures of a rejected output belong to no output: never to the
    // one in column 0, row 0.
    if (!accepted) return 1;
    for (size_t i = 1; i < pieces.size(); ++i) createMap(pieces[i], false, key, nullptr);
    createMap("0,0,0.0.0.0", false, key, nullptr);
    return 1;
}

int osdIpMapSet(const std::string& text, const std::string& kind, uint32_t* outKey) {
    if (kind == "out") {
        G().outInfo_.out.clear();
        G().outInfo_.xmax = G().outInfo_.ymax = 0;
        for (const std::string& piece : Pieces(text)) {
            uint32_t column = 0, row = 0;
            std::string address;
            spltLocationIp(piece, &column, &row, &address);
            printf("x:%d,y:%d-->ip:%s\n", column, row, address.c_str());
            if (address.empty()) {
                printf("output ip NULL\n");
                return 0;
            }
            auto it = G().outInfo_.out.find(MapKey(column, row));
            if (it != G().outInfo_.out.end()) {
                if (it->second.ip != address) it->second.ip = address;
                else printf("key in map and ip same\n");
                continue;
            }
            printf("%s no key in map\n", address.c_str());
            bool accepted = false;
            uint32_t key = createMap(piece, true, 0, &accepted);
            if (accepted) createMap("0,0,0.0.0.0", false, key, nullptr);
        }
        MapToSv();
        return 1;
    }
    if (kind == "in") {
        std::vector<std::string> pieces = Pieces(text);
        std::string address = pieces.empty() ? std::string() : pieces[0];
        OutInfo* match = nullptr;
        uint32_t key = 0;
        for (auto& [k, out] : G().outInfo_.out) {
            if (SameAddress(out.ip, address)) {
                match = &out;
                key = k;
                break;
            }
            printf("out ip not in map\n");
        }
        if (!match) {
            MapToSv();
            return 1;
        }
        match->in.clear();
        match->inCols = match->inRows = 0;
        if (outKey) *outKey = key;
        for (size_t i = 1; i < pieces.size(); ++i) {
            uint32_t column = 0, row = 0;
            std::string name;
            spltLocationIp(pieces[i], &column, &row, &name);
            printf("inkey-->0x%x\n", MapKey(column, row));
            createMap(pieces[i], false, key, nullptr);
        }
        MapToSv();
        return 1;
    }
    printf("set osdIpMap error\n");
    return 0;
}

int MapToSv() {
    std::shared_ptr<SoftwareConfig> cfg = Singleton<SoftwareConfig>::instance();
    std::lock_guard<std::recursive_mutex> lock(cfg->Lock());
    unsigned id = SoftwareConfig::kOutIpmap0;
    for (const auto& [key, out] : G().outInfo_.out) {
        if (id >= SoftwareConfig::kIdLimit) break;
        std::string text = std::to_string(ColumnOf(key)) + "," + std::to_string(RowOf(key)) + "," + out.ip;
        for (const auto& [pkey, name] : out.in)
            text += "#" + std::to_string(ColumnOf(pkey)) + "," + std::to_string(RowOf(pkey)) + "," + name;
        cfg->SetConfig(id++, text);
    }
    int count = static_cast<int>(id - SoftwareConfig::kOutIpmap0);
    // Every later map goes, wherever it stood: one left behind a gap would
    // come back as part of the wall at the next start.
    for (; id < SoftwareConfig::kIdLimit; ++id)
        if (!cfg->GetConfig(id).empty()) cfg->SetConfig(id, "clear");
    cfg->outNum_ = count;
    cfg->SetConfig(SoftwareConfig::kOutNum, count);
    cfg->SaveConfig();
    return 1;
}

int getCurrentInfo(uint32_t*, const std::string& address) {
    Globals& g = G();
    for (const auto& [key, out] : G().outInfo_.out) {
        if (!SameAddress(out.ip, address)) {
            printf("not find outIp:%s in map\n", address.c_str());
            continue;
        }
        G().currentInfo.output = out;
        G().currentInfo.x = G().currentInfo.y = 0;
        G().currentInfo.outX = ColumnOf(key);
        G().currentInfo.outY = RowOf(key);
        g.curOutIp = AddressPart(out.ip);
        if (out.inCols == 1 && out.inRows == 1) {
            printf("this is a singal screen\n");
            G().currentInfo.output.single = true;
        } else {
            printf("this is multi_screen-->%dx%d\n", out.inCols, out.inRows);
            G().currentInfo.output.single = false;
        }
        G().currentInfo.inX = G().currentInfo.inY = 0;
        return 1;
    }
    return 0;
}

int GetViNum(const std::string& address) {
    std::vector<std::string> parts;
    SplitString(address, parts, ".");
    if (parts.size() != 4) return 0;
    int n = str2int(parts[3]);
    return n >= 1 && n <= 254 ? n : 0;
}

void get_in_port(const std::string& name) {
    size_t dash = name.find('-');
    G().port_add = dash == std::string::npos ? 0 : static_cast<int>(strtol(name.c_str() + dash + 1, nullptr, 10));
}

int inputevent_::getCurrentInfo_(uint32_t* key, bool keep) {
    currentCtl& c = G().currentInfo;
    Globals& g = G();
    printf("current out location(%d,%d) out key %d\n", c.outX, c.outY, *key);
    auto it = G().outInfo_.out.find(*key);
    if (it == G().outInfo_.out.end()) {
        printf("the mouse in the output boundary\n");
        return 0;
    }
    const OutInfo& nw = it->second;
    uint32_t col = ColumnOf(*key), row = RowOf(*key);
    printf("input 0,x:0x%x,y:0x%x,int x:%d, y:%d\n", col, row, nw.inCols, nw.inRows);
    if (keep) {
        c.output = nw;
        c.outX = col;
        c.outY = row;
        c.inX = c.inY = 0;
        printf("input 0,x:0x%x,y:0x%x,int x:%d, y:%d\n", c.x, c.y, nw.inCols, nw.inRows);
        return 1;
    }
    const bool sNew = nw.inCols == 1 && nw.inRows == 1;
    const bool sCur = c.output.single;
    // An output with no pictures has no columns; its cells count as one.
    const int64_t newCols = nw.inCols ? nw.inCols : 1;
    const int64_t newRows = nw.inRows ? nw.inRows : 1;
    const int64_t curCols = c.output.inCols ? c.output.inCols : 1;
    const int64_t curRows = c.output.inRows ? c.output.inRows : 1;
    const int64_t cNew = sNew ? 1023 : 1023 / newCols;
    const int64_t cCur = sCur ? 1023 : 1023 / curCols;
    const int64_t x = c.x < 0 ? 0 : c.x;
    const int64_t y = c.y < 0 ? 0 : c.y;
    int64_t nx = c.x, ny = c.y, nInX = 0, nInY = 0;
    const bool vertical = col == c.outX && row != c.outY;
    const bool horizontal = row == c.outY && col != c.outX;
    if (vertical) {
        const bool up = row < c.outY;
        ny = up ? g.YDOWN : 0;
        if (!sNew && !sCur) {
            nInX = c.inX;
            nInY = up ? newRows - 1 : 0;
        } else if (!sNew && sCur) {
            nx = newCols * (x % cNew);
            nInX = x / cNew;
            nInY = up ? newRows - 1 : 0;
        } else if (sNew && !sCur) {
            nx = c.inX * cCur + x / curCols;
        }
    } else if (horizontal) {
        const bool left = col < c.outX;
        nx = left ? g.XRIGHT : 0;
        if (!sNew && !sCur) {
            nInX = left ? newCols - 1 : 0;
            nInY = c.inY;
        } else if (!sNew && sCur) {
            ny = newRows * (y % cNew);
            nInX = left ? newCols - 1 : 0;
            nInY = y / cNew;
        } else if (sNew && !sCur) {
            ny = c.inY * cCur + y / curRows;
        }
    } else {
        printf("output 0,input 0\n");
    }
    printf("start cp\n");
    c.output = nw;
    c.output.single = sNew;
    c.outX = col;
    c.outY = row;
    c.inX = static_cast<uint32_t>(nInX);
    c.inY = static_cast<uint32_t>(nInY);
    c.x = static_cast<int>(nx);
    c.y = static_cast<int>(ny);
    printf("end cp\n");
    return 1;
}

int inputevent_::GetCurInip(uint32_t key, std::string* address) {
    Globals& g = G();
    g.curOutIp.clear();
    auto it = G().currentInfo.output.in.find(key);
    if (it == G().currentInfo.output.in.end()) {
        g.curOutIp = kLocalHost;
        g.rel_enable = false;
        printf("not find curIp\n");
        return 0;
    }
    g.curOutIp = AddressPart(G().currentInfo.output.ip);
    const std::string& name = it->second;
    g.curName = AddrField(name);
    g.port_add = 0;
    if (name.find('-') != std::string::npos) get_in_port(name);
    *address = GetIpFromName(name);
    if (*address != kNoIp) {
        g.is_user_ip = false;
        for (const std::string& pc : g.user_ip)
            if (pc == *address) {
                g.is_user_ip = true;
                printf("this is user ip :%s\n", address->c_str());
                break;
            }
        int n = GetViNum(*address);
        const ViRecord& rec = g.vi_info[n];
        // A size of 0 or less was never a picture: keep the range in force.
        if (n != 0 && *address == rec.ip && rec.vi_w > 0 && rec.vi_h > 0) {
            g.XRIGHT = rec.vi_w;
            g.YDOWN = rec.vi_h;
            g.rel_enable = rec.rel != 0;
            printf("--->get vi info (%d,%d),rel:%d<---\n", rec.vi_w, rec.vi_h, rec.rel);
        }
    } else {
        g.rel_enable = false;
    }
    if (g.is_user_ip) {
        g.XRIGHT = 1920;
        g.YDOWN = 1080;
    }
    return 1;
}

int inputevent_::Relocate(uint32_t key) { return getCurrentInfo_(&key, false); }

namespace {
enum Direction { kLeft, kRight, kUp, kDown };
}

int inputevent_::Slide(int direction) {
    Globals& g = G();
    currentCtl& c = G().currentInfo;
    bool within = false;
    switch (direction) {
        case kLeft:
            within = c.inX > 0;
            if (!within && c.outX == 0) {
                printf("in outmap left MAX\n");
                c.x = 0;
                return 0;
            }
            break;
        case kRight:
            within = c.inX + 1 < c.output.inCols;
            if (!within && c.outX + 1 >= G().outInfo_.xmax) {
                printf("mouse in max right location\n");
                c.x = g.XRIGHT;
                return 0;
            }
            break;
        case kUp:
            within = c.inY > 0;
            if (!within && c.outY == 0) {
                printf("in outmap UP MAX\n");
                c.y = 0;
                return 1;
            }
            break;
        default:
            within = c.inY + 1 < c.output.inRows;
            if (!within && c.outY + 1 >= G().outInfo_.ymax) {
                printf("in outmap DOWN MAX-->%d-->outMax-->%d\n", c.outY, G().outInfo_.ymax);
                c.y = g.YDOWN;
                return 1;
            }
            break;
    }
    releaseInput(g.curIp);
    static const char* const kWithin[] = {"------left input\n------", "------right input------",
                                          "------up input\n------", "------down input\n------"};
    static const char* const kOutput[] = {"------left output\n------", "------right output------",
                                          "------up output\n------", "------down output\n------"};
    if (within) {
        printf("%s\n", kWithin[direction]);
        if (direction == kLeft) --c.inX;
        if (direction == kRight) ++c.inX;
        if (direction == kUp) --c.inY;
        if (direction == kDown) ++c.inY;
    } else {
        printf("%s\n", kOutput[direction]);
        uint32_t col = c.outX, row = c.outY;
        if (direction == kLeft) --col;
        if (direction == kRight) ++col;
        if (direction == kUp) --row;
        if (direction == kDown) ++row;
        Relocate(MapKey(col, row));
        if (direction == kRight) printf("start inkey:%d\n", MapKey(c.inX, c.inY));
    }
    std::string ip;
    g.curIp.clear();
    if (GetCurInip(MapKey(c.inX, c.inY), &ip)) {
        g.curIp = AddrField(ip);
        if (!IsNoTarget(g.curIp) && !g.is_user_ip) {
            syncLed(true);
            getChipVersion();
        }
        char to[64];
        int n = snprintf(to, sizeof to, "TO:%s,%d,%d", c.output.ip.c_str(), c.inX, c.inY);
        SendTo(g.qtFlag ? std::string(kLocalHost) : AddressPart(c.output.ip), kSeatPort, to,
               static_cast<size_t>(std::min<int>(n, sizeof to - 1)));
        printf("get new in %d,%d->Ip:%s\n", c.inX, c.inY, g.curIp.c_str());
    } else {
        printf(direction == kRight && !within ? "not get new inIp\n" : "error can not get input ip\n");
    }
    if (direction == kLeft) c.x = g.XRIGHT;
    if (direction == kRight) c.x = 0;
    if (direction == kUp) c.y = g.YDOWN;
    if (direction == kDown) c.y = 0;
    return 1;
}

int inputevent_::slideScreenLeft() { return Slide(kLeft); }
int inputevent_::slideScreenRight() { return Slide(kRight); }
int inputevent_::slideScreenUp() { return Slide(kUp); }
int inputevent_::slideScreenDown() { return Slide(kDown); }

int inputevent_::MouseTo(int column, int row) {
    Globals& g = G();
    releaseInput(g.curIp);
    if (column >= 0 && row >= 0 && static_cast<uint32_t>(column) + 1 <= G().outInfo_.xmax &&
        static_cast<uint32_t>(row) + 1 <= G().outInfo_.ymax) {
        Relocate(MapKey(static_cast<uint32_t>(column), static_cast<uint32_t>(row)));
        std::string ip;
        g.curIp.clear();
        if (!GetCurInip(MapKey(G().currentInfo.inX, G().currentInfo.inY), &ip)) {
            printf("error can not get input ip\n");
        } else {
            g.curIp = AddrField(ip);
            if (!IsNoTarget(g.curIp) && !g.is_user_ip) {
                syncLed(true);
                getChipVersion();
            }
        }
        G().currentInfo.x = 100;
        G().currentInfo.y = 100;
        return 1;
    }
    printf("mouset to location error->(%d,%d)\n", column, row);
    return 0;
}

}  // namespace kestrow

// The layering of the tree, read from the sources themselves: every quoted
// #include of every source and header is resolved the way the build finds
// it (beside the including file, by a path from the top, then in the
// including folder, then in the shared folders) and the edge between the
// two top folders it crosses must be an allowed one:
//   common/ includes no other folder;
//   platform/, livemedia/ and libpelmora/ include only common/;
//   librtsp/ includes common/ and livemedia/;
//   a program includes common/, platform/, livemedia/, librtsp/ and the
//   public header of libpelmora, never another program's folder.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kShared = {"common", "platform", "livemedia", "librtsp", "libpelmora"};
const std::vector<std::string> kPrograms = {"brenlow", "ostrel",  "kestrow",  "tolvane",
                                            "corvale", "quillon", "edidfetch"};
// The suites over the whole tree sit apart and may look anywhere.
const char kTreeTests[] = "tools";
const char kPublicClientHeader[] = "libpelmora/libpelmora.h";

struct Source {
    std::string top;  // top folder
    std::string path;  // from the top of the tree
};

// May a file of `from` include `file` of folder `to`?
bool Allowed(const std::string& from, const std::string& to, const std::string& file) {
    if (from == to || from == kTreeTests) return true;
    if (to == "common") return from != "common";
    if (from == "librtsp") return to == "livemedia";
    for (const std::string& program : kPrograms) {
        if (from != program) continue;
        if (to == "libpelmora") return file == kPublicClientHeader;
        return to == "platform" || to == "livemedia" || to == "librtsp";
    }
    return false;
}

class Tree {
public:
    explicit Tree(const fs::path& top) : top_(top) {
        std::vector<std::string> folders = kShared;
        folders.insert(folders.end(), kPrograms.begin(), kPrograms.end());
        folders.push_back(kTreeTests);
        for (const std::string& folder : folders) {
            if (!fs::is_directory(top_ / folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(top_ / folder)) {
                const std::string ext = entry.path().extension().string();
                if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c" && ext != ".cc"))
                    continue;
                const std::string path = fs::relative(entry.path(), top_).generic_string();
                sources_[path] = Source{folder, path};
                byName_[entry.path().filename().string()].push_back(path);
            }
        }
    }

    const std::map<std::string, Source>& sources() const { return sources_; }

    // The source that `name`, included from `from`, stands for; empty for
    // what lies outside the tree (system and package headers).
    std::string Resolve(const Source& from, const std::string& name) const {
        const std::string beside = (fs::path(from.path).parent_path() / name).lexically_normal().generic_string();
        if (sources_.count(beside)) return beside;
        const std::string fromTop = fs::path(name).lexically_normal().generic_string();
        if (sources_.count(fromTop)) return fromTop;
        auto found = byName_.find(fs::path(name).filename().string());
        if (found == byName_.end()) return {};
        std::vector<std::string> matches;
        for (const std::string& path : found->second)
            if (path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
                path[path.size() - name.size() - 1] == '/')
                matches.push_back(path);
        // The including folder's own header first, then the shared folders'
        // in their order, then anything else (an edge the test will refuse).
        for (const std::string& path : matches)
            if (sources_.at(path).top == from.top) return path;
        for (const std::string& shared : kShared)
            for (const std::string& path : matches)
                if (sources_.at(path).top == shared) return path;
        return matches.empty() ? std::string() : matches.front();
    }

private:
    fs::path top_;
    std::map<std::string, Source> sources_;
    std::map<std::string, std::vector<std::string>> byName_;
};

fs::path TreeTop() {
    const char* dir = getenv("BOX_TEST_SOURCE_DIR");
    return fs::path(dir ? dir : ".").parent_path();
}

TEST(IncludeEdges, EveryIncludeCrossesAnAllowedEdge) {
    Tree tree(TreeTop());
    ASSERT_TRUE(tree.sources().count("common/udp_socket.h")) << "tree not found from " << TreeTop();
    const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::set<std::string> refused;
    size_t edges = 0;
    for (const auto& [path, source] : tree.sources()) {
        std::ifstream in(TreeTop() / path);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = tree.Resolve(source, m[1]);
            if (target.empty()) continue;
            const std::string& to = tree.sources().at(target).top;
            if (to != source.top) ++edges;
            if (!Allowed(source.top, to, target))
                refused.insert(path + ":" + std::to_string(number) + " includes " + target);
        }
    }
    EXPECT_GT(edges, 0u);  // the reading found the tree's includes at all
    std::ostringstream list;
    for (const std::string& r : refused) list << "\n  " << r;
    EXPECT_TRUE(refused.empty()) << "includes across a forbidden edge:" << list.str();
}

// The rules themselves, on the edges they are about.
TEST(IncludeEdges, TheRulesRefuseWhatTheLayoutForbids) {
    struct Row {
        const char* from;
        const char* to;
        const char* file;
        bool allowed;
    } rows[] = {
        {"common", "platform", "platform/board.h", false},
        {"common", "brenlow", "brenlow/global.h", false},
        {"platform", "common", "common/box_root.h", true},
        {"platform", "livemedia", "livemedia/RTSPServer.h", false},
        {"livemedia", "common", "common/md5.h", true},
        {"livemedia", "librtsp", "librtsp/librtsp.h", false},
        {"libpelmora", "common", "common/box_clock.h", true},
        {"libpelmora", "platform", "platform/board.h", false},
        {"librtsp", "livemedia", "livemedia/RTSPServer.h", true},
        {"librtsp", "platform", "platform/board.h", false},
        {"brenlow", "librtsp", "librtsp/librtsp.h", true},
        {"brenlow", "libpelmora", "libpelmora/libpelmora.h", true},
        {"brenlow", "libpelmora", "libpelmora/tiny_rtsp.h", false},
        {"kestrow", "brenlow", "brenlow/global.h", false},
        {"ostrel", "platform", "platform/hi_comm_venc.h", true},
        {"tools", "brenlow", "brenlow/global.h", true},
    };
    for (const Row& r : rows) EXPECT_EQ(Allowed(r.from, r.to, r.file), r.allowed) << r.from << " -> " << r.file;
}

}  // namespace

// The layering of the tree, read from the sources themselves: every quoted
// #include of every source and header is resolved the way the build finds
// it (beside the including file, by a path from the top, then in the
// including folder, then in the shared folders), and held at two grains.
//
// Between top folders:
//   common/ includes no other folder;
//   platform/, livemedia/ and libpelmora/ include only common/;
//   librtsp/ includes common/ and livemedia/;
//   a program includes common/, platform/, livemedia/, librtsp/ and the
//   public header of libpelmora, never another program's folder.
//
// Between areas (the libraries of the build, grouped as tests/area_edges.txt
// lists them): the edges of that table against both what each area's files
// include and what its libraries link, as the build wrote them into
// link_graph.txt at configure time.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// The name a line's quoted #include gives, or empty.
std::string QuotedInclude(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return {};
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"') return {};
    const size_t end = line.find('"', at + 1);
    return end == std::string::npos ? std::string() : line.substr(at + 1, end - at - 1);
}

// Every quoted include of `source` that names a file of the tree: its line
// and the file it stands for.
void ForEachInclude(const Tree& tree, const Source& source,
                    const std::function<void(int line, const std::string& target)>& visit) {
    std::ifstream in(TreeTop() / source.path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string name = QuotedInclude(line);
        if (name.empty()) continue;
        const std::string target = tree.Resolve(source, name);
        if (!target.empty()) visit(number, target);
    }
}

TEST(IncludeEdges, EveryIncludeCrossesAnAllowedEdge) {
    Tree tree(TreeTop());
    ASSERT_TRUE(tree.sources().count("common/udp_socket.h")) << "tree not found from " << TreeTop();
    std::set<std::string> refused;
    size_t edges = 0;
    for (const auto& [path, source] : tree.sources()) {
        ForEachInclude(tree, source, [&, &path = path, &source = source](int number, const std::string& target) {
            const std::string& to = tree.sources().at(target).top;
            if (to != source.top) ++edges;
            if (!Allowed(source.top, to, target))
                refused.insert(path + ":" + std::to_string(number) + " includes " + target);
        });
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

// ---- Areas

// The libraries as the build declares them (cmake/LinkGraph.cmake).
struct LinkGraph {
    std::map<std::string, std::string> folders;                // library -> its folder
    std::map<std::string, std::vector<std::string>> sources;  // library -> files it compiles
    std::map<std::string, std::vector<std::string>> links;    // library -> what it links
};

LinkGraph ReadLinkGraph(std::istream& in) {
    LinkGraph graph;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string fact, library, value;
        if (!(words >> fact >> library)) continue;
        if (fact == "library") {
            std::string kind;
            words >> kind >> value;
            graph.folders[library] = value;
        } else if (fact == "source" && words >> value) {
            graph.sources[library].push_back(value);
        } else if (fact == "link" && words >> value) {
            graph.links[library].push_back(value);
        }
    }
    return graph;
}

// The table of tests/area_edges.txt.
struct AreaTable {
    std::map<std::string, std::string> areaOf;            // library -> area
    std::map<std::string, std::set<std::string>> edges;   // area -> the areas it may use
    std::vector<std::string> faults;                      // what the table itself gets wrong
};

AreaTable ReadAreaTable(std::istream& in) {
    AreaTable table;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string area, mark, name;
        if (!(words >> area)) continue;
        const std::string where = "area table line " + std::to_string(number);
        if (!(words >> mark) || (mark != "=" && mark != "->")) {
            table.faults.push_back(where + ": neither \"<area> = <library> ...\" nor \"<area> -> <area> ...\"");
            continue;
        }
        while (words >> name) {
            if (mark == "->") {
                table.edges[area].insert(name);
                continue;
            }
            auto [at, fresh] = table.areaOf.emplace(name, area);
            if (!fresh && at->second != area)
                table.faults.push_back(where + ": library " + name + " is in " + at->second + " already");
        }
    }
    return table;
}

// One include from a file of one library into a file of another. `code`
// when the included file has a source behind it (a header with its twin
// source, or a source itself), which only a link to its library brings in.
struct Include {
    std::string from;  // library
    std::string to;    // library
    std::string where;
    bool code;
};

bool IsSource(const std::string& path) {
    const std::string ext = fs::path(path).extension().string();
    return ext == ".cpp" || ext == ".c" || ext == ".cc";
}

// The source beside `header` that shares its stem, if the tree has one.
std::string Twin(const std::set<std::string>& files, const std::string& header) {
    const fs::path stem = fs::path(header).replace_extension();
    for (const char* ext : {".cpp", ".c", ".cc"}) {
        const std::string twin = stem.generic_string() + ext;
        if (files.count(twin)) return twin;
    }
    return {};
}

// Which library each file of the tree belongs to. A source belongs to the
// library that compiles it from its own folder (a library may compile a file
// of another folder as well, as libpelmora does the stopwatch); a header to
// its twin source's library, or without a twin to the library that
// compiles most of the header's folder. Files of no library (tests, tools,
// programs' entries) are left out.
std::map<std::string, std::string> FileLibraries(const LinkGraph& graph, const std::set<std::string>& files,
                                                 std::vector<std::string>& faults) {
    std::map<std::string, std::string> owner;
    std::map<std::string, size_t> ownerDepth;
    for (const auto& [library, sources] : graph.sources) {
        const std::string folder = graph.folders.count(library) ? graph.folders.at(library) : ".";
        for (const std::string& source : sources) {
            const bool inside = folder == "." || source.rfind(folder + "/", 0) == 0;
            if (!inside || !files.count(source)) continue;
            // The nearest folder wins where two libraries compile one file.
            if (!owner.count(source) || folder.size() > ownerDepth[source]) {
                owner[source] = library;
                ownerDepth[source] = folder.size();
            }
        }
    }
    std::map<std::string, std::map<std::string, int>> folderCounts;
    for (const auto& [source, library] : owner)
        ++folderCounts[fs::path(source).parent_path().generic_string()][library];
    std::map<std::string, std::string> headers;
    for (const std::string& file : files) {
        if (IsSource(file)) continue;
        const std::string twin = Twin(files, file);
        if (!twin.empty()) {
            if (owner.count(twin)) headers[file] = owner.at(twin);
            continue;
        }
        auto counts = folderCounts.find(fs::path(file).parent_path().generic_string());
        if (counts == folderCounts.end()) continue;
        std::vector<std::pair<int, std::string>> ranked;
        for (const auto& [library, count] : counts->second) ranked.emplace_back(count, library);
        std::sort(ranked.rbegin(), ranked.rend());
        if (ranked.size() > 1 && ranked[0].first == ranked[1].first) {
            faults.push_back(file + " has no twin source, and its folder is " + ranked[0].second + "'s as much as " +
                             ranked[1].second + "'s: give it a source or move it");
            continue;
        }
        headers[file] = ranked[0].second;
    }
    owner.insert(headers.begin(), headers.end());
    return owner;
}

using AreaEdge = std::pair<std::string, std::string>;  // from, to

std::string Edge(const AreaEdge& edge) { return edge.first + " -> " + edge.second; }

// What is wrong between the table, the libraries and the includes.
std::vector<std::string> CheckAreas(const AreaTable& table, const LinkGraph& graph,
                                    const std::vector<Include>& includes) {
    std::vector<std::string> faults = table.faults;
    auto areaOf = [&](const std::string& library) {
        auto at = table.areaOf.find(library);
        return at == table.areaOf.end() ? std::string() : at->second;
    };
    auto hasSources = [&](const std::string& library) {
        auto at = graph.sources.find(library);
        return at != graph.sources.end() && !at->second.empty();
    };
    auto allowed = [&](const AreaEdge& edge) {
        auto at = table.edges.find(edge.first);
        return at != table.edges.end() && at->second.count(edge.second) > 0;
    };

    std::set<std::string> areas;
    for (const auto& [library, area] : table.areaOf) {
        areas.insert(area);
        if (!graph.folders.count(library))
            faults.push_back("the table names library " + library + ", which the build does not have");
    }
    for (const auto& [library, folder] : graph.folders)
        if (hasSources(library) && areaOf(library).empty())
            faults.push_back("library " + library + " (" + folder + ") is in no area of the table");
    for (const auto& [from, tos] : table.edges) {
        if (!areas.count(from)) faults.push_back("the table's edges start at " + from + ", which is no area");
        for (const std::string& to : tos)
            if (!areas.count(to)) faults.push_back("the table's edge " + Edge({from, to}) + " ends at no area");
    }

    // The links between areas, each with the first library link that makes
    // it. A library of no area and no sources is a name for what it links.
    std::function<void(const std::string&, std::set<std::string>&, std::set<std::string>&)> expand =
        [&](const std::string& library, std::set<std::string>& out, std::set<std::string>& seen) {
            if (!seen.insert(library).second) return;
            auto links = graph.links.find(library);
            if (links == graph.links.end()) return;
            for (const std::string& item : links->second) {
                if (!graph.folders.count(item)) continue;  // a package or a system library
                if (areaOf(item).empty() && !hasSources(item))
                    expand(item, out, seen);
                else
                    out.insert(item);
            }
        };
    std::map<AreaEdge, std::string> linked;
    std::map<std::string, std::set<std::string>> linksOf;  // area -> the areas it links
    for (const auto& [library, folder] : graph.folders) {
        const std::string from = areaOf(library);
        if (from.empty()) continue;
        std::set<std::string> out, seen;
        expand(library, out, seen);
        for (const std::string& other : out) {
            const std::string to = areaOf(other);
            if (to.empty() || to == from) continue;
            linked.emplace(AreaEdge{from, to}, library + " links " + other);
            linksOf[from].insert(to);
        }
    }

    // The includes between areas: where each edge is used, and where it
    // brings in code.
    std::map<AreaEdge, std::vector<std::string>> included, includedCode;
    for (const Include& include : includes) {
        const AreaEdge edge{areaOf(include.from), areaOf(include.to)};
        if (edge.first.empty() || edge.second.empty() || edge.first == edge.second) continue;
        included[edge].push_back(include.where);
        if (include.code) includedCode[edge].push_back(include.where);
    }

    for (const auto& [edge, where] : included)
        if (!allowed(edge))
            faults.push_back(Edge(edge) + " is included but not in the table: " + where.front() +
                             (where.size() > 1 ? " (and " + std::to_string(where.size() - 1) + " more)" : ""));
    for (const auto& [edge, how] : linked) {
        if (!allowed(edge)) faults.push_back(Edge(edge) + " is linked (" + how + ") but not in the table");
        if (!included.count(edge))
            faults.push_back(Edge(edge) + " is linked (" + how + ") but no file of " + edge.first +
                             " includes one of " + edge.second + ": drop the link");
    }
    for (const auto& [from, tos] : table.edges)
        for (const std::string& to : tos)
            if (!included.count({from, to}))
                faults.push_back("the table allows " + Edge({from, to}) + ", but no file of " + from +
                                 " includes one of " + to + ": drop the row");

    // Code of another area comes in only through a link, direct or passed on.
    std::map<std::string, std::set<std::string>> reaches;
    std::function<const std::set<std::string>&(const std::string&)> reach =
        [&](const std::string& from) -> const std::set<std::string>& {
        auto [at, fresh] = reaches.emplace(from, std::set<std::string>());
        if (!fresh) return at->second;  // done, or under way on a cycle of links
        std::set<std::string> all;
        for (const std::string& to : linksOf[from]) {
            all.insert(to);
            const std::set<std::string>& further = reach(to);
            all.insert(further.begin(), further.end());
        }
        return reaches[from] = all;
    };
    for (const auto& [edge, where] : includedCode)
        if (!reach(edge.first).count(edge.second))
            faults.push_back(Edge(edge) + " is included with code behind it (" + where.front() +
                             "), but no library of " + edge.first + " links one of " + edge.second +
                             ", directly or through another");

    // The layering reads one way: no area reaches itself through the table.
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& area) {
        state[area] = 1;
        path.push_back(area);
        auto edges = table.edges.find(area);
        if (edges != table.edges.end()) {
            for (const std::string& to : edges->second) {
                if (state[to] == 1) {
                    std::string cycle;
                    for (auto at = std::find(path.begin(), path.end(), to); at != path.end(); ++at)
                        cycle += *at + " -> ";
                    faults.push_back("the table's edges hold a cycle: " + cycle + to);
                } else if (state[to] == 0) {
                    visit(to);
                }
            }
        }
        path.pop_back();
        state[area] = 2;
    };
    for (const auto& [from, tos] : table.edges)
        if (state[from] == 0) visit(from);
    return faults;
}

// The includes between libraries that the tree's files make.
std::vector<Include> ReadIncludes(const Tree& tree, const std::set<std::string>& files,
                                  const std::map<std::string, std::string>& owner) {
    std::vector<Include> includes;
    for (const auto& [path, source] : tree.sources()) {
        auto from = owner.find(path);
        if (from == owner.end()) continue;
        ForEachInclude(tree, source, [&, &path = path](int number, const std::string& target) {
            auto to = owner.find(target);
            if (to == owner.end() || to->second == from->second) return;
            const std::string twin = IsSource(target) ? target : Twin(files, target);
            const bool code = !twin.empty() && owner.count(twin) && owner.at(twin) == to->second;
            includes.push_back(Include{from->second, to->second,
                                       path + ":" + std::to_string(number) + " includes " + target, code});
        });
    }
    return includes;
}

// The rows the includes ask for, to start a table from when the areas
// change: each library of no area yet stands as an area of its own.
std::vector<std::string> RowsTheIncludesAskFor(const AreaTable& table, const LinkGraph& graph,
                                               const std::vector<Include>& includes) {
    auto areaOf = [&](const std::string& library) {
        auto at = table.areaOf.find(library);
        return at == table.areaOf.end() ? library : at->second;
    };
    std::vector<std::string> rows;
    for (const auto& [library, sources] : graph.sources)
        if (!sources.empty() && !table.areaOf.count(library)) rows.push_back(library + " = " + library);
    std::map<std::string, std::set<std::string>> edges;
    for (const Include& include : includes)
        if (areaOf(include.from) != areaOf(include.to)) edges[areaOf(include.from)].insert(areaOf(include.to));
    for (const auto& [from, tos] : edges) {
        std::string row = from + " ->";
        for (const std::string& to : tos) row += " " + to;
        rows.push_back(row);
    }
    return rows;
}

std::string Listed(const std::vector<std::string>& lines) {
    std::ostringstream list;
    for (const std::string& line : lines) list << "\n  " << line;
    return list.str();
}

// A world of three areas, base <- mid <- top, each one library whose one
// source includes the area below; each case changes one thing about it.
struct World {
    AreaTable table;
    LinkGraph graph;
    std::vector<Include> includes;
};

World SmallWorld() {
    World w;
    for (const std::string area : {"base", "mid", "top"}) {
        w.table.areaOf[area + "_lib"] = area;
        w.graph.folders[area + "_lib"] = area;
        w.graph.sources[area + "_lib"] = {area + "/a.cpp"};
    }
    w.graph.links["mid_lib"] = {"base_lib", "Threads::Threads"};
    w.graph.links["top_lib"] = {"mid_lib"};
    w.table.edges["mid"] = {"base"};
    w.table.edges["top"] = {"mid"};
    w.includes = {{"mid_lib", "base_lib", "mid/a.cpp:1 includes base/a.h", true},
                  {"top_lib", "mid_lib", "top/a.cpp:1 includes mid/a.h", true}};
    return w;
}

TEST(AreaEdges, TheCheckFindsEachFaultOfABadGraph) {
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        std::vector<std::string> faults;  // each found fault holds one of these, in order
    } cases[] = {
        {"the world as it stands", [](World&) {}, {}},
        {"an include the table lacks",
         [](World& w) { w.includes.push_back({"top_lib", "base_lib", "top/a.cpp:2 includes base/a.h", true}); },
         {"top -> base is included but not in the table: top/a.cpp:2 includes base/a.h"}},
        // As players -> json was: declared, allowed, and no code uses it.
        {"a declared link no include uses",
         [](World& w) {
             w.graph.links["top_lib"].push_back("base_lib");
             w.table.edges["top"].insert("base");
         },
         {"top -> base is linked (top_lib links base_lib) but no file of top includes one of base: drop the link",
          "the table allows top -> base, but no file of top includes one of base: drop the row"}},
        {"a link and an include the table lacks",
         [](World& w) {
             w.graph.links["top_lib"].push_back("base_lib");
             w.includes.push_back({"top_lib", "base_lib", "top/a.cpp:2 includes base/a.h", true});
         },
         {"top -> base is included but not in the table",
          "top -> base is linked (top_lib links base_lib) but not in the table"}},
        {"a row no include uses", [](World& w) { w.table.edges["top"].insert("base"); },
         {"the table allows top -> base, but no file of top includes one of base: drop the row"}},
        {"code of an area no link reaches", [](World& w) { w.graph.links.erase("top_lib"); },
         {"top -> mid is included with code behind it (top/a.cpp:1 includes mid/a.h), but no library of top links "
          "one of mid"}},
        {"a header alone needs no link",
         [](World& w) {
             w.graph.links.erase("top_lib");
             w.includes[1].code = false;
         },
         {}},
        {"a library in no area",
         [](World& w) {
             w.graph.folders["extra_lib"] = "extra";
             w.graph.sources["extra_lib"] = {"extra/a.cpp"};
         },
         {"library extra_lib (extra) is in no area of the table"}},
        {"a library without sources stands for what it links",
         [](World& w) {
             w.graph.folders["wrap"] = "top";
             w.graph.links["wrap"] = {"mid_lib"};
             w.graph.links["top_lib"] = {"wrap"};
         },
         {}},
        {"a library the build lacks", [](World& w) { w.table.areaOf["gone_lib"] = "mid"; },
         {"the table names library gone_lib, which the build does not have"}},
        {"an edge to no area", [](World& w) { w.table.edges["top"].insert("nowhere"); },
         {"the table's edge top -> nowhere ends at no area", "the table allows top -> nowhere"}},
        {"a cycle",
         [](World& w) {
             w.table.edges["base"].insert("top");
             w.includes.push_back({"base_lib", "top_lib", "base/a.cpp:1 includes top/a.h", false});
         },
         {"the table's edges hold a cycle: base -> top -> mid -> base"}},
    };
    for (const Case& c : cases) {
        World w = SmallWorld();
        c.change(w);
        const std::vector<std::string> found = CheckAreas(w.table, w.graph, w.includes);
        ASSERT_EQ(found.size(), c.faults.size()) << c.name << ":" << Listed(found);
        for (size_t i = 0; i < found.size(); ++i)
            EXPECT_NE(found[i].find(c.faults[i]), std::string::npos) << c.name << ": " << found[i];
    }
}

TEST(AreaEdges, TheTableReadsItsRowsAndNamesWhatItCannotRead) {
    std::istringstream text(
        "# areas\n"
        "low  = low_a low_b   # two libraries\n"
        "high = high_a\n"
        "high -> low\n"
        "high -> other\n"
        "odd row\n"
        "again = low_b\n");
    const AreaTable table = ReadAreaTable(text);
    EXPECT_EQ(table.areaOf.at("low_a"), "low");
    EXPECT_EQ(table.areaOf.at("low_b"), "low");
    EXPECT_EQ(table.areaOf.at("high_a"), "high");
    EXPECT_EQ(table.edges.at("high"), (std::set<std::string>{"low", "other"}));
    EXPECT_EQ(table.faults, (std::vector<std::string>{
                                "area table line 6: neither \"<area> = <library> ...\" nor \"<area> -> <area> ...\"",
                                "area table line 7: library low_b is in low already"}));
}

TEST(AreaEdges, AFileBelongsToItsLibraryItsTwinOrItsFolder) {
    LinkGraph graph;
    graph.folders = {{"big", "lib"}, {"small", "lib"}, {"far", "other"}, {"pair_a", "two"}, {"pair_b", "two"}};
    graph.sources = {{"big", {"lib/a.cpp", "lib/b.cpp"}},
                     {"small", {"lib/c.cpp"}},
                     // A file of another folder stays its own folder's.
                     {"far", {"other/d.cpp", "lib/a.cpp"}},
                     {"pair_a", {"two/e.cpp"}},
                     {"pair_b", {"two/f.cpp"}}};
    const std::set<std::string> files = {"lib/a.cpp", "lib/b.cpp", "lib/c.cpp", "lib/c.h",     "lib/only.h",
                                         "other/d.cpp", "two/e.cpp", "two/f.cpp", "two/lone.h", "lib/tests/t.cpp",
                                         "lib/main.cpp", "lib/main.h"};
    std::vector<std::string> faults;
    const std::map<std::string, std::string> owner = FileLibraries(graph, files, faults);
    const std::map<std::string, std::string> expected = {
        {"lib/a.cpp", "big"},  {"lib/b.cpp", "big"},   {"lib/c.cpp", "small"}, {"lib/c.h", "small"},
        {"lib/only.h", "big"}, {"other/d.cpp", "far"}, {"two/e.cpp", "pair_a"}, {"two/f.cpp", "pair_b"}};
    EXPECT_EQ(owner, expected);  // tests, entries and their headers are no library's
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("two/lone.h has no twin source"), std::string::npos) << faults[0];
}

TEST(AreaEdges, TheTreeHoldsItsTable) {
    const char* build = getenv("BOX_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "BOX_BUILD_DIR names the build whose link graph is read";
    std::ifstream graphFile(fs::path(build) / "link_graph.txt");
    ASSERT_TRUE(graphFile) << "no link_graph.txt in " << build << ": configure with BOX_TESTS=ON";
    const LinkGraph graph = ReadLinkGraph(graphFile);
    std::ifstream tableFile(TreeTop() / "tools/tests/area_edges.txt");
    ASSERT_TRUE(tableFile);
    const AreaTable table = ReadAreaTable(tableFile);
    ASSERT_TRUE(graph.sources.count("brenlow_kvm")) << "the link graph lists no brenlow_kvm";

    Tree tree(TreeTop());
    std::set<std::string> files;
    for (const auto& [path, source] : tree.sources()) files.insert(path);
    std::vector<std::string> faults;
    const std::map<std::string, std::string> owner = FileLibraries(graph, files, faults);
    const std::vector<Include> includes = ReadIncludes(tree, files, owner);
    EXPECT_GT(includes.size(), 0u);  // the reading found includes between libraries at all
    const std::vector<std::string> found = CheckAreas(table, graph, includes);
    faults.insert(faults.end(), found.begin(), found.end());
    EXPECT_TRUE(faults.empty()) << "the areas and their table disagree:" << Listed(faults)
                                << "\nthe rows the includes ask for:"
                                << Listed(RowsTheIncludesAskFor(table, graph, includes));
}

}  // namespace

#include "command_runner.h"

#include "box_root.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace box {
namespace {

struct Staged {
    std::string output;
    int status;
};

std::mutex g_mutex;
std::map<std::string, Staged> g_staged;

std::string FirstWordBase(const std::string& command) {
    size_t start = command.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    size_t end = command.find_first_of(" \t;|&", start);
    std::string word = command.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

}  // namespace

std::string CommandJournalPath() { return "/.box/commands.log"; }

int RunCommand(const std::string& command, std::string* output) {
    std::lock_guard<std::mutex> lock(g_mutex);
    MakeBoxDirs("/.box");
    {
        std::ofstream journal(HostPath(CommandJournalPath()), std::ios::app);
        std::string line = command;
        for (char& c : line)
            if (c == '\n') c = ' ';
        journal << line << '\n';
    }

    const Staged* best = nullptr;
    size_t bestLen = 0;
    for (const auto& [prefix, staged] : g_staged) {
        if (command.compare(0, prefix.size(), prefix) == 0 && (best == nullptr || prefix.size() >= bestLen)) {
            best = &staged;
            bestLen = prefix.size();
        }
    }
    if (best) {
        if (output) *output = best->output;
        return best->status;
    }
    std::string word = FirstWordBase(command);
    if (output) {
        output->clear();
        if (!word.empty()) {
            std::ifstream stub(HostPath("/.box/stubs/" + word));
            if (stub) {
                std::stringstream text;
                text << stub.rdbuf();
                *output = text.str();
            }
        }
    }
    return 0;
}

std::vector<std::string> ReadCommandJournal() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> lines;
    std::ifstream journal(HostPath(CommandJournalPath()));
    for (std::string line; std::getline(journal, line);) lines.push_back(line);
    return lines;
}

void ClearCommandJournal() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::remove(HostPath(CommandJournalPath()).c_str());
}

void SetCommandOutput(const std::string& prefix, const std::string& output, int status) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_staged[prefix] = Staged{output, status};
}

void ClearCommandOutputs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_staged.clear();
}

}  // namespace box

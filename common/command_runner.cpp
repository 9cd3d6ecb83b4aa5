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
    int seconds;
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

bool IsPlainPathChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-';
}

bool IsWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Recognises "cat <path>" and "cat <path> | awk '/<word>/'" (blanks around the
// parts allowed); anything else, and paths with shell characters or "..",
// are not this form.
bool ParseReadOnlyCat(const std::string& command, std::string* path, std::string* word) {
    size_t i = command.find_first_not_of(' ');
    if (i == std::string::npos || command.compare(i, 4, "cat ") != 0) return false;
    i = command.find_first_not_of(' ', i + 4);
    if (i == std::string::npos || command[i] != '/') return false;
    size_t end = i;
    while (end < command.size() && IsPlainPathChar(command[end])) ++end;
    *path = command.substr(i, end - i);
    if (path->find("..") != std::string::npos) return false;
    word->clear();
    i = command.find_first_not_of(' ', end);
    if (i == std::string::npos) return true;
    if (command.compare(i, 1, "|") != 0) return false;
    i = command.find_first_not_of(' ', i + 1);
    if (i == std::string::npos || command.compare(i, 6, "awk '/") != 0) return false;
    i += 6;
    size_t w = i;
    while (w < command.size() && IsWordChar(command[w])) ++w;
    if (w == i || command.compare(w, 2, "/'") != 0) return false;
    *word = command.substr(i, w - i);
    return command.find_first_not_of(' ', w + 2) == std::string::npos;
}

int AnswerReadOnlyCat(const std::string& path, const std::string& word, std::string* output) {
    std::ifstream file(HostPath(path), std::ios::binary);
    if (!file) {
        if (output) output->clear();
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (!output) return 0;
    if (word.empty()) {
        *output = text.str();
        return 0;
    }
    output->clear();
    const std::string all = text.str();
    size_t start = 0;
    while (start < all.size()) {
        size_t nl = all.find('\n', start);
        size_t stop = nl == std::string::npos ? all.size() : nl;
        std::string line = all.substr(start, stop - start);
        if (line.find(word) != std::string::npos) *output += line + "\n";
        start = stop + 1;
    }
    return 0;
}

// The answer to one command: what it prints, its status and how long it
// would run.
int Answer(const std::string& command, std::string* output, int* seconds);

}  // namespace

std::string CommandJournalPath() { return "/.box/commands.log"; }

int RunCommand(const std::string& command, std::string* output) {
    int seconds = 0;
    return Answer(command, output, &seconds);
}

int RunCommand(const std::string& command, std::string* output, const CommandLimits& limits) {
    std::string text;
    int seconds = 0;
    int status = Answer(command, &text, &seconds);
    if (limits.seconds > 0 && (seconds == kRunsForever || seconds > limits.seconds)) status = kCommandStopped;
    if (limits.maxOutput > 0 && text.size() > limits.maxOutput) {
        text.resize(limits.maxOutput);
        status = kCommandStopped;
    }
    if (output) *output = std::move(text);
    return status;
}

namespace {

int Answer(const std::string& command, std::string* output, int* seconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    MakeStateDirs("/.box");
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
        *seconds = best->seconds;
        return best->status;
    }
    std::string catPath, catWord;
    if (ParseReadOnlyCat(command, &catPath, &catWord)) return AnswerReadOnlyCat(catPath, catWord, output);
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

}  // namespace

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

void SetCommandOutput(const std::string& prefix, const std::string& output, int status, int seconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_staged[prefix] = Staged{output, status, seconds};
}

void ClearCommandOutputs() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_staged.clear();
}

}  // namespace box

#include "testing/temp_root.h"

#include "box_root.h"
#include "command_runner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace box::testing {

TempRoot::TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "boxroot.XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (!made) {
        ADD_FAILURE() << "cannot make a temporary root";
        return;
    }
    path_ = made;
    SetRoot(path_);
    ClearCommandOutputs();
}

TempRoot::~TempRoot() {
    ClearCommandOutputs();
    if (path_.empty()) return;
    // A thread of the code under test (a display timer, a register journal)
    // may still make a file while the tree is walked; the last rmdir then
    // fails and the root would stay behind. Walk again until it is gone.
    for (int attempt = 0; attempt < 250; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (!std::filesystem::exists(path_, ec)) return;
        usleep(20 * 1000);
    }
    ADD_FAILURE() << "temporary root " << path_ << " could not be removed";
}

std::string TempRoot::Host(const std::string& boxPath) const { return path_ + boxPath; }

bool TempRoot::WriteFile(const std::string& boxPath, const std::string& contents) const {
    std::filesystem::path p(Host(boxPath));
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << contents;
    return static_cast<bool>(out);
}

std::string TempRoot::ReadFile(const std::string& boxPath) const {
    std::ifstream in(Host(boxPath), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool TempRoot::Exists(const std::string& boxPath) const { return std::filesystem::exists(Host(boxPath)); }

}  // namespace box::testing

#pragma once

#include <string>

#include <gtest/gtest.h>

namespace box::testing {

// A fresh filesystem root in a temporary folder for the lifetime of the
// object; removed again afterwards.
class TempRoot {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    // Host path of a box path under this root.
    std::string Host(const std::string& boxPath) const;
    // Writes a whole file (creating parent folders); returns false on failure.
    bool WriteFile(const std::string& boxPath, const std::string& contents) const;
    // Reads a whole file; empty when missing.
    std::string ReadFile(const std::string& boxPath) const;
    bool Exists(const std::string& boxPath) const;

private:
    std::string path_;
};

// Fixture: each test gets its own root.
class BoxTest : public ::testing::Test {
protected:
    TempRoot root_;
};

}  // namespace box::testing

#pragma once
// A fresh folder for one test, removed with everything in it afterwards.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Engine/core/String.h"

class TempDir {
public:
    TempDir() {
        mPath = std::filesystem::temp_directory_path() /
                ("engine_test_" + std::to_string(::getpid()) + "_" + std::to_string(sCounter++));
        std::filesystem::create_directories(mPath);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // A path in the folder as the engine takes it, and as the system does.
    String File(const char* name) const { return String((mPath / name).string().c_str()); }
    std::filesystem::path Native(const char* name) const { return mPath / name; }
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
    static inline int sCounter = 0;
};

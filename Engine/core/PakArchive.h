#pragma once
// Package files (.pak): one file bundling a tree of asset files. The
// directory tree is stored scrambled and read whole when the package is
// opened; entries are read in place from the package file through entry
// streams (PackageFile.h). The format is described in docs/formats/pak.md.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/core/APackage.h"
#include "Engine/core/File.h"

// The version byte a package must carry.
constexpr uint8_t kPakVersion = 1;
// Start state of the directory scrambler; the tools that build packages
// use the same values.
constexpr int32_t kPakScramblerStartCounter = 5;
constexpr uint8_t kPakScramblerStartPrevious = 0xA7;
// Kind bytes of directory children.
constexpr uint8_t kPakKindEnd = 0;
constexpr uint8_t kPakKindFolder = 1;
constexpr uint8_t kPakKindFile = 2;
// Limits that a sound package never reaches; beyond them the directory is
// taken as damaged.
constexpr int32_t kPakMaxNameLength = 1024;
constexpr int kPakMaxDepth = 64;

// Undoes the scrambling of directory bytes, run after run, the state
// carrying over from one run to the next.
class AByteScrambler {
public:
    void Reset(int32_t counter = kPakScramblerStartCounter, uint8_t previous = kPakScramblerStartPrevious) {
        mCounter = counter;
        mPrevious = previous;
    }
    void Unscramble(uint8_t* bytes, size_t count);
    // The inverse, for tools that write packages.
    void Scramble(uint8_t* bytes, size_t count);

private:
    int32_t mCounter = kPakScramblerStartCounter;
    uint8_t mPrevious = kPakScramblerStartPrevious;
};

struct APackageEntry {
    String name;
    uint32_t crc = 0;        // CRC-32 of the content, from the directory
    int32_t size = 0;        // content size, from the directory
    int32_t storedSize = 0;  // bytes of entry data in the package file
    int32_t dataOffset = 0;  // where the entry data begins in the package file
};

class APackageDir {
public:
    String name;
    std::map<String, std::unique_ptr<APackageDir>> folders;
    std::map<String, std::unique_ptr<APackageEntry>> files;

    // Lookups of a path relative to this folder, already lower-cased; '\'
    // and '/' both separate; an empty name (leading or doubled separator)
    // matches nothing; a separator after the last name is ignored.
    const APackageEntry* FindFile(const WString& path) const;
    const APackageDir* FindFolder(const WString& path) const;

    // Calls visit for every file below this folder with its path.
    void ForEachFile(const WString& prefix,
                     const std::function<void(const WString&, const APackageEntry&)>& visit) const;
};

// Cuts the part before the first separator off path and returns it; the
// whole path (leaving it empty) when there is none.
WString SplitPathHead(WString& path);

class APakArchive : public APackage {
public:
    // Opens the package file at path (relative to the working folder).
    explicit APakArchive(const String& path);
    // The source named name, read from the package file at a native path.
    APakArchive(const String& name, const std::string& diskPath);
    // The source named name, read from an already open file, which it
    // takes (a memory file, for instance).
    APakArchive(const String& name, AFile* packageFile);
    ~APakArchive() override;

    // Whether the package passed every check when it was read.
    bool IsValid() const { return mValid; }

    bool IsArchive() const override { return true; }
    bool Exists(const String& path) override;
    bool FolderExists(const String& path) override;
    AFile* Open(const String& path, int32_t flags) override;
    uint32_t ReadEntry(AFile* entry, void* buffer, uint32_t count) override;
    void WriteEntry(AFile* entry, const void* data, uint32_t count) override;

    const APackageEntry* FindEntry(const String& path) const;
    // Every file of a valid package with its path ('\' separated).
    void ForEachFile(const std::function<void(const WString&, const APackageEntry&)>& visit) const;

private:
    void Load();
    void Invalidate();

    std::unique_ptr<AFile> mFile;
    std::unique_ptr<APackageDir> mRoot;
    bool mValid = false;
    // Entry streams share the package file: each seek-and-read is one step.
    std::mutex mFileLock;
};

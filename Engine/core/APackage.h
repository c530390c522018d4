#pragma once
// A source of the file store: a folder or a package file. It keeps a
// registry of every file it has handed out until that file is closed.

#include <cstdint>
#include <map>
#include <mutex>

#include "Engine/core/String.h"

class AFile;

class APackage {
public:
    explicit APackage(const String& name) : mName(name) {}
    virtual ~APackage();
    APackage(const APackage&) = delete;
    APackage& operator=(const APackage&) = delete;

    virtual bool IsArchive() const = 0;
    virtual bool Exists(const String& path) = 0;
    virtual bool FolderExists(const String& path) { (void)path; return false; }
    virtual AFile* Open(const String& path, int32_t flags) = 0;
    // Called by every file's Close on its owner.
    virtual void OnFileClosed(AFile* file);
    virtual uint32_t ReadEntry(AFile* entry, void* buffer, uint32_t count) { (void)entry; (void)buffer; (void)count; return 0; }
    virtual void WriteEntry(AFile* entry, const void* data, uint32_t count) { (void)entry; (void)data; (void)count; }

    const String& GetName() const { return mName; }
    size_t OpenFileCount() const;

protected:
    // Registers a handed-out file under its name.
    void checkOpenedFile(AFile* file, const String& name);

    String mName;

private:
    // Handed-out files are opened and closed from the loading and editor threads.
    mutable std::mutex mFilesLock;
    std::map<AFile*, String> mOpenFiles;
};

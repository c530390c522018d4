#pragma once
// The file store: every asset file is read through it. It searches its
// sources in order - the folder "..\Assets\", the root folder named by
// "resource.ini", then the package files found in "..\Assets\" - and hands
// out a new file from the first source that holds the path.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Engine/core/APackage.h"
#include "Engine/core/File.h"

// A folder on disk as a store source. Its name is the folder as written in
// configuration (relative to the working folder it was made with, or
// absolute); paths inside it are resolved ignoring case (PathResolver.h).
class AFolder : public APackage {
public:
    AFolder(const String& name, const std::string& workFolder);

    bool IsArchive() const override { return false; }
    bool Exists(const String& path) override;
    // Opens the file with the DiskFile flags; with kFileCreate a missing
    // file is created in folders that exist. The file's name is the path.
    AFile* Open(const String& path, int32_t flags) override;

    // The native path of a file of this folder: an existing one, or with
    // forCreate where a new one would go. False for a refused path or a
    // missing file (or folder, with forCreate).
    bool ResolveFile(const String& path, std::string& out, bool forCreate = false);

private:
    // The folder that the name's folder part names, found on first use.
    bool BaseFolder(std::string& out);

    std::string mWorkFolder;
    WString mFolderPart;  // the name up to its last separator
    WString mNamePrefix;  // a name without a closing separator joins its last part to every path
    std::mutex mBaseLock;
    std::string mBase;
};

class CStore {
public:
    // The store of the process's working folder.
    CStore();
    // The store seen from workFolder (a native path): "..\Assets\" and
    // "resource.ini" are taken relative to it.
    explicit CStore(const std::string& workFolder);
    ~CStore();
    CStore(const CStore&) = delete;
    CStore& operator=(const CStore&) = delete;

    // Appends a source, which the store then owns; false (and the source
    // destroyed) when a source of the same name is already there.
    bool AddSource(APackage* source);
    // The first source that holds the path, or null.
    APackage* FindSource(const String& path);
    // A new file from the first source that holds the path; the caller
    // deletes it, which closes it. Null when no source holds it or the path
    // leaves the asset tree.
    AFile* OpenFile(const String& path, int32_t flags);
    // The holding source's name followed by the path; empty when none holds
    // it. This is the name as configured, not a disk path: to reach the disk,
    // ask the folder source (AFolder::ResolveFile) or the resolver.
    String GetFullPath(const String& path);
    // The disk file a save of path goes to, so that OpenFile reads back what
    // was saved: the file in the first folder source that holds the path,
    // else the place in the first folder source whose folders exist. False
    // for a path that leaves the asset tree or that no folder can take.
    bool ResolveForWrite(const String& path, std::string& native);

    size_t GetSourceCount() const;
    APackage* GetSource(size_t index) const;
    const std::string& GetWorkFolder() const { return mWorkFolder; }

private:
    void Build();

    std::string mWorkFolder;
    // Sources are added while the store is built and read from the loading
    // and editor threads afterwards.
    mutable std::shared_mutex mLock;
    std::vector<APackage*> mSources;
    std::map<String, APackage*> mByName;
};

// The engine's store, set by the start-up's "Store" step; null before.
extern CStore* gStore;
inline CStore* GetStore() { return gStore; }

// Opens an asset file for reading through the store (the caller deletes
// it); null when missing or before the store exists.
AFile* OpenAssetFile(const String& path);
// Reads a whole asset file into a memory file; false when it is missing or
// cannot be read.
bool ReadAssetFile(const String& path, MemFile& mem);
// Asks the system to start reading an asset file from disk in the
// background, for a read a moment later (a hint: nothing happens for a
// file in an archive or a missing one).
void PrefetchAssetFile(const String& path);
// Writes a whole asset file where the store reads it back
// (CStore::ResolveForWrite), through a temporary file and a rename; false,
// logged, when it cannot be written (the old file is then left whole).
bool WriteAssetFile(const String& path, const void* data, size_t size);

// Bytes read once and handed to every reader of the same files on one
// thread: a level load reads each of its files once, judges the bytes and
// then lets the readers of the subsystems take exactly those bytes instead
// of the disk's (which may have changed meanwhile). A path given no bytes
// reads as missing. Paths are store paths, matched whatever their letter
// case and separators.
class AssetReadOverlay {
public:
    void Add(const String& path, std::shared_ptr<const std::string> bytes);
    // True when the overlay answers for the path; bytes is then null for a
    // missing file.
    bool Find(const String& path, std::shared_ptr<const std::string>& bytes) const;

private:
    static WString Key(const String& path);
    std::map<WString, std::shared_ptr<const std::string>> mFiles;
};
// While one lives, CStore::OpenFile on its thread answers from the overlay
// for the paths it holds, and for the others from the overlays of the
// scopes around it, innermost first (scopes nest); its end puts back the
// scopes that were in force before. The caller keeps the overlay alive
// meanwhile.
class AssetReadOverlayScope {
public:
    explicit AssetReadOverlayScope(const AssetReadOverlay& overlay);
    ~AssetReadOverlayScope();
    AssetReadOverlayScope(const AssetReadOverlayScope&) = delete;
    AssetReadOverlayScope& operator=(const AssetReadOverlayScope&) = delete;

    // Whether an overlay in force on this thread answers for the path.
    static bool Find(const String& path, std::shared_ptr<const std::string>& bytes);

private:
    const AssetReadOverlay& mOverlay;
    const AssetReadOverlayScope* mPrevious;
};

// While set on a thread, that thread's WriteAssetFile calls go to the
// redirect instead (a level save collects the files of every subsystem into
// one set of temporaries this way). An empty function ends it.
using AssetWriteRedirect = std::function<bool(const String& path, const void* data, size_t size)>;
void SetAssetWriteRedirect(AssetWriteRedirect redirect);

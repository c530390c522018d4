#include "Engine/core/APackage.h"

#include "Engine/core/Assert.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"

APackage::~APackage() {
    bool filesOpen = false;
    {
        std::lock_guard<std::mutex> lock(mFilesLock);
        filesOpen = !mOpenFiles.empty();
        // The files outlive us: make sure their Close will not call back.
        for (auto& [file, name] : mOpenFiles) file->SetOwner(nullptr);
    }
    // Reported without the lock: the host's handler may take its time.
    if (filesOpen) ENGINE_ASSERT_IN(0, u"Some files are opened by this package!", "APackage::~APackage");
}

void APackage::checkOpenedFile(AFile* file, const String& name) {
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(mFilesLock);
        auto [it, inserted] = mOpenFiles.try_emplace(file, name);
        if (!inserted) it->second = name;
        registered = !inserted;
    }
    if (registered) ENGINE_ASSERT_IN(0, u"This file already registered!", "APackage::checkOpenedFile");
}

void APackage::OnFileClosed(AFile* file) {
    std::lock_guard<std::mutex> lock(mFilesLock);
    mOpenFiles.erase(file);
}

size_t APackage::OpenFileCount() const {
    std::lock_guard<std::mutex> lock(mFilesLock);
    return mOpenFiles.size();
}

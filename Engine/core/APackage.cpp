#include "Engine/core/APackage.h"

#include "Engine/core/File.h"
#include "Engine/core/Logger.h"

APackage::~APackage() {
    std::lock_guard<std::mutex> lock(mFilesLock);
    if (!mOpenFiles.empty()) {
        CLogger::Instance().Write(
            String(Format(u"[APackage::~APackage] Some files are opened by this package! (%s)\n", mName.c_str())),
            kLogCrash);
        // The files outlive us: make sure their Close will not call back.
        for (auto& [file, name] : mOpenFiles) file->SetOwner(nullptr);
    }
}

void APackage::checkOpenedFile(AFile* file, const String& name) {
    std::lock_guard<std::mutex> lock(mFilesLock);
    auto [it, inserted] = mOpenFiles.try_emplace(file, name);
    if (!inserted) {
        CLogger::Instance().Write(String(u"[APackage::checkOpenedFile] This file already registered!\n"), kLogCrash);
        it->second = name;
    }
}

void APackage::OnFileClosed(AFile* file) {
    std::lock_guard<std::mutex> lock(mFilesLock);
    mOpenFiles.erase(file);
}

size_t APackage::OpenFileCount() const {
    std::lock_guard<std::mutex> lock(mFilesLock);
    return mOpenFiles.size();
}

#include "Engine/core/APackage.h"

#include "Engine/core/Assert.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"

namespace {

// The registry's two reports carry the source name and the lines they are
// known by, each with a switch of its own.
std::atomic<int32_t> gFilesOpenSite{1};
std::atomic<int32_t> gRegisteredSite{1};

void ReportRegistry(const char16_t* message, int32_t line, const char* function, std::atomic<int32_t>& site) {
    if (gAssertEnabled.load(std::memory_order_relaxed) && site.load(std::memory_order_relaxed))
        ShowAssertDialog(message, "0", line, function, "APackage", &site);
}

}  // namespace

APackage::~APackage() {
    bool filesOpen = false;
    {
        std::lock_guard<std::mutex> lock(mFilesLock);
        filesOpen = !mOpenFiles.empty();
        // The files outlive us: make sure their Close will not call back.
        for (auto& [file, name] : mOpenFiles) file->SetOwner(nullptr);
    }
    // Reported without the lock: the host's handler may take its time.
    if (filesOpen) ReportRegistry(u"Some files are opened by this package!", 12, "APackage::~APackage", gFilesOpenSite);
}

void APackage::checkOpenedFile(AFile* file, const String& name) {
    bool registered = false;
    {
        std::lock_guard<std::mutex> lock(mFilesLock);
        auto [it, inserted] = mOpenFiles.try_emplace(file, name);
        if (!inserted) it->second = name;
        registered = !inserted;
    }
    if (registered)
        ReportRegistry(u"This file already registered!", 19, "APackage::checkOpenedFile", gRegisteredSite);
}

void APackage::OnFileClosed(AFile* file) {
    std::lock_guard<std::mutex> lock(mFilesLock);
    mOpenFiles.erase(file);
}

size_t APackage::OpenFileCount() const {
    std::lock_guard<std::mutex> lock(mFilesLock);
    return mOpenFiles.size();
}

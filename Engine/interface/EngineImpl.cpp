/*
 * Runs the engine's start-up and its level creation, loading and saving, one at a time on a worker
 * thread, while the editor's thread keeps drawing and asking for state. Each task method stores
 * the new level record, hands a body to StartTask and returns; the outcome arrives later through
 * the listener's OnTaskDone. The record is shared by both threads under mInfoLock, and a failed
 * task puts the earlier one back. Start must come before level work, and Shutdown waits for the
 * worker before it releases the device objects, lists and managers.
 */
#include "Engine/interface/EngineImpl.h"

#include <algorithm>
#include <cstring>

#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/MinimapFile.h"
#include "Engine/interface/RenderTurn.h"
#include "Engine/interface/SingletonManager.h"
#include "Engine/math/FastMath.h"
#include "platform/gfx/GfxSprite.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

constexpr int32_t kMinimapTargetSize = 512;

// Copies up to the source's zero or 259 units, whichever comes first, then closes the text; a
// longer one is cut. The destination must hold LevelInfo::kTextLength units, which the record's
// texts and EngineTaskResult::detail do.
void CopyText(char16_t* dst, const char16_t* src) {
    size_t n = 0;
    for (; n + 1 < LevelInfo::kTextLength && src[n]; ++n)
        dst[n] = src[n];
    dst[n] = 0;
}

// Null until the device wrapper exists, so start-up code tests the answer before using it.
GfxDevice* CurrentDevice() {
    CD3dDevice* wrapper = CD3dDevice::Instance();
    return wrapper ? wrapper->GetDevice() : nullptr;
}

// Takes the pointer by reference to clear it, so a second release of the same member does nothing.
template <class T>
void ReleaseObject(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

uint32_t EngineImage::Pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    uint32_t v = 0;
    // Four bytes per pixel, rows without padding: at width 4, pixel (1, 2) starts at byte (2 * 4 +
    // 1) * 4 = 36. On a little-endian machine the bytes 10 20 30 FF (B, G, R, A) read as
    // 0xFF302010. The copy avoids an unaligned 32-bit read.
    std::memcpy(&v, pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, 4);
    return v;
}

extern "C" CEngine* ENGINE_CreateInstsnce(AWindow* window) { return new CEngineImpl(window); }

// The cast is needed because CEngine's destructor is protected. The CEngineImpl destructor waits
// for a running task and frees both lists, but releasing the device objects and managers takes a
// Shutdown call beforehand.
extern "C" void ENGINE_DeleteInstsnce(CEngine* engine) { delete static_cast<CEngineImpl*>(engine); }

extern "C" int32_t ENGINE_CheckLevelName(const char16_t* name, char16_t* why, int32_t whyLength) {
    size_t n = 0;
    // The bound is tested before name[n] is read, so a record without a closing zero is read for
    // 260 units and no further.
    while (name && n < size_t(LevelInfo::kTextLength) && name[n])
        ++n;
    // A name that fills the record (no room for its closing zero) is too long.
    const WString reason = name ? CheckLevelName(WString(name, n)) : WString(u"no level name");
    if (why && whyLength > 0) {
        // One unit is kept for the closing zero: with whyLength 10 the 13 units of "no level name"
        // are cut to 9. For a valid name the reason is empty and why becomes an empty text.
        const size_t kept = std::min(reason.size(), size_t(whyLength) - 1);
        std::copy_n(reason.begin(), kept, why);
        why[kept] = u'\0';
    }
    return reason.empty() ? 1 : 0;
}

CEngineImpl::CEngineImpl(AWindow* window) : mRenderWindow(window), mTasks(MakeEditorLevelTasks()) {}

CEngineImpl::~CEngineImpl() {
    // The worker uses this object's members, so it has to end before the lists are freed.
    WaitForTask();
    FreeLevelList();
    FreeSoundList();
}

void CEngineImpl::SetLevelTasks(std::unique_ptr<ALevelTasks> tasks) {
    // A running task calls through mTasks, so the old object may be replaced only after the task
    // ends. Passing null brings back the editor's own tasks.
    WaitForTask();
    mTasks = tasks ? std::move(tasks) : MakeEditorLevelTasks();
}

// Returns at once when there is no thread to collect. A thread whose task has ended still counts
// as joinable, so it is collected here too.
void CEngineImpl::WaitForTask() {
    std::lock_guard<std::mutex> lock(mTaskLock);
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();  // asked from the task's own completion call
        else
            mThread.join();
    }
}

// Starts body on the worker if no task is running. On false the body never runs and OnTaskDone is
// not called; on true the task has merely begun. The running flag is tested and set under
// mTaskLock, so two callers cannot both get through.
bool CEngineImpl::StartTask(EngineTask kind, CEngineListener* listener, TaskBody body) {
    std::lock_guard<std::mutex> lock(mTaskLock);
    if (mTaskRunning.load()) {
        CLogger::Instance().Write(String(u"Engine: a task is running, the new one is refused\n"), kLogMain);
        return false;
    }
    // The last task is over, but its thread may still be inside OnTaskDone. It must be joined or
    // detached before mThread is assigned, since assigning over a joinable std::thread ends the
    // program. A task started from OnTaskDone runs on that very thread, which cannot join itself.
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
    if (kind != kTaskInitialise)
        mLevelReady.store(0);
    // The kind is stored before the running flag, so RenderFrame, which reads them in the opposite
    // order, never pairs a running task with the previous kind.
    mTaskKind.store(kind);
    mTaskRunning.store(true);
    mThread = std::thread([this, kind, listener, body = std::move(body)] {
        EngineTaskResult result = body(listener);
        result.task = kind;
        // Readiness follows whether a level is loaded, not the task's result: after a refused load
        // the level that was open becomes ready again.
        if (kind != kTaskInitialise)
            mLevelReady.store(mTasks->LevelLoaded() ? 1 : 0);
        // Cleared before the listener is told, so that OnTaskDone may start the next task.
        mTaskRunning.store(false);
        if (listener)
            listener->OnTaskDone(result);
    });
    return true;
}

// ---- slots 0 to 2, 5, 16, 18, 20 to 23

bool CEngineImpl::InitMath() {
    FastMath::Init(true, true, true, true);
    return true;
}

// True means that start-up has begun; its result comes through OnTaskDone. mStarted stays set even
// if start-up then fails, so another Start needs a Shutdown first.
bool CEngineImpl::Start(int32_t previewWidth, int32_t previewHeight, int32_t minimapWidth, int32_t minimapHeight) {
    FastMath::Init(true, true, true, true);
    if (mStarted) {
        CLogger::Instance().Write(String(u"Engine: already started\n"), kLogMain);
        return false;
    }
    if (mTaskRunning.load())
        return false;
    mPreviewWidth = previewWidth;
    mPreviewHeight = previewHeight;
    mMinimapWidth = minimapWidth;
    mMinimapHeight = minimapHeight;
    mLevelReady.store(0);
    // A host that shows no reports gets the engine's handler: reports go to
    // the crash log (once per site and level), never to standard error.
    if (!GetAssertHandler()) {
        SetAssertHandler(QuietAssertHandler, nullptr);
        mQuietReports = true;
    }
    mStarted = StartTask(kTaskInitialise, mListener.load(),
                         [this](CEngineListener* listener) { return RunInitialisation(listener); });
    return mStarted;
}

EngineTaskResult CEngineImpl::RunInitialisation(CEngineListener* listener) {
    EngineTaskResult result;
    auto fail = [&result](const char16_t* why) {
        result.result = E_FAIL;
        CopyText(result.detail, why);
        CLogger::Instance().Write(String(Format(u"Engine: %s\n", why)), kLogMain);
    };
    // The managers come first because the device used for the render targets is looked up only
    // after they are up.
    if (!CSingletonManager::initEditor(mRenderWindow, listener)) {
        fail(u"the start-up of the managers failed");
    } else {
        mTasks->LoadEditorResources(listener);
        if (CreateDeviceObjects(CurrentDevice())) {
            ListLevels();
            BuildSoundList();
        } else {
            fail(u"the preview and minimap targets could not be made");
        }
    }
    // The device was made here; the editor's thread draws from now on.
    if (GfxDevice* device = CurrentDevice())
        device->ReleaseThreadContext();
    return result;
}

// Stops at the first failure and leaves what was already made in the members, where
// ReleaseDeviceObjects finds it.
bool CEngineImpl::CreateDeviceObjects(GfxDevice* device) {
    if (!device)
        return false;
    // Sizes of zero or less become 1; without this, -1 would turn into 4294967295 as an unsigned
    // width.
    const uint32_t pw = uint32_t(std::max(mPreviewWidth, 1)), ph = uint32_t(std::max(mPreviewHeight, 1));
    constexpr uint32_t m = kMinimapTargetSize;
    return GfxCreateSprite(device, &mSprite) >= 0 &&
           device->CreateTexture(pw, ph, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                 &mPreviewTarget, nullptr) >= 0 &&
           mPreviewTarget->GetSurfaceLevel(0, &mPreviewTargetSurface) >= 0 &&
           device->CreateTexture(pw, ph, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &mPreviewCopy,
                                 nullptr) >= 0 &&
           mPreviewCopy->GetSurfaceLevel(0, &mPreviewCopySurface) >= 0 &&
           device->CreateTexture(m, m, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &mMinimapTarget,
                                 nullptr) >= 0 &&
           device->CreateTexture(m, m, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &mMinimapCrop,
                                 nullptr) >= 0 &&
           CreateDepthSurfaces(device);
}

void CEngineImpl::ReleaseDeviceObjects() {
    ReleaseObject(mSprite);
    ReleaseObject(mPreviewTargetSurface);
    ReleaseObject(mPreviewTarget);
    ReleaseObject(mPreviewCopySurface);
    ReleaseObject(mPreviewCopy);
    ReleaseObject(mMinimapTarget);
    ReleaseObject(mMinimapCrop);
    ReleaseObject(mPreviewDepth);
    ReleaseObject(mMinimapDepth);
}

void CEngineImpl::Shutdown() {
    // The worker may be using the device, the lists and the managers, so nothing is released until
    // it ends.
    WaitForTask();
    ReleaseDeviceObjects();
    FreeSoundList();
    FreeLevelList();
    CSingletonManager::release();
    mStarted = false;
    mLevelReady.store(0);
    // Removes the handler only if Start installed it and it is still in place; one the host has
    // set since then stays.
    if (mQuietReports && GetAssertHandler() == QuietAssertHandler)
        SetAssertHandler(nullptr, nullptr);
    mQuietReports = false;
}

void CEngineImpl::Nop() {}

void CEngineImpl::RenderFrame() {
    CEditorManager* editor = GetEditorManager();
    // Read once, so the test below and the argument to RenderFrame agree even if the task ends in
    // between. During level tasks frames are still drawn, with false passed.
    const bool running = mTaskRunning.load();
    // The initialisation thread holds the device until it ends.
    if (!editor || (running && mTaskKind.load() == kTaskInitialise))
        return;
    CRenderTurnScope turn(CurrentDevice());
    editor->RenderFrame(!running);
}

bool CEngineImpl::IsReady() { return mLevelReady.load() != 0; }

void CEngineImpl::SetListener(CEngineListener* listener) { mListener.store(listener); }

LevelListNode* CEngineImpl::GetLevelList() { return mLevelList.load(); }

void CEngineImpl::GetLevelInfo(LevelInfo* info) {
    if (!info)
        return;
    // The worker writes this record back when a task ends; the lock prevents a half-written copy.
    std::lock_guard<std::mutex> lock(mInfoLock);
    *info = mLevelInfo;
}

bool CEngineImpl::CreateLevel(const LevelInfo* info, CEngineListener* listener) {
    if (!info || mTaskRunning.load())
        return false;
    // Kept for the roll-back and captured by value, because the task outlives this call.
    LevelInfo previous;
    {
        std::lock_guard<std::mutex> lock(mInfoLock);
        previous = mLevelInfo;
        CopyText(mLevelInfo.name, info->name);
        CopyText(mLevelInfo.style, info->style);
        CopyText(mLevelInfo.weather, info->weather);
        CopyText(mLevelInfo.heightMapPath, info->heightMapPath);
        mLevelInfo.date = info->date;
        mLevelInfo.mode = info->mode;
        mLevelInfo.sizeIndex = info->sizeIndex;
        mLevelInfo.newFormat = info->newFormat;
        std::memcpy(mLevelInfo.sides, info->sides, sizeof(mLevelInfo.sides));
        mLevelInfo.players = info->players;
    }
    mListener.store(listener);
    return StartTask(kTaskCreateLevel, listener, [this, previous](CEngineListener* l) {
        // The task works on its own copy, so mInfoLock is free during the long job and
        // GetLevelInfo can answer.
        LevelInfo work;
        {
            std::lock_guard<std::mutex> lock(mInfoLock);
            work = mLevelInfo;
        }
        EngineTaskResult result = mTasks->NewLevel(&work, l);
        // A refused or failed creation wrote nothing, so neither the minimap
        // nor the level list changes, and the record stays the open level's.
        if (result.Succeeded()) {
            // S_FALSE is not negative, so Succeeded() stays true and the new record is kept.
            // Another success code from NewLevel is left alone together with its detail.
            if (!SaveMinimapOfLevel(nullptr) && result.result == S_OK) {
                // The level stands; only its picture is missing.
                result.result = S_FALSE;
                SetTaskDetail(result, LevelStorePath(gLevelDescription().levelPath.str(), LevelFileText(LevelFile::kMinimap)) +
                                          u" could not be written");
            }
            ListLevels();
        }
        std::lock_guard<std::mutex> lock(mInfoLock);
        mLevelInfo = result.Succeeded() ? work : previous;
        return result;
    });
}

bool CEngineImpl::LoadLevel(const LevelInfo* info, CEngineListener* listener) {
    if (!info || mTaskRunning.load())
        return false;
    LevelInfo previous;
    {
        std::lock_guard<std::mutex> lock(mInfoLock);
        previous = mLevelInfo;
        // Replaces the whole record, engine pointer included, where CreateLevel copies chosen
        // fields.
        mLevelInfo = *info;
    }
    mListener.store(listener);
    return StartTask(kTaskLoadLevel, listener, [this, previous](CEngineListener* l) {
        LevelInfo work;
        {
            std::lock_guard<std::mutex> lock(mInfoLock);
            work = mLevelInfo;
        }
        EngineTaskResult result = mTasks->LoadLevel(&work, l);
        // A refused load left the open level as it was, and so its record.
        std::lock_guard<std::mutex> lock(mInfoLock);
        mLevelInfo = result.Succeeded() ? work : previous;
        return result;
    });
}

bool CEngineImpl::SaveLevel(const LevelInfo* info, CEngineListener* listener) {
    if (!info || mTaskRunning.load())
        return false;
    LevelInfo work, previous;
    {
        std::lock_guard<std::mutex> lock(mInfoLock);
        previous = mLevelInfo;
        mLevelInfo = *info;
        work = mLevelInfo;
    }
    mListener.store(listener);
    // Tested on the caller's thread, so this refusal shows only in the return value and the log.
    if (!mTasks->LevelLoaded()) {
        CLogger::Instance().Write(String(u"Engine: no level is loaded; nothing is saved\n"), kLogMain);
        std::lock_guard<std::mutex> lock(mInfoLock);
        mLevelInfo = previous;
        return false;
    }
    if (!mTasks->CanSaveLevel(work))
        return false;
    return StartTask(kTaskSaveLevel, listener, [this, work, previous](CEngineListener* l) {
        // The minimap is one of the save's files: drawn before the commit,
        // so a save that fails leaves the old picture too.
        EngineTaskResult result =
            mTasks->SaveLevel(work, l, [this](const ALevelFileSink& save) { return SaveMinimapOfLevel(&save); });
        // The list is rebuilt after a failed save as well.
        ListLevels();
        if (!result.Succeeded()) {
            std::lock_guard<std::mutex> lock(mInfoLock);
            mLevelInfo = previous;
        }
        return result;
    });
}

// Called with null after a creation and with the save's sink during a save. True means that
// nothing stands in the way of the task, which includes having no targets to draw with.
bool CEngineImpl::SaveMinimapOfLevel(const ALevelFileSink* save) {
    // Without its render targets the engine has no minimap to draw.
    if (!HasDeviceObjects()) {
        CLogger::Instance().Write(String(u"Engine: no minimap targets; the minimap is not written\n"), kLogMain);
        return true;
    }
    const LevelDescription& desc = gLevelDescription();
    if (desc.levelPath.IsEmpty())
        return false;
    const WString path = LevelStorePath(desc.levelPath.str(), LevelFileText(LevelFile::kMinimap));
    const CEditorManager* editor = GetEditorManager();
    const std::vector<WString> styles = editor ? editor->GetStyleChain() : std::vector<WString>();
    // The fingerprint is built from what is passed here; without an editor manager the style chain
    // is empty and the format flag false.
    const std::string fingerprint = MinimapFingerprint(desc, editor && editor->IsNewFormat(), styles, save);
    if (StoredMinimapFingerprint(path, save) == fingerprint)
        return true;  // the picture on disk shows this already
    std::vector<uint8_t> png;
    // The file is written only after the drawing succeeded, so a failed drawing leaves the stored
    // picture alone.
    return DrawMinimapPng(fingerprint, png) && WriteAssetFile(String(path), png.data(), png.size());
}

void CEngineImpl::SetTaskDetail(EngineTaskResult& result, const WString& text) {
    // The detail field holds 260 units: a text of 300 is cut to 259, with the zero at index 259.
    const size_t n = std::min(text.size(), size_t(259));
    std::copy(text.begin(), text.begin() + ptrdiff_t(n), result.detail);
    result.detail[n] = 0;
}

// ---- lists

void CEngineImpl::FreeSoundList() {
    SoundListNode* node = mSoundList;
    // The member is cleared first, so the destructor finds nothing left to free after a Shutdown.
    mSoundList = nullptr;
    while (node) {
        // Read before the node is deleted, as the link goes with it. Each node owns its info.
        SoundListNode* next = node->next;
        delete node->info;
        delete node;
        node = next;
    }
}

/*
 * Registers one manager as the global instance and uses it to link a level's description, the
 * world's clock and light, and the trace of random draws. A level's values pass from the parser
 * into gGameLevelDescription, and from there the light factors go on to the world and the side
 * flag to a hook. The world is looked up afresh in each call, so a method does without it when
 * there is none. The traced draws at the end record an entry through the global manager before
 * they touch the generator.
 */
#include "Engine/interface/GameManager.h"

#include <algorithm>
#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/math/Random.h"
#include "Engine/world/World.h"

namespace {

std::atomic<CGameManager*> gGameManager{nullptr};

}  // namespace

CGameManager* GetGameManager() { return gGameManager.load(); }

CGameManager::CGameManager() {
    CGameManager* none = nullptr;
    // Succeeds only while the pointer is null, so a second manager leaves the first one
    // registered.
    gGameManager.compare_exchange_strong(none, this);
}

CGameManager::~CGameManager() {
    CGameManager* self = this;
    // Only the registered manager clears the pointer and the level-read flag; deleting another one
    // changes neither.
    if (gGameManager.compare_exchange_strong(self, nullptr))
        SetGameLevelRead(false);
}

bool CGameManager::loadLevelInfo(const WString& fileName) {
    // Parsed into a local, so a failed read leaves the global description and the level-read flag
    // as they were.
    ParsedLevelDescription parsed;
    if (!ReadLevelDescription(fileName, parsed, "GameManager"))
        return false;
    gGameLevelDescription() = parsed.desc;
    SetGameLevelRead(true);
    LevelHookSet& hooks = LevelHooks();
    if (parsed.hasTime) {
        if (CWorld* world = CWorld::Instance()) {
            world->SetAmbientFactor(parsed.desc.ambientFactor);
            world->SetDirectFactor(parsed.desc.directFactor);
        }
    }
    if (hooks.setSideZeroUssr)
        hooks.setSideZeroUssr(parsed.ussr != 0);
    else
        LevelHookMissing(u"the unit set's side flag");
    return true;
}

HRESULT CGameManager::LoadPhaseStart() {
    if (!mPhaseFile) {
        CLogger::Instance().Write(String(u"CGameManager::LoadPhaseStart: no phase file\n"), kLogMain);
        return E_FAIL;
    }
    static constexpr uint32_t kHeader[3] = {0x40B0CFC7u, 1u, 0x4C6EE17Eu};
    for (uint32_t expected : kHeader) {
        uint8_t word[4];
        // A short read fails like a wrong word. After the third match the file stands at the world
        // state, which LoadState reads from there.
        if (mPhaseFile->Read(word, 4) != 4 || LoadLE32(word) != expected)
            return E_FAIL;
    }
    if (CWorld* world = CWorld::Instance())
        world->LoadState(*mPhaseFile);  // its result is not used
    else
        CLogger::Instance().Write(String(u"CGameManager::LoadPhaseStart: no world to read the state\n"), kLogMain);
    return S_OK;
}

void CGameManager::RandomCallTrace(int32_t line, const char* file) {
    if (!mTrace) {
        mTrace.reset(new (std::nothrow) RandomTraceEntry[kTraceEntries]);
        if (!mTrace)
            return;
    }
    // The index starts at -1, so the first entry lands in slot 0; after slot 99999 it returns to 0
    // and overwrites the oldest.
    if (++mTraceIndex >= kTraceEntries)
        mTraceIndex = 0;
    RandomTraceEntry& e = mTrace[size_t(mTraceIndex)];
    e.traceStamp = mTraceStamp;
    e.sourceLine = line;
    e.generatorState = uint32_t(TracedRandom().mState);
    e.traceMarker = -1;
    // Cut, never overrun: the name keeps at most 1023 bytes and its NUL.
    const size_t n = file ? std::min(std::strlen(file), sizeof(e.sourceFile) - 1) : 0;
    if (n)
        std::memcpy(e.sourceFile, file, n);
    e.sourceFile[n] = 0;
}

int32_t CGameManager::SetClockPaused(int32_t paused) {
    CWorld* world = CWorld::Instance();
    return world ? (world->mClock.SetPaused(paused != 0) ? 1 : 0) : 0;
}

void CGameManager::ApplyRunning(int32_t running) {
    // An unchanged state leaves the clock alone. Otherwise the clock gets the inverse: running 0
    // pauses it, any other value resumes it.
    if (running == mRunning)
        return;
    CWorld* world = CWorld::Instance();
    if (world && world->IsCreated())
        SetClockPaused(running == 0 ? 1 : 0);
}

int32_t CGameManager::IsRunning() const {
    CWorld* world = CWorld::Instance();
    return mRunning != 0 && world && world->IsCreated() ? 1 : 0;
}

double TracedRandImpl(int32_t line, const char* file) {
    // The entry must come before the draw, since it stores the generator's state as the draw finds
    // it. Without a manager the draw still happens, untraced.
    if (CGameManager* game = GetGameManager())
        game->RandomCallTrace(line, file);
    return TracedRandom().Uniform();
}

double TracedNormRandImpl(int32_t line, const char* file) {
    if (CGameManager* game = GetGameManager())
        game->RandomCallTrace(line, file);
    return TracedRandom().Normal();
}

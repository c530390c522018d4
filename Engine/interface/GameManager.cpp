#include "Engine/interface/GameManager.h"

#include <algorithm>
#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/Logger.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/math/Random.h"

namespace {

std::atomic<CGameManager*> gGameManager{nullptr};

}  // namespace

CGameManager* GetGameManager() { return gGameManager.load(); }

CGameManager::CGameManager() {
    CGameManager* none = nullptr;
    gGameManager.compare_exchange_strong(none, this);
}

CGameManager::~CGameManager() {
    CGameManager* self = this;
    gGameManager.compare_exchange_strong(self, nullptr);
}

bool CGameManager::loadLevelInfo(const WString& fileName) {
    ParsedLevelDescription parsed;
    if (!ReadLevelDescription(fileName, parsed, "GameManager"))
        return false;
    gGameLevelDescription() = parsed.desc;
    LevelHookSet& hooks = LevelHooks();
    if (parsed.hasTime) {
        if (hooks.setLightFactors)
            hooks.setLightFactors(parsed.desc.ambientFactor, parsed.desc.directFactor);
        else
            LevelHookMissing(u"the world's light factors");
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
        if (mPhaseFile->Read(word, 4) != 4 || LoadLE32(word) != expected)
            return E_FAIL;
    }
    if (LevelHooks().loadWorldState)
        LevelHooks().loadWorldState(*mPhaseFile);  // its result is not used
    else
        LevelHookMissing(u"the world state of the phase file");
    return S_OK;
}

void CGameManager::RandomCallTrace(int32_t line, const char* file) {
    if (!mTrace) {
        mTrace.reset(new (std::nothrow) RandomTraceEntry[kTraceEntries]);
        if (!mTrace)
            return;
    }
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
    if (LevelHooks().setClockPaused)
        return LevelHooks().setClockPaused(paused);
    LevelHookMissing(u"pausing the world clock");
    return 0;
}

void CGameManager::ApplyRunning(int32_t running) {
    if (running == mRunning)
        return;
    if (LevelHooks().worldCreated && LevelHooks().worldCreated())
        SetClockPaused(running == 0 ? 1 : 0);
}

int32_t CGameManager::IsRunning() const {
    return mRunning != 0 && LevelHooks().worldCreated && LevelHooks().worldCreated() ? 1 : 0;
}

double TracedRandImpl(int32_t line, const char* file) {
    if (CGameManager* game = GetGameManager())
        game->RandomCallTrace(line, file);
    return TracedRandom().Uniform();
}

double TracedNormRandImpl(int32_t line, const char* file) {
    if (CGameManager* game = GetGameManager())
        game->RandomCallTrace(line, file);
    return TracedRandom().Normal();
}

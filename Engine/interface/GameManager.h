#pragma once
// The game side's manager of a level in play: its own copy of the level
// description, the game time, the running state, the phase file a level
// start reads, the frame-capture state, and a ring of the last random draws
// of the AI and units (who drew, from where, and the generator's state
// before the draw), for tracking down runs that part ways.
//
// The start-up makes it after the world and the release deletes it; its
// users reach it through GetGameManager().

#include <atomic>
#include <cstdint>
#include <memory>

#include "Engine/core/File.h"
#include "Engine/core/String.h"
#include "platform/gfx/GfxDefs.h"

struct RandomTraceEntry {
    char sourceFile[1024];
    int32_t traceMarker;
    int32_t sourceLine;
    int32_t traceStamp;
    uint32_t generatorState;
};
static_assert(sizeof(RandomTraceEntry) == 1040);

class CGameManager {
public:
    static constexpr int32_t kTraceEntries = 100000;

    CGameManager();
    virtual ~CGameManager();
    CGameManager(const CGameManager&) = delete;
    CGameManager& operator=(const CGameManager&) = delete;

    // Reads "World\" + fileName into gGameLevelDescription; applies the
    // world's light factors and the unit set's side flag (never the editor's
    // style chain or the renderer). False, logged, like the editor's reader.
    bool loadLevelInfo(const WString& fileName);
    // The three header words of a new-format objects file, then the world
    // state block. E_FAIL without a phase file or at the first wrong word.
    HRESULT LoadPhaseStart();
    // Records a draw of the traced generator at mTraceIndex + 1 (wrapping).
    void RandomCallTrace(int32_t line, const char* file);
    int32_t SetClockPaused(int32_t paused);
    void ApplyRunning(int32_t running);
    int32_t IsRunning() const;
    WString GetLevelTitle() const { return mGameLevelTitle; }

    // The ring (null until the first trace) and the entry written last.
    const RandomTraceEntry* Trace() const { return mTrace.get(); }
    int32_t TraceIndex() const { return mTraceIndex; }

    double mGameTime = 0.0;
    int32_t mRunning = 0;
    // The open file of a level start (owned).
    std::unique_ptr<AFile> mPhaseFile;
    int32_t mCaptureOn = 0;
    WString mCaptureFolder;
    int32_t mCaptureArg = 0;
    uint8_t mNoAutoSave = 0;
    uint8_t mReportIcon = 0;
    WString mGameLevelTitle;
    int32_t mDifficulty = 0;
    int32_t mTraceStamp = 0;

private:
    std::unique_ptr<RandomTraceEntry[]> mTrace;
    int32_t mTraceIndex = -1;
};

CGameManager* GetGameManager();

// Draws of the traced generator that leave a trace entry first.
double TracedRandImpl(int32_t line, const char* file);
double TracedNormRandImpl(int32_t line, const char* file);
#define TracedRand() TracedRandImpl(__LINE__, __FILE__)
#define TracedNormRand() TracedNormRandImpl(__LINE__, __FILE__)

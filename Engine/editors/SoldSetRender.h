#pragma once
// The soldier-set presenter: one per world (CWorld::Create with the game
// flag, or the level's game data, makes it). It registers the console
// settings for showing units (visibility, display distances, difficulty,
// formation control, "formation.lie_down"), keeps the game interface's unit
// selection record and interface mode that the world editor reads, and
// loads the voices of the player's support commands from
// Sounds\Commands.xml (docs/formats/commands.md). Its unit pass draws
// nothing yet: soldiers stay undrawn.
//
// The display distances are process-wide, each kept with its square in 64
// bits (a distance above 46340 squares past 32 bits).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/core/Signals.h"
#include "Engine/editors/InfaceHandlers.h"
#include "Engine/sound/SoundSet.h"
#include "Engine/world/WorldEditor.h"

class CMesh;

enum DisplayKind : int32_t { kDisplaySoldiers = 0, kDisplayVehicles = 1, kDisplayAirplanes = 2 };
// Metres (500, 1000 and 2000 at start) and their squares.
int32_t GetMaxDisplayDistance(DisplayKind kind);
int64_t GetMaxDisplayDistanceSquared(DisplayKind kind);
// A negative distance is refused (logged; nothing changes).
bool SetMaxDisplayDistance(DisplayKind kind, int32_t metres);

class CSoldSetRender : public AWorldPresenter, public CSignalReceiver {
public:
    // The support commands, in the order of their voice lists.
    enum Command : int32_t {
        kArtilleryStrike,
        kFighters,
        kBomber,
        kReconPlane,
        kParatroopers,
        kSoldReinf,
        kTankReinf,
        kCommandCount
    };
    // 13: a left click on the ground places a mine-field point.
    static constexpr int32_t kModeMineField = 13;

    // Registers the console entries; reads the commands file unless
    // noCommands is set (the world passes 0).
    explicit CSoldSetRender(int32_t noCommands);
    // Takes the console entries away again.
    ~CSoldSetRender() override;
    CSoldSetRender(const CSoldSetRender&) = delete;
    CSoldSetRender& operator=(const CSoldSetRender&) = delete;

    void ResetLevelState() override;
    void Render(int32_t pass, double worldTime) override;
    // The game interface's handlers are not part of this engine: nothing.
    void RegisterInfaceHandlers();
    // Sounds\Commands.xml into the voice lists; a file that is missing or
    // has another root leaves them all empty (false).
    bool LoadCommands();
    // The same from a file's bytes (either key form).
    bool ReadCommands(const uint8_t* data, size_t size);
    // formation.lie_down: with 0, the selected unit of the AI world: a plane
    // takes 100 damage, a squad is ordered to lay mines in field 0 (skipped,
    // logged, when the level has no field 0), another vehicle is suspended
    // for 10 s. Any other argument does nothing.
    void LieDown(int32_t argument);

    SELUNITS& GetSelection() { return mSelection; }
    int32_t GetInterfaceMode() const { return mInterfaceMode; }
    void SetInterfaceMode(int32_t mode) { mInterfaceMode = mode; }
    int32_t GetSoldiersVisible() const { return mSoldiersVisible; }
    CNationVoices& GetVoices(Command command) { return mVoices[size_t(command)]; }
    CMesh* GetTankCover() const { return mTankCover; }
    CMesh* GetGunCover() const { return mGunCover; }

private:
    // A buffer of 64 entries of 16 bytes that nothing fills yet.
    struct ScratchBuffer {
        std::vector<std::array<uint8_t, 16>> entries;
        int32_t used = 0;
        int32_t filled = 0;
        int32_t marker = -1;
    };

    void ResetFields();

    SELUNITS mSelection;
    ScratchBuffer mScratch;
    CMesh* mTankCover = nullptr;  // the resource manager's
    CMesh* mGunCover = nullptr;
    int32_t mSlots[6] = {-1, -1, -1, -1, -1, -1};
    int32_t mSoldiersVisible = 1;
    [[maybe_unused]] int32_t mSecondFlag = 1;  // nothing reads it yet
    int32_t mInterfaceMode = 0;
    std::array<CNationVoices, kCommandCount> mVoices;
    std::vector<int32_t> mContainers[3];
};

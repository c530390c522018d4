/*
 * Publishes console entries for soldier visibility, difficulty, display distances, unit count and
 * formation control, and loads the command voices from XML. The constructor sets the fields to
 * their defaults, registers the entries with itself as owner, then fetches the cover meshes and,
 * unless told not to, the voices. The display distances sit in a table outside the object, so they
 * can be read without one and keep their values through a level reset. Console callbacks reach the
 * AI world through its instance at the time of the call, so they cope with its absence.
 */
#include "Engine/editors/SoldSetRender.h"

#include <atomic>

#include "Engine/ai/AIServices.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/scene/ChuteFrames.h"
#include "Engine/units/SimpleUnit.h"
#include "Engine/units/Unit.h"
#include "Engine/world/World.h"

namespace {

// The square is stored along with the distance so that a caller can compare squared lengths
// without a root. Each value is atomic by itself, but the pair is not updated as one.
struct DisplayDistance {
    std::atomic<int32_t> metres;
    std::atomic<int64_t> square;
};
// Indexed by DisplayKind, so the rows must follow that enum's order.
DisplayDistance gDistances[3] = {{500, 500 * 500}, {1000, 1000 * 1000}, {2000, 2000 * 2000}};

constexpr double kVehicleSuspension = 10.0;
constexpr int32_t kPlaneDamage = 100;

// The position of a name is its slot in mVoices, so reordering the list moves the voices. Raising
// kCommandCount without adding a name would leave a null entry for ReadCommands to compare with.
const char16_t* const kCommandIds[CSoldSetRender::kCommandCount] = {
    u"ArtilleryStrike", u"Fighters", u"Bomber", u"ReconPlane", u"Paratroopers", u"SoldReinf", u"TankReinf"};

void Log(const char16_t* text) { CLogger::Instance().Write(String(text), kLogMain); }

}  // namespace

int32_t GetMaxDisplayDistance(DisplayKind kind) { return gDistances[kind].metres.load(); }

int64_t GetMaxDisplayDistanceSquared(DisplayKind kind) { return gDistances[kind].square.load(); }

bool SetMaxDisplayDistance(DisplayKind kind, int32_t metres) {
    // A refused value leaves both stored numbers as they were.
    if (metres < 0) {
        CLogger::Instance().Writef(kLogMain, u"[SoldSet] a display distance of %d m is refused\n", metres);
        return false;
    }
    gDistances[kind].metres.store(metres);
    // Widened before multiplying: 50000 m squared is 2,500,000,000, more than 32 signed bits hold.
    gDistances[kind].square.store(int64_t(metres) * metres);
    return true;
}

CSoldSetRender::CSoldSetRender(int32_t noCommands) {
    // Comes first, so that the entries registered below never read unset fields.
    ResetFields();
    if (CCmdManager* c = CCmdManager::Instance()) {
        const WString none;
        c->AddVariableInt(String(u"soldiers.visible"), this, [this](int32_t* out) { *out = mSoldiersVisible; },
                          [this](int32_t v) { mSoldiersVisible = v; }, WString(u"Set soldier visualisation"), 0, 0);
        c->AddVariableInt(String(u"ai.difflevel"), this, [](int32_t* out) { *out = GetDifficultyLevel(); },
                          [](int32_t v) {
                              if (v < 1 || v > 4)
                                  CLogger::Instance().Writef(kLogMain,
                                                             u"[SoldSet] difficulty level %d refused (1 to 4)\n", v);
                              SetDifficultyLevel(v);
                          },
                          WString(u"Difficulty level"), 0, 0);
        const struct {
            const char16_t* name;
            DisplayKind kind;
        } distances[] = {{u"maxdist.soldiers", kDisplaySoldiers},
                         {u"maxdist.vehicles", kDisplayVehicles},
                         {u"maxdist.airplanes", kDisplayAirplanes}};
        for (const auto& d : distances) {
            // A copy for the callbacks to capture by value; they outlive this loop and its local
            // table.
            const DisplayKind kind = d.kind;
            c->AddVariableInt(String(d.name), this, [kind](int32_t* out) { *out = GetMaxDisplayDistance(kind); },
                              [kind](int32_t v) { SetMaxDisplayDistance(kind, v); },
                              WString(u"Sets soldier visualisation"), 0, 0);
        }
        c->AddVariableInt(String(u"unit.count"), this,
                          [](int32_t* out) {
                              // Counted afresh at each read: the soldiers of both sides plus the
                              // vehicles. The setter ignores its value, which makes the variable
                              // read-only in effect.
                              CUnitSet* ai = CUnitSet::Instance();
                              *out = ai ? int32_t(ai->mSideSoldiers[0].Size() + ai->mSideSoldiers[1].Size() +
                                                  ai->mVehicleList.Size())
                                        : 0;
                          },
                          [](int32_t) {}, WString(u"Get unit count"), 0, 0);
        // This command flips the setting whatever its argument, while formation.control sets it
        // outright.
        c->AddCommandInt(String(u"formation.fullcontrol"), this, [](int32_t) { SetFullControl(!GetFullControl()); },
                         none, 0, 0);
        c->AddVariableInt(String(u"formation.control"), this, [](int32_t* out) { *out = GetFullControl() ? 1 : 0; },
                          [](int32_t v) { SetFullControl(v != 0); }, none, 0, 0);
        c->AddCommandInt(String(u"formation.lie_down"), this, [this](int32_t v) { LieDown(v); }, none, 0, 0);
    }
    RegisterInfaceHandlers();
    if (CResourceManager* resources = CResourceManager::Instance()) {
        resources->GetMesh(String(u"guncover"), &mGunCover);
        resources->GetMesh(String(u"tankcover"), &mTankCover);
    }
    PreloadChuteFrames();
    // The result is not checked: a missing voice file does not stop construction.
    if (!noCommands)
        LoadCommands();
}

CSoldSetRender::~CSoldSetRender() {
    // The callbacks capture this, so they must be withdrawn before the object goes.
    if (CCmdManager* c = CCmdManager::Instance())
        c->RemoveOwner(this);
}

void CSoldSetRender::ResetFields() {
    mSelection = SELUNITS();
    mScratch = ScratchBuffer();
    // Reserving has to follow the assignment, which replaces the whole buffer.
    mScratch.entries.reserve(64);
    for (int32_t& slot : mSlots)
        slot = -1;
    mSoldiersVisible = 1;
    mSecondFlag = 1;
    mInterfaceMode = 0;
    for (std::vector<int32_t>& c : mContainers)
        c.clear();
    // This setting lives outside the object, so a level reset also ends full control for
    // everything that reads it.
    SetFullControl(false);
}

// Meshes, voices and console entries are not among the reset fields and carry over to the next
// level.
void CSoldSetRender::ResetLevelState() { ResetFields(); }

void CSoldSetRender::Render(int32_t, double) {}

void CSoldSetRender::RegisterInfaceHandlers() {}

bool CSoldSetRender::LoadCommands() {
    MemFile file;
    if (!ReadAssetFile(String(u"Sounds\\Commands.xml"), file)) {
        // Emptied here because ReadCommands, which otherwise does it, is not reached.
        for (CNationVoices& v : mVoices)
            v = CNationVoices();
        return false;
    }
    return ReadCommands(file.GetData(), size_t(file.GetSize()));
}

bool CSoldSetRender::ReadCommands(const uint8_t* data, size_t size) {
    // Cleared before parsing, so a file that fails to parse leaves no voices from an earlier load.
    for (CNationVoices& v : mVoices)
        v = CNationVoices();
    ConfigKey key{String(u"COMMANDS")};
    if (!key.loadFromBytes(data, size, String(u"Commands.xml")) || !key.select(String(u"COMMANDS")))
        return false;
    for (const ConfigNode& element : key.currentKey().children) {
        const WString id = element.getAttribute(String(u"id")).str();
        // The match is exact, including case; an element with an unknown id is skipped and the
        // rest are still read.
        for (int32_t i = 0; i < kCommandCount; ++i)
            if (id == kCommandIds[i]) {
                mVoices[size_t(i)].Load(element);
                break;
            }
    }
    return true;
}

void CSoldSetRender::LieDown(int32_t argument) {
    CUnitSet* ai = CUnitSet::Instance();
    // Only argument 0 does anything. What happens then depends on the selected unit: a plane takes
    // damage, a squad gets a mining order for field 0, and a vehicle is suspended.
    if (argument != 0 || !ai)
        return;
    // The selection is kept as an id and looked up at each call, so an id without a unit ends
    // here.
    CUnit* unit = ai->getUnit(ai->mSelectedId);
    if (!unit)
        return;
    const CWorld* world = CWorld::Instance();
    const double t = world ? world->mClock.mWorldTime : 0.0;
    if (unit->mKind == kUnitPlane) {
        // The cast is checked because the kind alone does not prove the class; a plane of another
        // class is left untouched.
        if (auto* body = dynamic_cast<CSimpleUnit*>(unit))
            body->Damage(kPlaneDamage, t);
    } else if (unit->mKind == kUnitSquad) {
        // An order for a field the level does not have would name nothing.
        if (!ai->getMineField(0))
            Log(u"[SoldSet] formation.lie_down: the level has no mine field 0; no order given\n");
        else
            unit->AddMiningField(0, 0);
    } else if (unit->mTypeFlag & kTypeVehicle) {
        unit->Suspend(t, kVehicleSuspension);
    }
}

/*
 * Builds the mission's Lua state and calls into it: the global constants and key flags are run as
 * Lua source, the native libraries are registered from one table, and then the level's script
 * runs. StartUp has to come before the other calls, since they work on the state it opens. Results
 * of init and of triggers are turned into log notes here, so a failing script function does not
 * reach the caller as an error.
 */
#include "Engine/scripting/AIWorldLuaInstance.h"

#include <string>

#include "Engine/scripting/AIWorldLuaInterface.h"

namespace {

// The mission constants, in their fixed order (B_AGRESSIVE is spelled so:
// scripts use that name).
constexpr const char kConstants[] =
    "_PARENTLEVEL0=0 _PARENTLEVEL1=1 _PARENTLEVEL2=2\n"
    "_ALLIES=0 _AXIS=1 _NEUTRAL=2\n"
    "_TypeSoldier=1 _TypeTank=2 _TypeTruck=4 _TypeArmoredCar=8 _TypePlane=16 _TypeBoat=32 _TypeGun=64 "
    "_TypeVehicle=126 _TypeAny=127\n"
    "high_explosive=0 ex_t_hollow_charge=1 ex_t_armour_piercer=2 ex_t_fire_bomb=3 ex_t_avia_bomb=4 "
    "ex_t_artillery=5\n"
    "B_WARILY=0 B_NORMAL=1 B_AGRESSIVE=2\n"
    "pt_reconnaissance=0 pt_bomber=1 pt_divebomber=2 pt_fighter=3 pt_battleplane=4\n"
    "AIMT_SPCaptured=0 AIMT_SPLost=1 AIMT_ResTransferStarted=2 AIMT_ResTruckDestroyed=3 AIMT_EnemySpotted=4 "
    "AIMT_LowResources=5 AIMT_UnitUnderFire=6 AIMT_UnitKilledByMine=7 AIMT_MinefieldComplete=8 "
    "AIMT_MinefieldCleared=9 AIMT_ResTransferCompleted=10 AIMT_SPBattle=11 AIMT_SPLowResources=12 "
    "AIMT_EnemyArtillery=13 AIMT_EnemyBombers=14 AIMT_InfantryReinforcement=15 AIMT_TankReinforcement=16 "
    "AIMT_LowPlaneDistance=17\n"
    "ENBL_AggressiveMode=0 ENBL_CeaseFire=1 ENBL_UseRoads=2 ENBL_Hook=3 ENBL_SkirmishLine=4 ENBL_Cover=5 "
    "ENBL_Stop=6 ENBL_Pursue=7 ENBL_AttackGround=8 ENBL_Repair=9 ENBL_Embark=10 ENBL_Disembark=11 "
    "ENBL_LayMines=12 ENBL_SweepMines=13 ENBL_ArtilleryStrike=14 ENBL_Fighters=15 ENBL_Bomber=16 "
    "ENBL_ReconPlane=17 ENBL_InfReinf=18 ENBL_TankReinf=19 ENBL_Paratroopers=20 ENBL_LinkCamera=21 "
    "ENBL_CtrlPanelHide=22 ENBL_StrategicPoints=23 ENBL_MapCase=24 ENBL_LargeMap=25 ENBL_MapPanelHide=26 "
    "ENBL_Details=27 ENBL_MainPanelHide=28 ENBL_Resources=29 ENBL_Help=30 ENBL_MainMenu=31 ENBL_SlowDown=32 "
    "ENBL_Pause=33 ENBL_SpeedUp=34\n";

// The key flags other parts of the engine raise with one-line texts.
constexpr const char kKeyFlags[] =
    "is_any_sel=false is_shift_add=false is_shift_del=false is_group_create=false is_group_del=false\n"
    "is_cammove_forward=false is_cammove_back=false is_cammove_left=false is_cammove_right=false "
    "is_cammove_rotation=false is_cammove_zoom=false\n"
    "is_press_aggressive_mode=false is_press_cease_fire=false is_press_roads=false is_press_hook=false "
    "is_press_skirmish_line=false is_press_cover=false is_press_stop=false is_press_pursue=false "
    "is_press_attackground=false is_press_repair=false is_press_embark=false is_press_disembark=false "
    "is_press_lay_mines=false is_press_sweep_mines=false is_press_artillery_strike=false "
    "is_press_fighters=false is_press_bomber=false is_press_reconplane=false is_press_inf_reinf=false "
    "is_press_tank_reinf=false is_press_paratroopers=false is_press_continue=false is_press_close_tips=false\n"
    "is_use_cover=false is_use_pursue=false is_use_attackground=false is_use_repair=false is_use_embark=false "
    "is_use_crew=false is_use_lay_mines=false is_use_sweep_mines=false is_use_artillery_strike=false "
    "is_use_fighters=false is_use_bomber=false is_use_reconplane=false is_use_inf_reinf=false "
    "is_use_tank_reinf=false is_use_paratroopers=false\n"
    "is_details_pressed=false is_tips_next=false is_tips_prev=false\n";

// Libraries join in this order as they are built: trigger, info, unit,
// group, debug, message, aux, res, artillery, area, music.
constexpr LuaLibrary kLibraries[] = {
    {"trigger", kTriggerLibrary},
    {"info", kInfoLibrary},
    {"unit", kUnitLibrary},
    {"group", kGroupLibrary},
    {"debug", kDebugLibrary},
    {"message", kMessageLibrary},
    {"aux", kAuxLibrary},
    {"res", kResLibrary},
    {"artillery", kArtilleryLibrary},
    {"area", kAreaLibrary},
    {"music", kMusicLibrary},
    {nullptr, nullptr},
};

}  // namespace

// The list has static storage and ends with a null name, so readers walk it until that entry
// instead of asking for a count.
const LuaLibrary* LuaLibraries() { return kLibraries; }

const char* CAIWorldLuaInstance::ConstantsPreamble() { return kConstants; }
const char* CAIWorldLuaInstance::KeyFlagsPreamble() { return kKeyFlags; }

int CAIWorldLuaInstance::StartUp(const char* scriptPath, ScriptSink sink) {
    // The mutex is recursive, so this thread may take it again in a nested call while other
    // threads wait for the whole start-up.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // print's lines go to LUA.log; the lines the libraries cause elsewhere
    // take from the level's budget.
    SetPrintSink(LuaLogLine);
    SetLogGate(&ScriptLinesGate());
    // Both texts are plain Lua assignments run as one chunk. The newline that ends kConstants is
    // needed: without it the last number would run into the first flag's name and the chunk would
    // not parse.
    const std::string start = std::string(kConstants) + kKeyFlags;
    // A failed open leaves no state: the steps below then fail and report.
    Open(start.c_str(), scriptPath, sink);
    // Every library must be in place before the script runs, because its top-level lines may
    // already call them.
    for (const LuaLibrary* library = kLibraries; library->name; ++library)
        Register(library->name, library->functions);
    OpenMathLibrary();
    OpenStringLibrary();
    // Made after the last library is opened and before RunFile, so no line of the level's script
    // runs ahead of it.
    MakeSandbox();
    // A null path gives kScriptOk whatever the steps above did. StartMissionScript uses it for a
    // refused script name, to have a state for triggers all the same.
    if (!scriptPath)
        return kScriptOk;
    return RunFile(scriptPath);
}

// Runs the start-up text again, so each flag it lists goes back to false, while the constants and
// the script's other variables keep their values.
void CAIWorldLuaInstance::ResetKeyFlags() { RunString(kKeyFlags); }

void CAIWorldLuaInstance::CallInit() {
    // The text after '>' lists the results; here it is empty, so init takes no arguments and
    // returns nothing. A failure is only logged, and the caller is not told.
    if (Call("init", ">") != kScriptOk)
        LuaLogNote(u"'init' function calling failure\n");
    else
        LuaLogNote(u"Lua init success\n");
}

// A false answer means either that the trigger did not fire or that the call failed; only the log
// tells them apart.
bool CAIWorldLuaInstance::CallTrigger(const char* function) {
    bool fired = false;
    // The 'b' asks for one boolean, written through &fired. It starts as false, so it has a value
    // whatever the call does.
    if (Call(function, ">b", &fired) != kScriptOk) {
        // An empty name stands in for null, because the format reads the pointer as a string.
        LuaLogNote(Format(u"lua trigger %S calling failure\n", function ? function : ""));
        return false;
    }
    return fired;
}

CAIWorldLuaInstance& MissionLua() {
    // Constructed on the first call, which C++ makes thread-safe, and kept until the program ends.
    // Construction does not open the script state; StartUp does that for each mission.
    static CAIWorldLuaInstance instance;
    return instance;
}

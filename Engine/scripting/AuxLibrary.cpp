// The script library `aux`: the camera (paths, links, radius, height and
// field of view through the console), named particle systems, a short list
// of console commands, traced random numbers, the tutorial key flags and a
// few game settings. The player's interface features (map markers, tips,
// timers, tutorial borders, enable flags, fades) are not in the engine: those
// functions check and read their arguments only.
//
// Mission scripts come with levels, so two inputs are narrowed:
// runCameraPath takes plain file names of the level's camera-path folder
// only, and sendCommand runs only the commands of kScriptCommands below.

#include <cstdint>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/String.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Vector.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/AIWorldLuaInterface.h"
#include "Engine/scripting/ScriptHandler.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"

namespace {

using script::Fail;

#define SYNTAX(name, text) name " failed - invalid number of arguments - %d(Syntax: " text ")"

// What sendCommand may run: camera links and modes, camera paths already
// loaded, the game's time scale and the player's interface commands. Never
// a command that writes or reads files by name (the console's file-writing
// flag is checked as well), nor a command of the editors.
constexpr const char16_t* kScriptCommands[] = {
    u"cam.center_to_unit",
    u"cam.hard_link_to_unit",
    u"cam.link_to_unit",
    u"cam.soft_link_to_unit",
    u"cam.unlink",
    u"cam.switch_mode",
    u"campath.interrupt",
    u"campath.run",
    u"campath.run_with_return",
    u"world.dectimescale",
    u"world.inctimescale",
    u"world.normtimescale",
    u"gui.dialogwindow.close",
    u"gui.mainpanel.link",
    u"gui.mapcase.open_order",
    u"gui.mapcase.open_report",
    u"gui.mapcase.show",
    u"gui.toppanel.lowres.autoscan",
    u"unit.reinforcment.break",
};

bool ScriptMayRun(const CCmdManager& console, const String& name) {
    bool listed = false;
    for (const char16_t* allowed : kScriptCommands) listed = listed || name == String(allowed);
    if (!listed) return false;
    for (const ConsoleEntryInfo& entry : console.List())
        if (entry.name == name && entry.registrationFlag == kFlagWritesFiles) return false;
    return true;
}

CUnitSet* World() { return CUnitSet::Instance(); }

// A console line as a player would type it. The console hands a variable's
// name to a "set" command that no part of the engine registers, so a line
// naming a variable sets it here; any other line runs as it is.
void RunLine(const WString& line) {
    CCmdManager* console = CCmdManager::Instance();
    if (!console) return;
    const size_t blank = line.find(u' ');
    const String name(line.substr(0, blank));
    if (blank != WString::npos && console->HasVariable(name))
        console->SetVariable(name, line.substr(blank + 1));
    else
        console->ExecuteLine(line, false);
}

// ---- the camera

int RunCameraPath(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("runCameraPath", "runCameraPath(filename)"));
    const char* name = ScriptHost::CheckString(L, 1);
    CCameraCtrl* camera = GetCameraCtrl();
    bool ran = false;
    {
        const WString wide = AnsiToWide(name);
        // A plain name of the level's camera-path folder.
        ran = camera && ScriptNameIsPlain(wide) && camera->RunPathFile(wide);
    }
    if (!ran) Fail(L, "runCameraPath failed!!! Possible file %s not found", name);
    return 0;
}

int InterruptCameraPath(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("interruptCameraPath", "interruptCameraPath()"));
    if (CCameraCtrl* camera = GetCameraCtrl()) camera->InterruptPath();
    return 0;
}

int LinkCamera(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("linkCamera", "linkCamera(unitID, flag)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const bool link = ScriptHost::CheckBool(L, 2) != 0;
    CUnitSet* world = World();
    if (link) {
        if (world) world->selectUnits({id}, false);
        if (CCmdManager* console = CCmdManager::Instance())
            console->Execute(String(u"gui.mainpanel.link"), WString(u"0"), false);
    } else {
        if (world) world->clearSelection();
        if (CCameraCtrl* camera = GetCameraCtrl()) camera->LinkToUnit(-1);
    }
    return 0;
}

int SoftLinkCamera(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("softLinkCamera", "softLinkCamera(unitID, flag)"));
    const int32_t id = ScriptHost::CheckInt(L, 1);
    const bool link = ScriptHost::CheckBool(L, 2) != 0;
    if (CCameraCtrl* camera = GetCameraCtrl()) camera->SoftLinkToUnit(link ? id : -1);
    return 0;
}

// "name %f" through the console, as a player would type it.
int CameraLine(lua_State* L, const char* syntax, const char16_t* format) {
    script::ExpectCount(L, 1, syntax);
    const double value = ScriptHost::CheckNumber(L, 1);
    RunLine(Format(format, value));
    return 0;
}

int SetCameraRadius(lua_State* L) {
    return CameraLine(L, SYNTAX("setCameraRadius", "setCameraRadius(Radius)"), u"cam.radius %f");
}
int SetCameraMinZ(lua_State* L) { return CameraLine(L, SYNTAX("setCameraMinZ", "setCameraMinZ(MinZ)"), u"cam.minz %f"); }
int SetCameraFOV(lua_State* L) { return CameraLine(L, SYNTAX("setCameraFOV", "setCameraFOV(FOV)"), u"cam.fov %f"); }

// ---- named particle systems

// A name that names no system is no error.
int StopPS(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("stopPS", "stopPS(psID)"));
    const char* name = ScriptHost::CheckString(L, 1);
    if (CParticleManager* particles = GetParticleManager()) particles->StopNamed(String(AnsiToWide(name)));
    return 0;
}

// Without z the system stands on the ground. The script receives its last
// argument back (y, or z when given), as missions expect.
int AddPS(lua_State* L) {
    const int count = script::Count(L);
    if (count != 4 && count != 5) Fail(L, SYNTAX("addPS", "addPS('template', 'name', x, y, [z])"), count);
    uint64_t bytes = 0;
    const char* description = script::KeptText(L, 1, &bytes);
    const char* name = script::KeptText(L, 2, &bytes);
    const float x = float(script::CheckGround(L, 3));
    const float y = float(script::CheckGround(L, 4));
    float z = count == 5 ? ScriptHost::CheckFloat(L, 5) : 0.0f;
    script::Spend(L, {{MissionItem::kParticleSystems, 1}, {MissionItem::kText, bytes}});
    if (count == 4) {
        const CTerrainManager* terrain = CTerrainManager::Instance();
        const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
        if (mesh) z = mesh->GetHeight(x, y);
    }
    if (CParticleManager* particles = GetParticleManager())
        particles->AddNamed(String(AnsiToWide(description)), String(AnsiToWide(name)), Vector3(x, y, z));
    lua_pushvalue(L, count);
    return 1;
}

// ---- the player's interface: read, nothing more

// The script receives y back, as missions expect.
int MapmarkerCreate(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("mapmarkerCreate", "mapmarkerCreate(x, y)"));
    ScriptHost::CheckNumber(L, 1);
    ScriptHost::CheckNumber(L, 2);
    lua_pushvalue(L, 2);
    return 1;
}

int MapmarkerSwitchOn(lua_State* L) {
    const int count = script::Count(L);
    if (count != 1 && count != 2) Fail(L, SYNTAX("mapmarkerSwitchOn", "mapmarkerSwitchOn(markerID [, time])"), count);
    ScriptHost::CheckInt(L, 1);
    if (count == 2) ScriptHost::CheckNumber(L, 2);
    return 0;
}

int MapmarkerSwitchOff(lua_State* L) {
    const int count = script::Count(L);
    if (count != 1 && count != 2) Fail(L, SYNTAX("mapmarkerSwitchOff", "mapmarkerSwitchOff(markerID)"), count);
    ScriptHost::CheckInt(L, 1);
    return 0;
}

int GuiAnimation(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("guiAnimation", "guiAnimation(switch)"));
    ScriptHost::CheckBool(L, 1);
    return 0;
}

int GuiBlackToNormal(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("guiBlackToNormal", "guiBlackToNormal()"));
    return 0;
}

int GuiNormalToBlack(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("guiNormalToBlack", "guiNormalToBlack()"));
    return 0;
}

// ---- the console

// Runs command with arg when the list above holds it; any other name is
// refused in LUA.log and the mission goes on.
int SendCommand(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("sendCommand", "sendCommand(command, arg)"));
    const char* command = ScriptHost::CheckString(L, 1);
    const char* argument = ScriptHost::CheckString(L, 2);
    CCmdManager* console = CCmdManager::Instance();
    const String name(AnsiToWide(command));
    if (!console) return 0;
    if (!ScriptMayRun(*console, name)) {
        LuaLogCallNote(Format(u"sendCommand: %S is not a command scripts may run\n", command));
        return 0;
    }
    console->Execute(name, AnsiToWide(argument), false);
    return 0;
}

// ---- random numbers, keys, tips and timers

int Rand(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("rand", "rand()"));
    lua_pushnumber(L, TracedRandImpl(3780, "AIWorldLuaInstance"));
    return 1;
}

int NormRand(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("normrand", "normrand()"));
    lua_pushnumber(L, TracedNormRandImpl(3793, "AIWorldLuaInstance"));
    return 1;
}

// No input state exists: no key was pressed.
int WasKeyPressed(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("wasKeyPressed", "wasKeyPressed(key)"));
    return script::PushBool(L, false);
}

int TimerStart(lua_State* L) {
    const int count = script::Count(L);
    if (count != 1 && count != 2)
        Fail(L, "timer failed - invalid number of arguments - %d(Syntax: timerStart(hours [,minutes]))", count);
    ScriptHost::CheckNumber(L, 1);
    if (count == 2) ScriptHost::CheckNumber(L, 2);
    return 0;
}

int TimerAbort(lua_State* L) {
    script::ExpectCount(L, 0, "timer failed - invalid number of arguments - %d(Syntax: timerAbort())");
    return 0;
}

int TipsStart(lua_State* L) {
    const int count = script::Count(L);
    if (count != 2 && count != 3) Fail(L, SYNTAX("tipsStart", "tipsStart(curNum, lastNum [,pause])"), count);
    ScriptHost::CheckInt(L, 1);
    ScriptHost::CheckInt(L, 2);
    if (count == 3) ScriptHost::CheckBool(L, 3);
    return 0;
}

int OpenAllTips(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("openAllTips", "openAllTips(maxNum)"));
    ScriptHost::CheckInt(L, 1);
    return 0;
}

// ---- game settings and tutorial flags

// 0 (the first level) while no game manager exists.
int DifficultLevel(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("difficultLevel", "difficultLevel()"));
    const CGameManager* game = GetGameManager();
    lua_pushnumber(L, game ? game->mDifficulty : 0);
    return 1;
}

// Only while the mission runs: a stopped script keeps its flags.
int DropTutorialFlags(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("dropTutorialFlags", "dropTutorialFlags()"));
    const CUnitSet* world = World();
    if (world && world->mLuaRunning) MissionLua().ResetKeyFlags();
    return 0;
}

int SetTutorialBorder(lua_State* L) {
    const int count = script::Count(L);
    if (count != 1 && count != 2) Fail(L, SYNTAX("setTutorialBorder", "setTutorialBorder(ID, [add])"), count);
    ScriptHost::CheckString(L, 1);
    if (count == 2) ScriptHost::CheckBool(L, 2);
    return 0;
}

int SetEnblFlagToAll(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("setEnblToAll", "setEnblToAll(bool)"));
    ScriptHost::CheckBool(L, 1);
    return 0;
}

int SetEnblFlagToCtrl(lua_State* L) {
    script::ExpectCount(L, 2, SYNTAX("setEnblToCtrl", "setEnblToCtrl(ID, bool)"));
    ScriptHost::CheckInt(L, 1);
    ScriptHost::CheckBool(L, 2);
    return 0;
}

int ShowReportIcon(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("showReportIcon", "showReportIcon(bool)"));
    const bool show = ScriptHost::CheckBool(L, 1) != 0;
    if (CGameManager* game = GetGameManager()) game->mReportIcon = show ? 1 : 0;
    return 0;
}

// No tips exist: page 0.
int GetTipsPageNum(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("getTipsPageNum", "getTipsPageNum()"));
    lua_pushnumber(L, 0);
    return 1;
}

int GetGameType(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("getGameType", "getGameType()"));
    lua_pushnumber(L, -1);
    return 1;
}

int GetGameParam(lua_State* L) {
    script::ExpectCount(L, 0, SYNTAX("getGameParam", "getGameParam()"));
    lua_pushnumber(L, -1);
    return 1;
}

int GetForceState(lua_State* L) {
    script::ExpectCount(L, 1, SYNTAX("getForceState", "getForceState(force)"));
    ScriptHost::CheckInt(L, 1);
    return script::PushBool(L, false);
}

#undef SYNTAX

}  // namespace

const ScriptFunction kAuxLibrary[] = {
    {"runCameraPath", RunCameraPath},
    {"interruptCameraPath", InterruptCameraPath},
    {"linkCamera", LinkCamera},
    {"softLinkCamera", SoftLinkCamera},
    {"setCameraRadius", SetCameraRadius},
    {"setCameraMinZ", SetCameraMinZ},
    {"setCameraFOV", SetCameraFOV},
    {"stopPS", StopPS},
    {"addPS", AddPS},
    {"mapmarkerCreate", MapmarkerCreate},
    {"mapmarkerSwitchOn", MapmarkerSwitchOn},
    {"mapmarkerSwitchOff", MapmarkerSwitchOff},
    {"guiAnimation", GuiAnimation},
    {"guiBlackToNormal", GuiBlackToNormal},
    {"guiNormalToBlack", GuiNormalToBlack},
    {"sendCommand", SendCommand},
    {"rand", Rand},
    {"normrand", NormRand},
    {"wasKeyPressed", WasKeyPressed},
    {"timerStart", TimerStart},
    {"timerAbort", TimerAbort},
    {"tipsStart", TipsStart},
    {"openAllTips", OpenAllTips},
    {"difficultLevel", DifficultLevel},
    {"dropTutorialFlags", DropTutorialFlags},
    {"setTutorialBorder", SetTutorialBorder},
    {"setEnblFlagToAll", SetEnblFlagToAll},
    {"setEnblFlagToCtrl", SetEnblFlagToCtrl},
    {"showReportIcon", ShowReportIcon},
    {"getTipsPageNum", GetTipsPageNum},
    {"getGameType", GetGameType},
    {"getGameParam", GetGameParam},
    {"getForceState", GetForceState},
    {nullptr, nullptr},
};

#pragma once
// The mission script state of the AI world: a ScriptHost started with the
// two preambles (the mission constants and the key flags), the native
// libraries in their fixed order, Lua's math and string libraries and the
// sandbox, then the level's script. One exists (MissionLua()); the AI world
// reaches it through its script seam.
//
// Libraries join one list (LuaLibraries()) in this order: trigger, info,
// unit, group, debug, message, aux, res, artillery, area, music. A library
// not built yet is absent from the state, so a script that uses it stops
// with Lua's error for indexing a nil global.

#include "Engine/scripting/ScriptHost.h"

class CAIWorldLuaInstance : public ScriptHost {
public:
    CAIWorldLuaInstance() = default;
    ~CAIWorldLuaInstance() override = default;

    // Opens the state with both preambles, registers the libraries, opens
    // math and string, makes the sandbox, then runs the script (a path of
    // the asset tree, or null to run none). The script's result: 0, 4 or 5.
    // The host's lock is held throughout, so a RunString from another
    // thread never sees a state half made.
    virtual int StartUp(const char* scriptPath, ScriptSink sink);

    using ScriptHost::RunFile;
    using ScriptHost::RunString;

    // Every key flag false again (in the script's own table).
    void ResetKeyFlags();
    // init(): "Lua init success" or "'init' function calling failure" to LUA.log.
    void CallInit();
    // The trigger function's boolean; false, logged, when the call fails.
    bool CallTrigger(const char* function);

    // The preambles as run at start-up.
    static const char* ConstantsPreamble();
    static const char* KeyFlagsPreamble();
};

// A native library: its global name and its functions (null-name ended).
struct LuaLibrary {
    const char* name;
    const ScriptFunction* functions;
};
// The registered libraries in start-up order, ending with a null name.
const LuaLibrary* LuaLibraries();

// The libraries built so far (TriggerLibrary.cpp, UnitLibrary.cpp, DebugGroupLibrary.cpp).
extern const ScriptFunction kTriggerLibrary[];
extern const ScriptFunction kUnitLibrary[];
extern const ScriptFunction kGroupLibrary[];
extern const ScriptFunction kDebugLibrary[];
// MessageLibrary.cpp, AuxLibrary.cpp.
extern const ScriptFunction kMessageLibrary[];
extern const ScriptFunction kAuxLibrary[];
// InfoLibrary.cpp, ResLibrary.cpp, ArtilleryLibrary.cpp, AreaLibrary.cpp, MusicLibrary.cpp.
extern const ScriptFunction kInfoLibrary[];
extern const ScriptFunction kResLibrary[];
extern const ScriptFunction kArtilleryLibrary[];
extern const ScriptFunction kAreaLibrary[];
extern const ScriptFunction kMusicLibrary[];

// The mission's one instance.
CAIWorldLuaInstance& MissionLua();

// The script library `music`: the music stream started and stopped, sounds
// played in the world (z above the ground) or on the 2D voice. A name that
// names no sound gives index -1, which the sound manager refuses; without a
// sound manager nothing plays.

#include <cstdint>

#include "Engine/core/String.h"
#include "Engine/math/Vector.h"
#include "Engine/scripting/AIWorldLuaInstance.h"
#include "Engine/scripting/ScriptSyntax.h"
#include "Engine/sound/SndMan.h"
#include "Engine/terrain/TerrainManager.h"
#include "Engine/terrain/TerrainMesh.h"

namespace {

enum Fn { kStart, kStop, kPlay3D, kPlay2D };

constexpr script::Syntax kSyntax[] = {
    {"music.start", "music.start(sound, [fadingtime])"},
    {"music.stop", "music.stop([fadingtime])"},
    {"music.play3D", "music.play3D(str_id, x, y, z)"},
    {"music.play2D", "music.play2D(str_id)"},
};

// The 2D voice's priority for script sounds.
constexpr int32_t kScriptPriority = 9;

int32_t SoundIndex(const char* name) {
    return gSndMan ? gSndMan->GetSoundIndex(String(Utf8ToWide(name))) : -1;
}

int Start(lua_State* L) {
    script::ExpectCount(L, 1, 2, kSyntax[kStart]);
    const int32_t index = SoundIndex(ScriptHost::CheckString(L, 1));
    if (index == -1) return 0;
    const float fade = script::Count(L) == 2 ? ScriptHost::CheckFloat(L, 2) : 0.0f;
    if (gSndMan) gSndMan->PlayMusic(index, fade);
    return 0;
}

int Stop(lua_State* L) {
    script::ExpectCount(L, 0, 1, kSyntax[kStop]);
    const float fade = script::Count(L) == 1 ? ScriptHost::CheckFloat(L, 1) : 0.0f;
    if (gSndMan) gSndMan->StopMusic(fade);
    return 0;
}

int Play3D(lua_State* L) {
    script::ExpectCount(L, 4, kSyntax[kPlay3D]);
    const char* name = ScriptHost::CheckString(L, 1);
    const float x = float(script::CheckGround(L, 2));
    const float y = float(script::CheckGround(L, 3));
    const float z = ScriptHost::CheckFloat(L, 4);
    const CTerrainManager* terrain = CTerrainManager::Instance();
    const CTerrainMesh* mesh = terrain ? terrain->GetMesh() : nullptr;
    const Vector3 position(x, y, z + (mesh ? mesh->GetHeight(x, y) : 0.0f));
    if (gSndMan) gSndMan->Play3D(SoundIndex(name), &position);
    return 0;
}

int Play2D(lua_State* L) {
    script::ExpectCount(L, 1, kSyntax[kPlay2D]);
    const int32_t index = SoundIndex(ScriptHost::CheckString(L, 1));
    if (gSndMan) gSndMan->Play2D(index, kScriptPriority);
    return 0;
}

}  // namespace

const ScriptFunction kMusicLibrary[] = {
    {"start", Start},
    {"stop", Stop},
    {"play3D", Play3D},
    {"play2D", Play2D},
    {nullptr, nullptr},
};

#include "Engine/interface/LevelFiles.h"

#include "Engine/core/Store.h"

WString LevelStorePath(const WString& levelPath, const WString& file) { return u"World\\" + levelPath + file; }

WString LevelTerrainPath(const WString& levelPath, const WString& file) {
    return u"World\\" + levelPath + u"Terrain\\" + file;
}

bool WriteLevelFile(ALevelFileSink* sink, const WString& storePath, const void* data, size_t size) {
    if (sink)
        return sink->WriteFile(String(storePath), data, size);
    return WriteAssetFile(String(storePath), data, size);
}

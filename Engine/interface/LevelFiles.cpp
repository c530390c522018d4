/*
 * Builds the store paths of a level's files, gives a path the letter case it has on disk, and
 * sends whole-file writes to a save's sink or straight to the asset writer.
 */
#include "Engine/interface/LevelFiles.h"

#include <algorithm>

#include "Engine/core/Store.h"

WString LevelStorePath(const WString& levelPath, const WString& file) { return u"World\\" + levelPath + file; }

WString LevelTerrainPath(const WString& levelPath, const WString& file) {
    return u"World\\" + levelPath + u"Terrain\\" + file;
}

WString SpeltAsOnDisk(const WString& storePath, int parts) {
    std::string native;
    CStore* store = GetStore();
    if (!store || parts < 1 || !store->ResolveForWrite(String(storePath), native))
        return storePath;
    // Both paths are cut back one separator per part, so the same number of trailing names is
    // swapped: with parts = 1, "World\a\b.xml" found at ".../World/A/B.xml" gives "World\a\B.xml".
    // Running out of separators in either path returns the input.
    size_t cut = storePath.size(), nativeCut = native.size();
    for (int i = 0; i < parts; ++i) {
        cut = cut == 0 ? WString::npos : storePath.find_last_of(u"\\/", cut - 1);
        nativeCut = nativeCut == 0 ? std::string::npos : native.find_last_of('/', nativeCut - 1);
        if (cut == WString::npos || nativeCut == std::string::npos)
            return storePath;
    }
    WString spelt = Utf8ToWide(native.substr(nativeCut + 1));
    std::replace(spelt.begin(), spelt.end(), u'/', u'\\');
    return storePath.substr(0, cut + 1) + spelt;
}

bool WriteLevelFile(ALevelFileSink* sink, const WString& storePath, const void* data, size_t size) {
    if (sink)
        return sink->WriteFile(String(storePath), data, size);
    return WriteAssetFile(String(storePath), data, size);
}

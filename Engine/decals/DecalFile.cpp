// decals.xml: the level's decals as text, read through the key reader.

#include <memory>

#include "Engine/core/Config.h"
#include "Engine/core/File.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Store.h"
#include "Engine/scene/LevelFileNames.h"
#include "Engine/scene/MapServices.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/decals/DecalMan.h"
#include "Engine/decals/RiverDecal.h"

namespace {

// A number attribute as the reader takes it: single precision, C locale,
// the readable prefix; a missing one is 0 and logged.
double Number(const ConfigNode& node, const char16_t* name) {
    const String key(name);
    if (node.attributes.find(key) == node.attributes.end()) {
        node.getAttribute(key);
        return 0.0;
    }
    return double(node.getAttributeFloat(key, 0.0f));
}

std::unique_ptr<CDecal> MakeDecal(const String& element) {
    if (element == String(u"ROAD"))
        return std::make_unique<CRoadDecal>();
    if (element == String(u"RIVER"))
        return std::make_unique<CRiverDecal>();
    if (element == String(u"SPOT"))
        return std::make_unique<CSpotDecal>();
    return nullptr;
}

// The decal set of the bytes: elements and attributes alone, every number
// there a number (a reader would take a damaged one as 0). False with why.
bool ReadDecalKey(const uint8_t* data, size_t size, ConfigKey& key, WString& why) {
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(LevelFileText(LevelFile::kDecals))) || !key.select(String(u"DECAL_SET"))) {
        why = key.error.empty() ? WString(u"no DECAL_SET") : key.error;
        return false;
    }
    for (const ConfigNode& element : key.root.children) {
        const char16_t* bad = FirstMalformedNumber(element, {u"Stretch", u"STEP", u"UScale", u"VScale"});
        for (auto point = element.children.begin(); !bad && point != element.children.end(); ++point)
            bad = FirstMalformedNumber(*point, {u"x", u"y", u"w"});
        if (bad) {
            why = Format(u"a %s has %s, which is no number", element.name.c_str(), bad);
            return false;
        }
    }
    return true;
}

// What a level's decal set must hold for the next save to write it as it
// was: decals of the kinds the reader makes, each with every value it
// reads, numbers as it takes them (a decal it skips, or a value it leaves to
// a default, would be saved so).
bool DecalsReadWhole(const ConfigNode& root, WString& why) {
    using K = ConfigField;
    static constexpr ConfigFieldRule kDecal[] = {
        {u"Texture", K::kText, true},  {u"TextureOpacity", K::kText}, {u"STEP", K::kFloat, true},
        {u"Stretch", K::kFloat, true}, {u"UScale", K::kFloat, true},  {u"VScale", K::kFloat, true}};
    // No opacity texture reads as none, no width as 0 (logged).
    static constexpr ConfigFieldRule kPoint[] = {{u"x", K::kFloat, true}, {u"y", K::kFloat, true}, {u"w", K::kFloat}};
    if (!AttributesRead(root, {}, why))
        return false;
    for (const ConfigNode& element : root.children) {
        if (!(element.name == String(u"ROAD") || element.name == String(u"RIVER") || element.name == String(u"SPOT"))) {
            why = Format(u"has a %s, which is no ROAD, RIVER or SPOT", element.name.c_str());
            return false;
        }
        if (!AttributesRead(element, kDecal, why))
            return false;
        for (const ConfigNode& point : element.children) {
            if (!point.children.empty()) {
                why = Format(u"has elements inside a point of a %s", element.name.c_str());
                return false;
            }
            if (!AttributesRead(point, kPoint, why))
                return false;
        }
    }
    return true;
}

}  // namespace

bool CDecalMan::LevelDecalsPath(const LevelDescription& level, String& path) {
    // The name after the terrain folder, spelt as the list of the level's
    // files spells it.
    const WString name = LevelFileText(LevelFile::kDecals);
    return TerrainFilePath(level, name.substr(name.find(u'\\') + 1).c_str(), path);
}

const LevelDescription& CDecalMan::CurrentLevel() const { return mLevel ? *mLevel : gLevelDescription(); }

HRESULT CDecalMan::LoadXml(const LevelDescription& level) {
    String path;
    if (!LevelDecalsPath(level, path))
        return E_FAIL;
    MemFile bytes;
    if (!ReadAssetFile(path, bytes)) {
        LOG_ERROR(kLogMain, String(Format(u"Decals: \"%s\" cannot be read; the decals stay as they were\n",
                                          path.c_str())));
        return E_FAIL;
    }
    return LoadXmlBytes(level, bytes.GetData(), size_t(bytes.GetSize()));
}

bool CDecalMan::IsDecalSet(const uint8_t* data, size_t size, WString* error) {
    ConfigKey key(String(u"DECAL_SET"));
    WString why;
    const bool ok = ReadDecalKey(data, size, key, why) && DecalsReadWhole(key.root, why);
    if (!ok && error)
        *error = u"is not a decal set (" + why + u")";
    return ok;
}

bool CDecalMan::ReadDecals(const uint8_t* data, size_t size, std::vector<std::unique_ptr<CDecal>>& loaded,
                           WString& why) {
    ConfigKey key(String(u"DECAL_SET"));
    if (!ReadDecalKey(data, size, key, why))
        return false;
    const ConfigNode& root = key.currentKey();
    for (const ConfigNode& element : root.children) {
        std::unique_ptr<CDecal> decal = MakeDecal(element.name);
        if (!decal)
            continue;
        const String texture = element.getAttribute(String(u"Texture"));
        const String opacity = element.getAttribute(String(u"TextureOpacity"));
        const double stretch = Number(element, u"Stretch");
        const double step = Number(element, u"STEP");
        const double uScale = Number(element, u"UScale");
        const double vScale = Number(element, u"VScale");
        decal->SetTexture(CDecal::LookUpTexture(texture), texture);
        decal->SetOpacityTexture(CDecal::LookUpTexture(opacity.IsEmpty() ? String(u"!error!") : opacity), opacity);
        decal->SetStretch(stretch);
        decal->SetStep(step);
        decal->SetUScale(uScale);
        decal->SetVScale(vScale);
        for (const ConfigNode& point : element.children)
            decal->Points().push_back(
                DecalPoint{Number(point, u"x"), Number(point, u"y"), Number(point, u"w")});
        loaded.push_back(std::move(decal));
    }
    return true;
}

HRESULT CDecalMan::LoadXmlBytes(const LevelDescription& level, const uint8_t* data, size_t size) {
    String path;
    LevelDecalsPath(level, path);
    std::vector<std::unique_ptr<CDecal>> loaded;
    if (WString why; !ReadDecals(data, size, loaded, why)) {
        LOG_ERROR(kLogMain, String(Format(u"Decals: \"%s\" cannot be read (%s); the decals stay as they were\n",
                                          path.c_str(), why.c_str())));
        return E_FAIL;
    }

    // The file was read: its decals replace the level's.
    Clear();
    mLevel = level;
    CMapQuadTree* tree = MapServices().getQuadTree ? MapServices().getQuadTree() : nullptr;
    for (std::unique_ptr<CDecal>& decal : loaded) {
        CDecal* d = decal.release();
        AddDecal(d);
        d->OnCreate();
        d->Build(0);
        if (tree)
            d->AttachToTree(tree);
        // As when it was laid: the world's commands, lasso and export see it.
        if (d->GetTypeId() != kObjectSpot)
            JoinWorldList(d);
    }
    return S_OK;
}

std::string CDecalMan::FormatXml() const { return FormatDecals(mDecals); }

bool CDecalMan::WriteBack(const uint8_t* data, size_t size, std::string& written, WString& why) {
    std::vector<std::unique_ptr<CDecal>> loaded;
    if (!ReadDecals(data, size, loaded, why))
        return false;
    std::vector<CDecal*> decals;
    for (const auto& d : loaded)
        decals.push_back(d.get());
    written = FormatDecals(decals);
    return true;
}

std::string CDecalMan::FormatDecals(const std::vector<CDecal*>& decals) {
    std::string text = "<DECAL_SET>\n";
    for (const CDecal* decal : decals)
        decal->WriteXml(text);
    text += "</DECAL_SET>\n";
    return text;
}

bool CDecalMan::SaveXml(const String& diskPath) const {
    const std::string text = FormatXml();
    return WriteFileReplacing(diskPath, text.data(), text.size());
}

bool CDecalMan::SaveLevelDecals(const LevelDescription& level) const {
    String path;
    if (!LevelDecalsPath(level, path))
        return false;
    const std::string text = FormatXml();
    return WriteAssetFile(path, text.data(), text.size());
}

int32_t CDecalMan::CollectTextures(NameSet& names) const {
    int32_t added = 0;
    for (const CDecal* decal : mDecals) {
        added += names.insert(decal->GetTextureName()).second ? 1 : 0;
        added += names.insert(decal->GetOpacityName()).second ? 1 : 0;
    }
    return added;
}

NameSet CDecalMan::GetTextureNames() const {
    NameSet names;
    CollectTextures(names);
    return names;
}

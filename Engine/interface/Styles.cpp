// Styles, the materials of a style chain, and the level's resource maps.

#include <set>

#include "Engine/decals/DecalMan.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinnedMesh.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"

namespace {

// STYLE elements nest inside one another in both XML files read here. STYLES and EDITOR are the
// root names that LoadRooted insists on, and MATERIALS is the list a style may carry.
const String kStyle(u"STYLE");
const String kStyles(u"STYLES");
const String kEditor(u"EDITOR");
const String kMaterials(u"MATERIALS");
const String kId(u"id");
const WString kStylesFile = u"Styles.xml";

void Log(const WString& text) { CLogger::Instance().Write(String(text), kLogMain); }

// Loads a key file whose root must be rootName; logs with prefix otherwise.
bool LoadRooted(ConfigKey& key, const WString& path, const String& rootName, const char16_t* prefix) {
    if (!key.load(String(path))) {
        Log(Format(u"%s Can't load XML-file \"%s\": %s\n", prefix, path.c_str(), key.error.c_str()));
        return false;
    }
    // The root's name can be compared only after a successful load, since that is what fills the
    // key from the file. Callers must not walk the key when this function returns false.
    if (key.root.name != rootName) {
        Log(Format(u"%s Corrupted XML-file \"%s\" (not \"%s\")\n", prefix, path.c_str(), rootName.c_str()));
        return false;
    }
    return true;
}

// Appends one full id path per style, parents before their children. A style "a" holding "b"
// yields {a} and then {a, b}. Children of another element name are skipped together with
// everything below them.
void WalkStyles(const ConfigNode& node, const std::vector<WString>& path,
                std::vector<std::vector<WString>>& out) {
    for (const ConfigNode& child : node.children) {
        if (child.name != kStyle)
            continue;
        // Each child extends its own copy of the path, so siblings do not inherit each other's
        // ids.
        std::vector<WString> p = path;
        // A style without an id still adds an empty entry, which keeps the path length equal to
        // the nesting depth.
        p.push_back(child.getAttributeOr(kId, String()).str());
        out.push_back(p);
        WalkStyles(child, p, out);
    }
}

// Descends along chain and leaves in list the materials of the deepest matched node that has a
// MATERIALS element; a style without one inherits from its parent. With {a, b}, the root passes on
// {a, b}, style "a" drops itself and passes on {b}, and "b" is left with nothing and stops.
void WalkMaterials(const ConfigNode& node, const std::vector<WString>& chain, std::vector<WString>& list) {
    for (const ConfigNode& child : node.children)
        if (child.name == kMaterials) {
            // A deeper list replaces the inherited one instead of adding to it, so an empty
            // MATERIALS element leaves no materials.
            list.clear();
            for (const ConfigNode& m : child.children)
                list.push_back(m.getAttributeOr(String(u"filepath"), String()).str());
            break;
        }
    std::vector<WString> rest = chain;
    // Only a STYLE node uses up the front of the chain. The STYLES root is not part of the chain
    // and must pass it on whole.
    if (node.name == kStyle && !rest.empty())
        rest.erase(rest.begin());
    if (rest.empty())
        return;
    for (const ConfigNode& child : node.children)
        if (child.name == kStyle && child.getAttributeOr(kId, String()).str() == rest.front())
            WalkMaterials(child, rest, list);
}

// "\t<KIND id=\"..\" filepath=\"..\" />" for the names whose path the
// resource manager knows in the kind, in the set's (hash) order.
void WriteEntries(std::string& out, const char* element, const NameSet& names, int kind,
                  const CResourceManager& resources) {
    for (const String& name : names) {
        String path;
        if (!resources.GetAliasPath(kind, name, path))
            continue;
        out += std::string("\t<") + element + " id=\"" + AttributeText(name.str()) + "\" filepath=\"" +
               AttributeText(path.str()) + "\" />\r\n";
    }
}

}  // namespace

void CEditorManager::LoadStyles() {
    // Cleared before the file is read, so a failed load leaves no styles, not the previous ones.
    mStyles.clear();
    ConfigKey key(kStyles);
    if (!LoadRooted(key, kStylesFile, kStyles, u"[Editor::LoadStyles]"))
        return;
    WalkStyles(key.root, {}, mStyles);
    Log(Format(u"[Editor::LoadStyles] Styles from file \"%s\" loaded\n", kStylesFile.c_str()));
}

void CEditorManager::LoadStyle(const WString& name) {
    WString level = name.empty() ? gLevelDescription().levelPath.str() : name;
    if (level.empty()) {
        Log(u"[Editor::LoadStyle] No level name\n");
        return;
    }
    level = LevelBase(level);
    const WString path = u"World\\" + level + u".editor.xml";
    ConfigKey key(kEditor);
    if (!LoadRooted(key, path, kEditor, u"[Editor::LoadStyle]"))
        return;
    // Reached only once the file has loaded with the right root, so a failure keeps the previous
    // chain.
    mStyleChain.clear();
    const ConfigNode* node = key.root.children.empty() ? nullptr : &key.root.children.front();
    if (node)
        mStyleChain.push_back(node->getAttributeOr(kId, String()).str());
    // Follows first children only: EDITOR holding style "a", whose first child is style "b", gives
    // {a, b}. The node pointers point into key, which must outlive the loop.
    while (node && !node->children.empty() && node->children.front().name == kStyle) {
        node = &node->children.front();
        mStyleChain.push_back(node->getAttributeOr(kId, String()).str());
    }
    Log(Format(u"[Editor::LoadStyle] Style from file \"%s\" loaded\n", path.c_str()));
}

std::vector<WString> CEditorManager::LoadMaterials(std::vector<WString> chain) const {
    std::vector<WString> list;
    if (chain.empty()) {
        Log(u"[Editor::LoadMaterials] No style specified\n");
        return list;
    }
    ConfigKey key(kStyles);
    if (!LoadRooted(key, kStylesFile, kStyles, u"[Editor::LoadMaterials]"))
        return list;
    // An id that matches no style ends the descent without an error, and the list keeps what the
    // matched ancestors supplied.
    WalkMaterials(key.root, chain, list);
    Log(Format(u"[Editor::LoadMaterials] Materials from file \"%s\" loaded\n", kStylesFile.c_str()));
    return list;
}

// Builds two maps: one from the placed objects and the decals, one from the units' skinned meshes.
// Names are first gathered in sets, which absorb duplicates, and WriteEntries then drops those
// without a known path. A false return can come after the first map was already written.
bool CEditorManager::CreateResourceMapFile(ALevelFileSink* sink) {
    CResourceManager* resources = CResourceManager::Instance();
    const LevelDescription& desc = gLevelDescription();
    const WString levelFile = LevelStorePath(desc.levelPath.str(), desc.resourcesFile.str());
    const WString dynFile = LevelStorePath(desc.levelPath.str(), desc.dynResourcesFile.str());
    if (!resources) {
        LevelHookMissing(u"the resource maps (no resource manager)");
        return false;
    }

    NameSet trees, gaia, meshes, textures;
    for (CWorldObject* object : mObjects) {
        if (!object)
            continue;
        const String& name = object->GetName();
        if (object->GetTypeId() == kObjectTree) {
            trees.insert(name);
        } else if (object->GetTypeId() == kObjectGaia) {
            // The first sight of a mesh also adds its numbered variants, so "house" brings
            // "house_d1" and "house_d2". They are only candidates: one the resource manager has no
            // path for never reaches the file.
            gaia.insert(name);
        } else if (meshes.insert(name).second) {
            for (int i = 1; i <= 2; ++i)
                meshes.insert(String(Format(u"%s_d%i", name.c_str(), i)));
        }
        object->CollectTextures(textures);
    }
    if (CDecalMan* decals = CDecalMan::Instance())
        decals->CollectTextures(textures);

    std::string level = "<RESOURCE_MAP>\r\n";
    WriteEntries(level, "TREE", trees, rtTree, *resources);
    WriteEntries(level, "GAIA", gaia, rtGaia, *resources);
    WriteEntries(level, "MESH", meshes, rtMesh, *resources);
    WriteEntries(level, "TEXTURE", textures, rtTexture, *resources);
    level += "</RESOURCE_MAP>\r\n";
    if (!WriteLevelFile(sink, levelFile, level.data(), level.size())) {
        Log(Format(u"[Editor::CreateResourceMapFile] Can't open file \"%s\" in 'wt' mode\n", levelFile.c_str()));
        return false;
    }

    NameSet skinned;
    // The set is reused for the second map. Without this, the textures of the placed objects would
    // be listed there too.
    textures.clear();
    for (CEditorUnit* unit : mUnits) {
        CWorldObject* model = unit ? unit->GetObject() : nullptr;
        if (!model)
            continue;
        const String& n = model->GetName();
        // A name already in the set has had its textures collected, so units sharing a model fetch
        // the mesh once. A failed fetch is not recorded and is tried again for the next unit with
        // that name.
        if (!skinned.count(n)) {
            CResource* r = nullptr;
            if (resources->GetResource(rtSkinnedMesh, n, &r, true) < 0 || !r)
                continue;
            static_cast<CSkinnedMesh*>(r)->CollectTextures(textures);
            skinned.insert(n);
            // The LOD names go in unchecked, as WriteEntries filters them. Textures are collected
            // from the base mesh alone.
            for (int i = 1; i <= 3; ++i)
                skinned.insert(String(Format(u"%s_LOD%i", n.c_str(), i)));
        }
        const String death(n.str() + u"_death");
        if (!skinned.count(death)) {
            CResource* r = nullptr;
            // A type may have no death mesh of that name (its wreck model
            // names another): a quiet probe.
            String path;
            // The path lookup comes first so that GetResource is asked only for a death mesh whose
            // name is known.
            if (!resources->GetAliasPath(rtSkinnedMesh, death, path) ||
                resources->GetResource(rtSkinnedMesh, death, &r, true) < 0 || !r)
                continue;
            static_cast<CSkinnedMesh*>(r)->CollectTextures(textures);
            skinned.insert(death);
            for (int i = 1; i <= 3; ++i)
                skinned.insert(String(Format(u"%s_death_LOD%i", n.c_str(), i)));
        }
    }
    std::string dyn = "<RESOURCE_MAP>\r\n";
    WriteEntries(dyn, "SKINNED_MESH", skinned, rtSkinnedMesh, *resources);
    WriteEntries(dyn, "TEXTURE", textures, rtTexture, *resources);
    dyn += "</RESOURCE_MAP>\r\n";
    if (!WriteLevelFile(sink, dynFile, dyn.data(), dyn.size())) {
        Log(Format(u"[Editor::CreateResourceMapFile] Can't open file \"%s\" in 'wt' mode\n", dynFile.c_str()));
        return false;
    }
    return true;
}

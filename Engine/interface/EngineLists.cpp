// The lists and trees the engine hands the editor: the level list, the name
// trees of textures and placeable objects, the unit list and the sound list.

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "Engine/core/Logger.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/EngineImpl.h"
#include "Engine/interface/LevelSave.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/sound/SndMan.h"

namespace {

char16_t* Dup(const WString& text) {
    auto* out = new char16_t[text.size() + 1];
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return out;
}

WString Upper(WString text) {
    MakeUpper(text);
    return text;
}

void Cut259(char16_t (&field)[EditorUnitInfo::kTextUnits], const WString& text) { SetUnitText(field, text); }

// Inserts one resource into a name tree: the path's folders after the first
// become folder nodes (upper case, shared with earlier entries), the id in
// lower case the leaf, its value the path as the map gives it.
void Insert(NameTreeNode*& top, const WString& id, const WString& path, const WString& value) {
    std::vector<WString> parts = SplitString(path, u'/');
    if (parts.size() < 2)
        return;  // no '/': not inserted
    const WString fileName = parts.back();
    std::vector<WString> branch(parts.begin() + 1, parts.end() - 1);
    NameTreeNode* parent = nullptr;
    NameTreeNode** level = &top;
    size_t depth = 0;
    for (; depth < branch.size(); ++depth) {
        const WString name = Upper(branch[depth]);
        NameTreeNode* match = nullptr;
        for (NameTreeNode* n = *level; n; n = n->next)
            if (n->name && name == n->name)
                match = n;
        if (!match)
            break;
        parent = match;
        level = &match->child;
    }
    if (depth == branch.size()) {
        // At the leaf's level a node named like the file stops the entry.
        const WString upperFile = Upper(fileName);
        for (NameTreeNode* n = *level; n; n = n->next)
            if (n->name && upperFile == n->name)
                return;
    }
    auto make = [](NameTreeNode* above) {
        auto* n = new NameTreeNode{};
        n->parent = above;
        return n;
    };
    // The first new node goes after the last of its level.
    NameTreeNode* first = make(parent);
    if (!*level) {
        *level = first;
    } else {
        NameTreeNode* last = *level;
        while (last->next)
            last = last->next;
        last->next = first;
    }
    NameTreeNode* node = first;
    for (size_t k = depth; k < branch.size(); ++k) {
        node->name = Dup(Upper(branch[k]));
        NameTreeNode* child = make(node);
        node->child = child;
        node = child;
    }
    node->name = Dup(LowerCopy(id));
    node->value = Dup(value);
}

// Damaged and broken variants: the first '_' followed by 'd' or 'b' and a digit.
bool IsVariantId(const WString& id) {
    const size_t cut = id.find(u'_');
    return cut != WString::npos && cut + 2 < id.size() && (id[cut + 1] == u'd' || id[cut + 1] == u'b') &&
           id[cut + 2] >= u'0' && id[cut + 2] <= u'9';
}

NameTreeNode* BuildTree(const StringMap& map, bool skipVariants) {
    NameTreeNode* top = nullptr;
    for (const auto& [id, path] : map) {
        if (skipVariants && IsVariantId(id.str()))
            continue;
        // The stand-in for what cannot be loaded is nothing to choose.
        if (id.str() == u"!error!")
            continue;
        // Resource maps write either separator; the tree splits at both.
        WString p = path.str();
        std::replace(p.begin(), p.end(), u'\\', u'/');
        Insert(top, id.str(), p, path.str());
    }
    return top;
}

void FreeLevels(LevelListNode* node) {
    while (node) {
        LevelListNode* next = node->next;
        delete node->info;
        delete node;
        node = next;
    }
}

}  // namespace

void CEngineImpl::ListLevels() {
    // The new list is built apart and then put in place; the list before is
    // kept until the next rebuild, so the editor's thread never reads a
    // list while it is freed.
    std::string folder;
    std::vector<std::string> names;
    if (LevelFolderOnDisk(u"World", folder)) {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (dirent* e = ::readdir(dir)) {
                const std::string n = e->d_name;
                if (n.size() < 5 || n[0] == '.')
                    continue;
                std::string ext = n.substr(n.size() - 4);
                std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
                if (ext == ".xml")
                    names.push_back(n);
            }
            ::closedir(dir);
        }
    }
    std::sort(names.begin(), names.end());
    LevelListNode* head = nullptr;
    LevelListNode* tail = nullptr;
    for (const std::string& n : names) {
        const WString stem = Utf8ToWide(n.substr(0, n.size() - 4));
        if (LowerCopy(stem).ends_with(u".editor"))
            continue;  // "<level>.editor.xml"
        // A name the engine cannot name a level by: the load would refuse it.
        if (const WString why = CheckLevelNameOnDisk(stem); !why.empty()) {
            CLogger::Instance().Write(
                String(Format(u"[Levels] \"World\\%s\" is not listed: %s\n", Utf8ToWide(n).c_str(), why.c_str())),
                kLogMain);
            continue;
        }
        ParsedLevelDescription parsed;
        if (!ReadLevelDescription(Utf8ToWide(n), parsed, "EngineLists"))
            continue;
        // The list shows a level by its folder: a description naming
        // another's would be loaded by a name it does not have.
        WString folder = parsed.desc.levelPath.str();
        while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/'))
            folder.pop_back();
        if (LowerCopy(folder) != LowerCopy(stem)) {
            CLogger::Instance().Write(String(Format(u"[Levels] \"World\\%s\" is not listed: its level path names "
                                                    u"the folder \"%s\"\n",
                                                    Utf8ToWide(n).c_str(), folder.c_str())),
                                      kLogMain);
            continue;
        }
        auto* node = new LevelListNode{new LevelInfo{}, nullptr, tail};
        CEditorManager::FillLevelInfo(node->info, parsed.desc);
        (tail ? tail->next : head) = node;
        tail = node;
    }
    LevelListNode* old = mLevelList.exchange(head);
    std::lock_guard<std::mutex> lock(mListLock);
    FreeLevels(mRetiredLevelList);
    mRetiredLevelList = old;
}

void CEngineImpl::FreeLevelList() {
    FreeLevels(mLevelList.exchange(nullptr));
    std::lock_guard<std::mutex> lock(mListLock);
    FreeLevels(mRetiredLevelList);
    mRetiredLevelList = nullptr;
}

void CEngineImpl::BuildSoundList() {
    const int32_t count = gSndMan ? gSndMan->GetSoundCount() : 0;
    if (count <= 0)
        return;
    FreeSoundList();
    SoundListNode* tail = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        auto* info = new SoundEmitterInfo{};
        const WString& name = gSndMan->GetSoundDesc(i).mId.str();
        const size_t n = std::min(name.size(), size_t(259));
        std::copy(name.begin(), name.begin() + ptrdiff_t(n), info->name);
        info->soundIndex = i;
        info->period = 60;
        info->dispersion = 10;
        auto* node = new SoundListNode{info, nullptr, tail};
        (tail ? tail->next : mSoundList) = node;
        tail = node;
    }
}

SoundListNode* CEngineImpl::GetSoundList() { return mSoundList; }

NameTreeNode* CEngineImpl::GetTextureTree() {
    CResourceManager* resources = CResourceManager::Instance();
    return resources ? BuildTree(resources->GetAliasMap(rtTexture), false) : nullptr;
}

NameTreeNode* CEngineImpl::GetObjectTree(int32_t category) {
    static constexpr int kKinds[3] = {rtMesh, rtTree, rtGaia};
    CResourceManager* resources = CResourceManager::Instance();
    if (!resources || category < 0 || category > 2)
        return nullptr;
    return BuildTree(resources->GetAliasMap(kKinds[category]), true);
}

void CEngineImpl::FreeTree(NameTreeNode* tree) {
    while (tree) {
        NameTreeNode* next = tree->next;
        FreeTree(tree->child);
        delete[] tree->name;
        delete[] tree->value;
        delete tree;
        tree = next;
    }
}

UnitListNode* CEngineImpl::GetUnitList() {
    CResourceManager* resources = CResourceManager::Instance();
    CModelsPool* pool = resources ? resources->GetModelsPool() : nullptr;
    if (!pool)
        return nullptr;
    UnitListNode* head = nullptr;
    UnitListNode** tail = &head;
    auto append = [&tail](EditorUnitInfo* info) {
        *tail = new UnitListNode{info, nullptr};
        tail = &(*tail)->next;
    };
    for (const auto& [name, squad] : pool->mSquadInfos) {
        auto* info = new EditorUnitInfo{};
        Cut259(info->typeString1, squad->mName);
        Cut259(info->typeString2, squad->mEditorSubgroup);
        Cut259(info->typeString3, squad->mEditorGroup);
        std::fill(std::begin(info->values), std::end(info->values), 0.0f);
        info->kind = EditorUnitInfo::kKindSquad;
        append(info);
    }
    for (const auto& [name, vehicle] : pool->mVehicleInfos) {
        auto* info = new EditorUnitInfo{};
        Cut259(info->typeString1, vehicle->mName);
        Cut259(info->typeString2, vehicle->mEditorSubgroup);
        Cut259(info->typeString3, vehicle->mEditorGroup);
        std::fill(std::begin(info->values), std::end(info->values), 0.0f);
        info->kind = EditorUnitInfo::kKindVehicle;
        append(info);
    }
    return head;
}

void CEngineImpl::FreeList(UnitListNode* list) {
    while (list) {
        UnitListNode* next = list->next;
        delete list->info;
        delete list;
        list = next;
    }
}

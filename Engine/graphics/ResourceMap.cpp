/*
 * Turns the key tree of a resource map into a flat list of definitions. ReadResourceMap walks the
 * root's direct children in order, takes each one's kind from ResourceKindFromName and its file
 * path from ResolveStylePath, and reports nothing itself. One table ties a kind's number to its
 * three spellings, and the lookups in both directions rest on its row order.
 */
#include "Engine/graphics/ResourceMap.h"

#include "Engine/graphics/Resource.h"

namespace {
struct KindNames {
    const char16_t* map;
    const char16_t* log;
    const char16_t* message;
};
// The row index is the kind itself, so the rows must stand in the order of the ResourceType
// values. A kind added without a row would leave null pointers here, which the search by name
// would then compare against.
const KindNames kKinds[rtCount] = {
    {u"texture", u"Texture", u"TEXTURE"},
    {u"inttexture", u"IntTexture", u"INTERNAL TEXTURE"},
    {u"volume", u"VolumeTexture", u"VOLUME TEXTURE"},
    {u"model", u"Model", u"MODEL"},
    {u"mesh", u"Mesh", u"MESH"},
    {u"skinned_mesh", u"SkinnedMesh", u"SKINNED MESH"},
    {u"tree", u"Tree", u"TREE"},
    {u"sound", u"Sound", u"SOUND"},
    {u"gaia", u"Gaia", u"GAIA"},
};
bool InTable(int kind) { return kind >= 0 && kind < rtCount; }
}  // namespace

int ResourceKindFromName(const String& name) {
    const WString lower = LowerCopy(name.str());
    for (int k = 0; k < rtCount; ++k)
        if (lower == kKinds[k].map)
            return k;
    return -1;
}

const char16_t* ResourceKindMapName(int kind) { return InTable(kind) ? kKinds[kind].map : u"unknown"; }
const char16_t* ResourceKindLogName(int kind) { return InTable(kind) ? kKinds[kind].log : u"unknown"; }
const char16_t* ResourceKindMessageName(int kind) { return InTable(kind) ? kKinds[kind].message : u"unknown"; }

String ResolveStylePath(const ConfigNode& element, const std::vector<WString>& styles, size_t first) {
    if (first < styles.size()) {
        const String styleName(u"STYLE");
        for (const ConfigNode& child : element.children) {
            // The first STYLE child with the right id decides, and there is no way back. With
            // styles {"winter", "night"}, a "winter" child without a "night" child yields the
            // "winter" child's own filepath, not the outer element's.
            if (child.name != styleName)
                continue;
            // A missing id reads as empty (and is logged), like the key tree's reads.
            if (child.getAttribute(String(u"id")).str() == styles[first])
                return ResolveStylePath(child, styles, first + 1);
        }
    }
    return element.getAttributeOr(String(u"filepath"), String());
}

std::vector<ResourceMapEntry> ReadResourceMap(const ConfigNode& root, const std::vector<WString>& styles) {
    std::vector<ResourceMapEntry> entries;
    entries.reserve(root.children.size());
    for (const ConfigNode& child : root.children) {
        ResourceMapEntry e;
        e.element = child.name;
        e.kind = ResourceKindFromName(child.name);
        e.id = child.getAttribute(String(u"id"));
        e.type = child.getAttributeOr(String(u"type"), String(u"object"));
        e.path = ResolveStylePath(child, styles);
        entries.push_back(std::move(e));
    }
    return entries;
}

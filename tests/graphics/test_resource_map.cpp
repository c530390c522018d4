// Resource map files: kinds by element name, attributes with defaults and
// the path that nested STYLE elements select for a style list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/graphics/Resource.h"
#include "Engine/graphics/ResourceMap.h"

namespace {

// After select, key.root is the RESOURCE_MAP element itself, so its children are the definitions.
// A parse failure is recorded, but the key is still returned.
ConfigKey LoadMap(const std::string& text) {
    ConfigKey key(String(u"RESOURCE_MAP"));
    EXPECT_TRUE(key.loadFromBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size(), String(u"map")));
    key.select(String(u"RESOURCE_MAP"));
    return key;
}

std::string Utf8(const String& s) { return WideToUtf8(s.str()); }

}  // namespace

TEST(ResourceMap, StyleListWalksDownNestedStyles) {
    const ConfigKey key = LoadMap(
        "<RESOURCE_MAP><texture id='grass' filepath='base.dds'>"
        "<STYLE id='summer' filepath='summer.dds'><STYLE id='dry' filepath='summer_dry.dds'/></STYLE>"
        "<STYLE id='winter'><STYLE id='snow' filepath='snow.dds'/></STYLE>"
        "<STYLE id='summer' filepath='second_summer.dds'/>"
        "<STYLE id='dry' filepath='dry_at_top.dds'/>"
        "</texture></RESOURCE_MAP>");
    // A reference into key, which therefore has to outlive the loop below. If nothing was parsed,
    // at throws instead of reading past the end.
    const ConfigNode& def = key.root.children.at(0);
    // Each name is looked for among the direct children of the element chosen so far, and the walk
    // stops at the first name without a match. For summer, dry it goes from base.dds to summer.dds
    // and on to summer_dry.dds, while dry alone finds the STYLE at the top level.
    struct Case {
        std::vector<WString> styles;
        const char* expect;
    } cases[] = {
        {{}, "base.dds"},
        {{u"summer"}, "summer.dds"},  // the first of two equal ids wins
        {{u"summer", u"dry"}, "summer_dry.dds"},
        {{u"summer", u"wet"}, "summer.dds"},  // nothing deeper matches
        {{u"dry"}, "dry_at_top.dds"},
        {{u"snow"}, "base.dds"},      // not a direct child
        {{u"Summer"}, "base.dds"},    // style names match case-sensitively
        {{u"winter"}, ""},            // a chosen style without a path has none
        {{u"winter", u"snow"}, "snow.dds"},
        {{u"autumn", u"summer"}, "base.dds"},  // later names are not tried at this level
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const WString& s : c.styles)
            trace += WideToUtf8(s) + " ";
        EXPECT_EQ(Utf8(ResolveStylePath(def, c.styles)), c.expect) << trace;
    }
}

TEST(ResourceMap, DefinitionsInFileOrderWithDefaults) {
    const ConfigKey key = LoadMap(
        "<RESOURCE_MAP>text is ignored"
        "<TEXTURE id='Grass' filepath='Textures\\Grass.dds' type='ground'/>"
        "<Skinned_Mesh id='tank'/>"
        "<gaia id='bush' filepath='b.mesh'><other filepath='x'/></gaia>"
        "<sprite id='odd' filepath='odd.dds'/>"
        "</RESOURCE_MAP>");
    const auto entries = ReadResourceMap(key.root, {});
    // Four elements directly under the root give four entries. The loose text is skipped, and the
    // element nested in gaia is not a definition of its own.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, rtTexture);
    EXPECT_EQ(Utf8(entries[0].id), "Grass");  // as written; the manager lower-cases
    EXPECT_EQ(Utf8(entries[0].type), "ground");
    EXPECT_EQ(Utf8(entries[0].path), "Textures\\Grass.dds");
    EXPECT_EQ(entries[1].kind, rtSkinnedMesh);
    // A definition without a type becomes "object", and one without a filepath is kept with an
    // empty path.
    EXPECT_EQ(Utf8(entries[1].type), "object");
    EXPECT_EQ(Utf8(entries[1].path), "");
    EXPECT_EQ(entries[2].kind, rtGaia);
    EXPECT_EQ(Utf8(entries[2].path), "b.mesh");
    // An unknown element is kept with kind -1 and its name instead of being dropped, so that the
    // caller can report it.
    EXPECT_EQ(entries[3].kind, -1);
    EXPECT_EQ(Utf8(entries[3].element), "sprite");
}

TEST(ResourceMap, KindNamesAndTheirTexts) {
    const char16_t* names[] = {u"texture", u"inttexture", u"volume", u"model", u"mesh",
                               u"skinned_mesh", u"tree", u"sound", u"gaia"};
    // The index in names is the kind's value, so the list must follow the order of the enum. Both
    // directions are checked: name to kind and kind to name.
    for (int k = 0; k < rtCount; ++k) {
        EXPECT_EQ(ResourceKindFromName(String(names[k])), k);
        EXPECT_EQ(WString(ResourceKindMapName(k)), WString(names[k]));
    }
    EXPECT_EQ(ResourceKindFromName(String(u"VOLUME")), rtVolumeTexture);
    // Map files call this kind "volume". The longer word resembles the constant but is not
    // accepted.
    EXPECT_EQ(ResourceKindFromName(String(u"volumetexture")), -1);
    EXPECT_EQ(WString(ResourceKindLogName(rtIntTexture)), u"IntTexture");
    EXPECT_EQ(WString(ResourceKindMessageName(rtIntTexture)), u"INTERNAL TEXTURE");
    // 9 and -1 lie just outside the valid range 0 to 8 and give a fixed text instead of reading
    // past a table.
    EXPECT_EQ(WString(ResourceKindLogName(9)), u"unknown");
    EXPECT_EQ(WString(ResourceKindLogName(-1)), u"unknown");
}

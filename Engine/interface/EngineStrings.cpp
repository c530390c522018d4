/*
 * Finds the engine's task titles by id, searching a small constant table from the top and falling
 * back to an empty text when no entry matches.
 */
#include "Engine/interface/EngineStrings.h"

namespace {

struct Entry {
    int32_t id;
    const char16_t* text;
};

constexpr Entry kTable[] = {
    {kTextLevelCreation, u"Level creation"},
    {kTextLevelLoading, u"Level laden"},
    {kTextSavingLevel, u"Saving level"},
    {kTextLoadingResources, u"Loading resources"},
    {kTextInitialize, u"Initialize"},
    {kTextLoadingSounds, u"Loading sounds"},
};

}  // namespace

const char16_t* EngineText(int32_t id) {
    for (const Entry& e : kTable)
        if (e.id == id)
            return e.text;
    return u"";
}

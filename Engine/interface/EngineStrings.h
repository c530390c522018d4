#pragma once
// The engine library's own texts: the titles of its tasks, by their ids.

#include <cstdint>

enum : int32_t {
    kTextLevelCreation = 118,
    kTextLevelLoading = 119,
    kTextSavingLevel = 120,
    kTextLoadingResources = 121,
    kTextInitialize = 122,
    kTextLoadingSounds = 123,
};

// The text of an id; constant, so listeners may keep it. u"" for ids the
// table does not hold.
const char16_t* EngineText(int32_t id);

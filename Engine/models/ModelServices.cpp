#include "Engine/models/ModelServices.h"

ModelServiceHooks& ModelServices() {
    static ModelServiceHooks hooks;
    return hooks;
}

CSoundSet* FindSoundSet(const String& name) {
    const auto& find = ModelServices().findSoundSet;
    return find && !name.IsEmpty() ? find(name) : nullptr;
}

#include "Engine/models/ModelServices.h"

ModelServiceHooks& ModelServices() {
    static ModelServiceHooks hooks;
    return hooks;
}

CSoundSet* FindSoundSet(const String& name) {
    const auto& find = ModelServices().findSoundSet;
    return find && !name.IsEmpty() ? find(name) : nullptr;
}

int32_t GetSoundIndex(const String& name) {
    const auto& get = ModelServices().getSoundIndex;
    return get ? get(name) : -1;
}

PSData* GetPSTemplate(const String& name) {
    const auto& get = ModelServices().getPSTemplate;
    return get ? get(name) : nullptr;
}

PSData* DefaultPSTemplate() {
    const auto& get = ModelServices().defaultPSTemplate;
    return get ? get() : nullptr;
}

std::unique_ptr<AModelParticleSystem> CreateParticleSystem(PSData* data, double startTime) {
    const auto& create = ModelServices().createParticleSystem;
    return create && data ? create(data, startTime) : nullptr;
}

void ReleaseParticleSystem(std::unique_ptr<AModelParticleSystem> system) {
    const auto& release = ModelServices().releaseParticleSystem;
    if (release && system)
        release(std::move(system));
}

int32_t Play3D(int32_t index, const Vector3* position) {
    const auto& play = ModelServices().play3D;
    return play && index >= 0 ? play(index, position) : 0;
}

// Any bytes as the named-system block of a saved world. The templates the
// block may name come from a small fixed library. Load must never allocate
// beyond what the bytes could hold; whatever loads must save, and that save
// must load and save again to the same bytes and the same systems.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/core/SaveBuffer.h"
#include "Engine/particles/ParticleEmitters.h"
#include "Engine/particles/ParticleManager.h"
#include "fuzz/FuzzSupport.h"

namespace {

void AddTemplate(const char16_t* name, uint32_t kind) {
    auto tmpl = std::make_unique<CParticleTemplate>();
    tmpl->name = String(name);
    tmpl->descs[0] = std::make_unique<ParticleEmitterDesc>();
    tmpl->descs[0]->kind = kind;
    tmpl->descs[0]->count = 4;
    GetParticleTemplateLibrary().Add(std::move(tmpl));
}

std::vector<uint8_t> Saved(CParticleManager& manager) {
    CSaveBuffer out;
    Check(manager.Save(out));
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        StartSilentLogger();
        AddTemplate(u"smoke", kParticleSmoke);
        AddTemplate(u"a", kParticleExplosion);
        AddTemplate(u"snow", kParticleSnowFlake);
        return true;
    }();
    (void)started;
    if (size > 1 << 16)
        return 0;
    CParticleManager first(256, 8);
    CSaveBuffer in;
    if (!in.Assign(data, uint32_t(size)))
        return 0;
    first.Load(in);
    Check(first.GetNamed().size() <= first.GetPool().GetUsedCount());

    const std::vector<uint8_t> once = Saved(first);
    CParticleManager second(256, 8);
    CSaveBuffer again;
    Check(again.Assign(once.data(), uint32_t(once.size())));
    Check(second.Load(again));
    Check(again.Remaining() == 0);
    Check(second.GetNamed().size() == first.GetNamed().size());
    for (const auto& [name, handle] : first.GetNamed()) {
        const auto it = second.GetNamed().find(name);
        Check(it != second.GetNamed().end());
        const CParticleInstance* a = first.GetPool().Get(handle);
        const CParticleInstance* b = second.GetPool().Get(it->second);
        Check(a && b && a->templateName == b->templateName);
        Check(std::memcmp(&a->position, &b->position, sizeof(Vector3)) == 0);
    }
    Check(Saved(second) == once);
    return 0;
}

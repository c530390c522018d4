// Any text as our particle file: it is read into a fresh library and table
// (nothing it refuses may be half-added), every template is instantiated
// and run for a few frames with its records written into buffers of the
// size the emitters announce, and every system is fired through a manager.
// Records must stay inside the announced space and hold numbers only.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/particles/ParticleFile.h"
#include "Engine/particles/ParticleManager.h"
#include "Engine/particles/ParticleTemplate.h"
#include "fuzz/FuzzSupport.h"
#include "platform/os/CrtRand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (StartSilentLogger(), true);
    (void)started;
    ConfigKey key(String(u"PARTICLES"));
    if (!key.loadFromBytes(data, size, String(u"particles.xml")))
        return 0;
    CParticleTemplateLibrary& library = GetParticleTemplateLibrary();
    library.Clear();
    CParticleManager manager(64, 64);
    ParticleFileResult result;
    if (!ReadParticleFile(key, library, manager.GetPSDataTable(), [](const String&) { return -1; }, &result))
        return 0;
    Check(size_t(result.templates) == library.Count());
    Check(size_t(result.systems) == manager.GetPSDataTable().Count());

    CrtSrand(1);
    std::vector<ParticleVertex> records;
    for (const auto& [name, tmpl] : library.Templates()) {
        Check(tmpl != nullptr);
        CParticleInstance inst;
        tmpl->Instantiate(&inst);
        Check(inst.emitterCount <= CParticleTemplate::kMaxEmitters);
        inst.position = Vector3(10, 20, 30);
        inst.SetDirection(Vector3(0, 0, 1));
        inst.Start(0.0);
        for (int frame = 0; frame < 4; ++frame) {
            if (frame == 2)
                inst.Stop();
            for (int i = 0; i < inst.emitterCount; ++i) {
                CParticleEffect* e = inst.emitters[i];
                e->Update(frame == 3 ? 5.0 : 0.2);
                // One record past the announced space is a guard.
                records.assign(size_t(e->RecordCapacity()) + 1, ParticleVertex{});
                records.back().size = 12345.0f;
                ParticleVertex* out = records.data();
                const int triangles = e->FillVertices(out);
                Check(out - records.data() == 2 * triangles);
                Check(size_t(out - records.data()) <= e->RecordCapacity());
                Check(records.back().size == 12345.0f);
                for (const ParticleVertex* r = records.data(); r != out; ++r)
                    Check(RecordIsFinite(*r));
                Vector3 lo, hi;
                e->GetBounds(lo, hi);
                e->SkipTo(frame * 0.7);
            }
        }
    }
    for (const auto& [name, data] : manager.GetPSDataTable().Entries()) {
        CParticleSystem launcher(data.get(), 0.0, &manager);
        launcher.Start(true, 1.0);
    }
    manager.SetDefaults(result.groundDefault, result.waterDefault, result.destroyDefault);
    manager.SpawnImpact(String(u"x"), String(u"y"), Vector3(0, 0, 100));
    manager.SpawnAt(Vector3());
    manager.Reset();
    library.Clear();
    return 0;
}

// A heavy particle scene: 50 smoke and 50 fire systems (fire with a smoke
// plume), about 20,000 live particles once warmed up. One frame is an
// Update of 1/60 s and a FillVertices of every emitter into one record
// buffer. The counters give nanoseconds per live particle; BM_CopyRecords
// copies as many 52-byte records as a frame writes, for the ratio.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Engine/particles/ParticleEmitters.h"
#include "Engine/particles/ParticleInstance.h"
#include "platform/os/CrtRand.h"

namespace {

// Builds one scene of 100 particle instances and times advancing it against a plain memory copy of
// its output. HeavyScene fills two templates, instantiates them alternately, sizes one record
// buffer for the worst case and runs Frame until the population settles. Both benchmarks share
// that scene through Scene, so its state carries on from one to the next. Frame leaves its record
// count in recordsPerFrame, which sets the size of the copy.
void Curves(ParticleEmitterDesc& d, float size0, float size1) {
    d.sizeCurve.keys[0] = size0;
    d.sizeCurve.keys[1] = size1;
    d.sizeCurve.keyCount = 2;
    const float a[4] = {0.4f, 0.4f, 0.4f, 0.8f}, b[4] = {0.6f, 0.6f, 0.6f, 0.0f};
    for (int c = 0; c < 4; ++c) {
        d.colourCurve.keys[0][c] = a[c];
        d.colourCurve.keys[1][c] = b[c];
    }
    d.colourCurve.keyCount = 2;
}

struct HeavyScene {
    // Declared before the instances, so the templates are destroyed after them.
    CParticleTemplate smoke, fire;
    std::vector<std::unique_ptr<CParticleInstance>> instances;
    std::vector<ParticleVertex> records;
    size_t recordsPerFrame = 0;

    HeavyScene() {
        auto& s = *(smoke.descs[0] = std::make_unique<ParticleEmitterDesc>());
        s.kind = kParticleSmoke;
        s.count = 240;
        s.lifetime = 8.0f;
        s.params[0] = 0.15f;
        s.params[3] = 1.5f;
        Curves(s, 1, 6);
        auto& f = *(fire.descs[0] = std::make_unique<ParticleEmitterDesc>());
        f.kind = kParticleFire;
        f.count = 80;
        f.lifetime = 1.2f;
        f.params[0] = 1.5f;
        Curves(f, 1.2f, 0.2f);
        auto& p = *(fire.descs[1] = std::make_unique<ParticleEmitterDesc>());
        // Assigns through the reference, copying the whole smoke description, curves included; the
        // next two lines then override only count and lifetime.
        p = s;
        p.count = 80;
        p.lifetime = 6.0f;
        // A fixed seed, set before any instance exists, gives every run the same random sequence.
        CrtSrand(1);
        uint32_t capacity = 0;
        for (int i = 0; i < 100; ++i) {
            auto inst = std::make_unique<CParticleInstance>();
            (i % 2 ? fire : smoke).Instantiate(inst.get());
            // Integer division lays the instances on a 10 by 10 grid, 50 apart: number 37 stands
            // at x = 350, y = 150, and being odd it is a fire.
            inst->position = Vector3(float(i % 10) * 50, float(i / 10) * 50, 70);
            inst->SetDirection(Vector3(0, 0, 1));
            inst->Start(0.0);
            for (int e = 0; e < inst->emitterCount; ++e)
                capacity += inst->emitters[e]->RecordCapacity();
            instances.push_back(std::move(inst));
        }
        // Frame writes through a raw pointer with no bounds check, so the buffer must hold the
        // summed capacity of all emitters before the first call.
        records.resize(capacity);
        // 480 steps of 1/60 s make 8 s, the longest lifetime set above.
        for (int frame = 0; frame < 8 * 60; ++frame)  // warm up to a steady state
            Frame();
    }

    // One frame; the records written.
    size_t Frame() {
        ParticleVertex* out = records.data();
        for (auto& inst : instances)
            for (int e = 0; e < inst->emitterCount; ++e) {
                inst->emitters[e]->Update(1.0 / 60.0);
                // Moves out past the records it wrote, so the emitters pack their output end to
                // end and the final offset is the frame's total.
                inst->emitters[e]->FillVertices(out);
            }
        recordsPerFrame = size_t(out - records.data());
        return recordsPerFrame;
    }

    size_t LiveParticles() const {
        size_t live = 0;
        for (const auto& inst : instances)
            for (int e = 0; e < inst->emitterCount; ++e) {
                const CParticleEffect* emitter = inst->emitters[e];
                // The particle arrays belong to the concrete classes, hence the casts; an emitter
                // of another class adds nothing.
                if (const auto* s = dynamic_cast<const CSmokeEffect*>(emitter)) {
                    for (uint32_t i = 0; i < s->ParticleCount(); ++i)
                        live += s->Particles()[i].alive != 0;
                } else if (const auto* f = dynamic_cast<const CFireEffect*>(emitter)) {
                    for (uint32_t i = 0; i < f->ParticleCount(); ++i)
                        live += f->Particles()[i].alive != 0;
                }
            }
        return live;
    }
};

HeavyScene& Scene() {
    static HeavyScene scene;
    return scene;
}

void BM_UpdateAndFill(benchmark::State& state) {
    HeavyScene& scene = Scene();
    // Counted once, outside the timed loop, because it scans every particle; the steady population
    // makes one count representative.
    const size_t live = scene.LiveParticles();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.Frame());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = double(live);
    state.counters["records"] = double(scene.recordsPerFrame);
    // The flags multiply by the iterations, divide by the time and invert, giving seconds per
    // particle: 20,000 particles in a 1 ms frame come to 50 ns.
    state.counters["ns_per_particle"] =
        benchmark::Counter(double(live), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UpdateAndFill)->Unit(benchmark::kMillisecond);

void BM_CopyRecords(benchmark::State& state) {
    HeavyScene& scene = Scene();
    // The count of the latest frame, or of the last warm-up frame when this benchmark runs alone.
    const size_t n = scene.recordsPerFrame;
    std::vector<ParticleVertex> from(scene.records.begin(), scene.records.begin() + std::ptrdiff_t(n)), to(n);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), n * sizeof(ParticleVertex));
        benchmark::ClobberMemory();
    }
    state.counters["records"] = double(n);
}
BENCHMARK(BM_CopyRecords)->Unit(benchmark::kMillisecond);

}  // namespace

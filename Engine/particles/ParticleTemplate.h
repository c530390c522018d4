#pragma once
// Particle effect descriptions: an emitter description (kind, particle
// count and life, texture rectangle, kind parameters P0..P12, size and
// colour curves over a particle's life), a template of up to sixteen of
// them with its scale and duration, and the one library that finds
// templates by name. The library owns its templates and each template its
// descriptions; emitters and launchers keep plain pointers to them, so the
// library is emptied only once no instance lives.

#include <cstdint>
#include <map>
#include <memory>

#include "Engine/core/String.h"

class CParticleInstance;

// Sizes evenly spaced over a particle's life 0..1.
struct ParticleSizeCurve {
    static constexpr uint32_t kMaxKeys = 24;
    float keys[kMaxKeys] = {};
    uint32_t keyCount = 0;
    // Linear between neighbouring keys; key 0 for no keys or f < 0, the last
    // for f >= 1.
    float Evaluate(float f) const;
};

// Colours (r, g, b, a) evenly spaced over a particle's life 0..1.
struct ParticleColourCurve {
    static constexpr uint32_t kMaxKeys = 32;
    float keys[kMaxKeys][4] = {};
    uint32_t keyCount = 0;
    void Evaluate(float f, float out[4]) const;
};

struct ParticleEmitterDesc {
    static constexpr uint32_t kParams = 13;
    uint32_t kind = 0;              // 0 Fire ... 7 BlowUp
    float velocityScale = 1.0f;     // the Smoke kind's velocity factor
    float texRect[4] = {0, 0, 1, 1};  // ua, va, ub, vb
    uint32_t count = 0;             // particles of the emitter
    float lifetime = 1.0f;          // seconds of one particle; the burst kinds' span
    ParticleSizeCurve sizeCurve;
    ParticleColourCurve colourCurve;
    int32_t renderValue = 0;        // copied into the emitters, read by the drawing
    float params[kParams] = {};     // P0..P12, per kind
};

class CParticleTemplate {
public:
    static constexpr int kMaxDescs = 16;
    // At most this many emitters are made from one template.
    static constexpr int kMaxEmitters = 15;

    double scale = 1.0;
    double scale2 = 1.0;
    double duration = 1.7976931348623157e308;
    String name;
    // Empty slots are null; slots are read in index order.
    std::unique_ptr<ParticleEmitterDesc> descs[kMaxDescs];

    // Fills the instance (its emitters deleted first): scale, scale2, name,
    // duration, and
    // one emitter per filled slot of kind 0..7, at most 15, each with its
    // scale multiplied by the template's. Returns 1.
    int Instantiate(CParticleInstance* instance) const;
};

class CParticleTemplateLibrary {
public:
    CParticleTemplateLibrary() = default;
    virtual ~CParticleTemplateLibrary();
    CParticleTemplateLibrary(const CParticleTemplateLibrary&) = delete;
    CParticleTemplateLibrary& operator=(const CParticleTemplateLibrary&) = delete;

    // The template of that name, or null; logs nothing.
    CParticleTemplate* Find(const String& name) const;
    // Takes the template; false (and it is freed) when the name is empty or
    // taken, since emitters may point into the template already there.
    bool Add(std::unique_ptr<CParticleTemplate> tmpl);
    // Frees every template: only when no particle instance lives.
    void Clear();
    size_t Count() const { return mTemplates.size(); }
    const std::map<String, std::unique_ptr<CParticleTemplate>>& Templates() const { return mTemplates; }

private:
    // Ordered by the names' hashes.
    std::map<String, std::unique_ptr<CParticleTemplate>> mTemplates;
};

// The library, built when the engine library loads.
CParticleTemplateLibrary& GetParticleTemplateLibrary();

/*
 * Samples the size and colour curves of particles and keeps the templates in a library by name.
 * Both curves find their neighbouring keys through Locate, after they have dealt with the ends and
 * the short curves that it cannot take.
 */
#include "Engine/particles/ParticleTemplate.h"

#include "Engine/core/Logger.h"

namespace {

// Index and fraction of f on a curve of n keys (n >= 2, 0 <= f < 1).
void Locate(uint32_t n, float f, uint32_t& i, float& t) {
    // For n = 5 and f = 0.6, x is 2.4, so i is 2 and t is 0.4: the value lies between keys 2 and
    // 3.
    const float x = float(n - 1) * f;
    i = uint32_t(x);
    // Rounding can lift x to n - 1 for an f just below 1; the limit keeps key i + 1 inside the
    // curve, and t then becomes 1.
    if (i > n - 2)
        i = n - 2;
    t = x - float(i);
}

}  // namespace

float ParticleSizeCurve::Evaluate(float f) const {
    // A key count beyond the array is cut to its size, so no read passes the end.
    const uint32_t n = keyCount > kMaxKeys ? kMaxKeys : keyCount;
    // Written as a negation so that a NaN also ends here instead of reaching the integer
    // conversion in Locate.
    if (n == 0 || !(f >= 0.0f))
        return keys[0];
    if (f >= 1.0f)
        return keys[n - 1];
    if (n == 1)
        return keys[0];
    uint32_t i;
    float t;
    Locate(n, f, i, t);
    return (1.0f - t) * keys[i] + t * keys[i + 1];
}

void ParticleColourCurve::Evaluate(float f, float out[4]) const {
    const uint32_t n = keyCount > kMaxKeys ? kMaxKeys : keyCount;
    // A curve with one key takes none of the branches for 0 <= f < 1 and keeps this start value.
    const float* k = keys[0];
    if (n == 0 || !(f >= 0.0f)) {
        k = keys[0];
    } else if (f >= 1.0f) {
        k = keys[n - 1];
    } else if (n > 1) {
        uint32_t i;
        float t;
        Locate(n, f, i, t);
        for (int c = 0; c < 4; ++c)
            out[c] = (1.0f - t) * keys[i][c] + t * keys[i + 1][c];
        return;
    }
    for (int c = 0; c < 4; ++c)
        out[c] = k[c];
}

CParticleTemplateLibrary::~CParticleTemplateLibrary() = default;

CParticleTemplate* CParticleTemplateLibrary::Find(const String& name) const {
    const auto it = mTemplates.find(name);
    return it == mTemplates.end() ? nullptr : it->second.get();
}

bool CParticleTemplateLibrary::Add(std::unique_ptr<CParticleTemplate> tmpl) {
    if (!tmpl || tmpl->name.IsEmpty()) {
        LOG_ERROR(kLogMain, String(u"Particle template without a name refused\n"));
        return false;
    }
    if (mTemplates.count(tmpl->name)) {
        LOG_ERROR(kLogMain, String(Format(u"Particle template '%s' defined twice: the first is kept\n",
                                          tmpl->name.c_str())));
        return false;
    }
    const String name = tmpl->name;
    mTemplates.emplace(name, std::move(tmpl));
    return true;
}

void CParticleTemplateLibrary::Clear() { mTemplates.clear(); }

// Built while the library loads.
static CParticleTemplateLibrary gTemplateLibrary;

CParticleTemplateLibrary& GetParticleTemplateLibrary() { return gTemplateLibrary; }

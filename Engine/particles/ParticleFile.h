#pragma once
// Our particle file (docs/formats/particles.md): an XML key file, root
// PARTICLES, holding particle templates with their emitter descriptions and
// particle-system descriptions with their sounds. Everything is checked as
// it is read: an emitter, template or system that would break the particle
// arithmetic or exhaust memory is refused with a log line, and the rest of
// the file still loads.

#include <cstdint>
#include <functional>

#include "Engine/core/String.h"

class ConfigKey;
class CParticleTemplateLibrary;
class CPSDataTable;

// Limits of what the file may ask for.
struct ParticleFileLimits {
    static constexpr uint32_t kMaxParticlesPerEmitter = 4096;
    static constexpr uint32_t kMaxParticlesPerTemplate = 16384;
    static constexpr float kMaxLifetime = 3600.0f;  // seconds
    static constexpr uint32_t kMaxSoundsPerSystem = 16;
};

struct ParticleFileResult {
    int32_t templates = 0;  // added to the library
    int32_t systems = 0;    // added to the table
    int32_t refused = 0;    // emitters, templates, systems and sounds left out
    // The root's names of the default descriptions (empty when not given).
    String groundDefault, waterDefault, destroyDefault;
};

// The sound-table index of a sound name, or -1.
using ParticleSoundResolver = std::function<int32_t(const String& soundName)>;

// The emitter kind of a kind name of the file ("Fire", "SnowFlake", "Snow",
// "Smoke", "Explosion", "Shoot", "Sparkle", "BlowUp"), or -1.
int32_t ParticleKindOfName(const String& name);

// Reads a loaded PARTICLES tree: templates into the library, then systems
// (whose templates must be in the library) into the table. False when the
// tree is not a particle file.
bool ReadParticleFile(ConfigKey& file, CParticleTemplateLibrary& library, CPSDataTable& table,
                      const ParticleSoundResolver& sounds, ParticleFileResult* result);
// The same from a file of the store; false (logged) when it cannot be loaded.
bool LoadParticleFile(const String& storePath, CParticleTemplateLibrary& library, CPSDataTable& table,
                      const ParticleSoundResolver& sounds, ParticleFileResult* result);

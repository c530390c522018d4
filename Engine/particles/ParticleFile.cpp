/*
 * Turns a key tree rooted at PARTICLES into particle templates and system descriptions, keeping
 * the elements that pass the checks and counting the refused ones. LoadParticleFile parses the
 * stored file and hands the tree to ReadParticleFile, which walks the root's children twice:
 * templates go into the library first, then systems, which hold plain pointers into that library
 * and so must not outlive its contents. Each reader builds its object privately and gives up
 * ownership only once it is complete, so a refused element leaves nothing half-built behind. One
 * ParticleFileResult runs through the calls and collects the counts.
 */
#include "Engine/particles/ParticleFile.h"

#include <cmath>
#include <memory>

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/particles/ParticleEmitters.h"
#include "Engine/particles/ParticleSystem.h"

namespace {

// Indexed by ParticleKind: ParticleKindOfName returns the position as the kind, so "Smoke" at 3
// must stay kParticleSmoke. A new kind needs its name here at the same position as in the enum.
const char16_t* const kKindNames[kParticleKindCount] = {u"Fire",      u"SnowFlake", u"Snow",    u"Smoke",
                                                        u"Explosion", u"Shoot",     u"Sparkle", u"BlowUp"};

// Counts and logs one refusal. The text brings its own line break, and the caller still has to
// skip or leave the element itself.
void Refuse(ParticleFileResult& result, const WString& why) {
    ++result.refused;
    LOG_ERROR(kLogMain, String(why));
}

bool Finite(float v) { return std::isfinite(v); }

// One EMITTER element; null (logged) when it is refused.
std::unique_ptr<ParticleEmitterDesc> ReadEmitter(const ConfigNode& key, const String& tmpl, ParticleFileResult& result) {
    auto desc = std::make_unique<ParticleEmitterDesc>();
    const String kindName = key.getAttributeOr(String(u"kind"), String());
    const int32_t kind = ParticleKindOfName(kindName);
    const int32_t count = key.getAttributeInt(String(u"count"), 0);
    const float lifetime = key.getAttributeFloat(String(u"lifetime"), 1.0f);
    // Returns nullptr so that each check can refuse in one return statement: it becomes the empty
    // pointer ReadEmitter gives back, and the unfinished desc is freed on the way out.
    auto refuse = [&](const char16_t* why) {
        Refuse(result, Format(u"Particle template '%s': emitter refused: %s\n", tmpl.c_str(), why));
        return nullptr;
    };
    // A missing kind attribute ends here too, since an empty name matches none of the kinds.
    if (kind < 0)
        return refuse(u"unknown kind");
    // The sign is tested first, because a count of -1 cast to uint32_t would be 4294967295.
    if (count <= 0 || uint32_t(count) > ParticleFileLimits::kMaxParticlesPerEmitter)
        return refuse(u"count not within 1 to 4096");
    // Written as negated comparisons so that NaN, for which both comparisons are false, is refused
    // along with 0, negative and infinite lifetimes.
    if (!(lifetime > 0.0f) || !(lifetime <= ParticleFileLimits::kMaxLifetime))
        return refuse(u"lifetime not above 0 and within an hour");
    desc->kind = uint32_t(kind);
    desc->count = uint32_t(count);
    desc->lifetime = lifetime;
    desc->velocityScale = key.getAttributeFloat(String(u"velocityScale"), 1.0f);
    desc->renderValue = key.getAttributeInt(String(u"renderValue"), 0);
    const char16_t* const rect[4] = {u"u0", u"v0", u"u1", u"v1"};
    const float rectDefault[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i)
        desc->texRect[i] = key.getAttributeFloat(String(rect[i]), rectDefault[i]);
    // Gathers the finiteness of the scale, rectangle, parameters and curve keys, so that one check
    // after the loops refuses the emitter with a single log line.
    bool finite = Finite(desc->velocityScale);
    for (float v : desc->texRect)
        finite = finite && Finite(v);
    // The attributes are named P0, P1 and so on after their index in params; one that is not given
    // reads as 0.
    for (uint32_t i = 0; i < ParticleEmitterDesc::kParams; ++i) {
        desc->params[i] = key.getAttributeFloat(String(Format(u"P%u", i)), 0.0f);
        finite = finite && Finite(desc->params[i]);
    }
    const String size(u"SIZE"), colour(u"COLOUR");
    for (const ConfigNode& k : key.children) {
        if (k.name == size) {
            // Tested before the write, as keyCount is also the index of the next free entry. One
            // key too many refuses the whole emitter instead of cutting the curve short. Keys keep
            // the order of the file, and SIZE and COLOUR elements may be mixed freely.
            if (desc->sizeCurve.keyCount >= ParticleSizeCurve::kMaxKeys)
                return refuse(u"more than 24 SIZE keys");
            const float v = k.getAttributeFloat(String(u"v"), 0.0f);
            finite = finite && Finite(v);
            desc->sizeCurve.keys[desc->sizeCurve.keyCount++] = v;
        } else if (k.name == colour) {
            if (desc->colourCurve.keyCount >= ParticleColourCurve::kMaxKeys)
                return refuse(u"more than 32 COLOUR keys");
            float* c = desc->colourCurve.keys[desc->colourCurve.keyCount++];
            const char16_t* const channels[4] = {u"r", u"g", u"b", u"a"};
            for (int i = 0; i < 4; ++i) {
                // A channel left out is 1, so a COLOUR key with only r="0.5" becomes (0.5, 1, 1,
                // 1).
                c[i] = k.getAttributeFloat(String(channels[i]), 1.0f);
                finite = finite && Finite(c[i]);
            }
        }
    }
    if (!finite)
        return refuse(u"a value is not a number");
    // These kinds raise P7 to the power of a time: a negative base gives no number.
    const bool damped = kind == kParticleExplosion || kind == kParticleSparkle || kind == kParticleBlowUp;
    // A base of -0.5 at time 0.5, for instance, would give NaN. A P7 of 0 passes, and the other
    // kinds may hold a negative one.
    if (damped && desc->params[7] < 0.0f)
        return refuse(u"a negative damping base (P7)");
    return desc;
}

// Reads one TEMPLATE element. A bad name, scale or duration refuses the whole template, while a
// bad emitter is only left out, so a template can be added with fewer emitters than the file
// lists, or with none.
void ReadTemplate(const ConfigNode& key, CParticleTemplateLibrary& library, ParticleFileResult& result) {
    auto tmpl = std::make_unique<CParticleTemplate>();
    tmpl->name = key.getAttributeOr(String(u"name"), String());
    if (tmpl->name.IsEmpty()) {
        Refuse(result, WString(u"Particle template without a name refused\n"));
        return;
    }
    tmpl->scale = key.getAttributeFloat(String(u"scale"), 1.0f);
    tmpl->scale2 = key.getAttributeFloat(String(u"scale2"), 1.0f);
    const String duration(u"duration");
    // Without the attribute the duration that CParticleTemplate starts with stays in force,
    // instead of a 0 that the check below would refuse.
    if (!key.getAttributeOr(duration, String()).IsEmpty())
        tmpl->duration = key.getAttributeFloat(duration, 0.0f);
    if (!std::isfinite(tmpl->scale) || !std::isfinite(tmpl->scale2) || !(tmpl->duration > 0.0)) {
        Refuse(result, Format(u"Particle template '%s' refused: scale or duration out of range\n", tmpl->name.c_str()));
        return;
    }
    const String emitter(u"EMITTER");
    int slot = 0;
    uint32_t particles = 0;
    for (const ConfigNode& child : key.children) {
        if (child.name != emitter)
            continue;
        // slot counts accepted emitters, not EMITTER elements, so refused ones do not use up the
        // limit. The break makes all the elements past it count as one refusal.
        if (slot >= CParticleTemplate::kMaxDescs) {
            Refuse(result, Format(u"Particle template '%s': emitters past the 16th refused\n", tmpl->name.c_str()));
            break;
        }
        std::unique_ptr<ParticleEmitterDesc> desc = ReadEmitter(child, tmpl->name, result);
        if (!desc)
            continue;
        // The sum cannot wrap, as both parts are already limited: at most 16384 + 4096. Four
        // emitters of 4096 exactly fill the template. An emitter that does not fit is skipped, and
        // a smaller one after it may still be taken.
        if (particles + desc->count > ParticleFileLimits::kMaxParticlesPerTemplate) {
            Refuse(result, Format(u"Particle template '%s': emitter refused: more than 16384 particles in the template\n",
                                  tmpl->name.c_str()));
            continue;
        }
        particles += desc->count;
        // slot moves on only here, so the accepted descriptions lie in descs without gaps.
        tmpl->descs[slot++] = std::move(desc);
    }
    if (library.Add(std::move(tmpl)))
        ++result.templates;
    else
        ++result.refused;
}

// Reads one SYSTEM element. The library must already hold the template it names, and the system is
// refused when it does not.
void ReadSystem(const ConfigNode& key, const CParticleTemplateLibrary& library, CPSDataTable& table,
                const ParticleSoundResolver& sounds, ParticleFileResult& result) {
    auto data = std::make_unique<PSData>();
    data->name = key.getAttributeOr(String(u"name"), String());
    if (data->name.IsEmpty()) {
        Refuse(result, WString(u"Particle system without a name refused\n"));
        return;
    }
    const String tmplName = key.getAttributeOr(String(u"template"), String());
    // The template is optional: a system that names none is kept and may still carry a flash and
    // sounds.
    if (!tmplName.IsEmpty()) {
        data->tmpl = library.Find(tmplName);
        if (!data->tmpl) {
            Refuse(result, Format(u"Particle system '%s' refused: no template '%s'\n", data->name.c_str(),
                                  tmplName.c_str()));
            return;
        }
    }
    // Only the value 1 turns the flash on; 2 or -1 reads as 0.
    data->flash = key.getAttributeInt(String(u"flash"), 0) == 1 ? 1 : 0;
    const String sound(u"SOUND");
    for (const ConfigNode& child : key.children) {
        if (child.name != sound)
            continue;
        if (data->sounds.size() >= ParticleFileLimits::kMaxSoundsPerSystem) {
            Refuse(result, Format(u"Particle system '%s': sounds past the 16th refused\n", data->name.c_str()));
            break;
        }
        PSSound choice;
        choice.threshold = child.getAttributeFloat(String(u"threshold"), 0.0f);
        if (!std::isfinite(choice.threshold)) {
            Refuse(result, Format(u"Particle system '%s': a sound threshold is not a number\n", data->name.c_str()));
            continue;
        }
        const String id = child.getAttributeOr(String(u"id"), String());
        // An empty resolver or an unknown name gives a negative index. The entry is kept all the
        // same and does not count as refused.
        choice.index = sounds ? sounds(id) : -1;
        if (choice.index < 0)
            CLogger::Instance().Write(String(Format(u"Particle system '%s': sound '%s' not found, it stays silent\n",
                                                    data->name.c_str(), id.c_str())),
                                      kLogMain);
        data->sounds.push_back(choice);
    }
    if (table.Add(std::move(data)))
        ++result.systems;
    else
        ++result.refused;
}

}  // namespace

int32_t ParticleKindOfName(const String& name) {
    // The loop variable is signed because the result must also be able to carry -1.
    for (int32_t k = 0; k < int32_t(kParticleKindCount); ++k)
        if (name == String(kKindNames[k]))
            return k;
    return -1;
}

bool ReadParticleFile(ConfigKey& file, CParticleTemplateLibrary& library, CPSDataTable& table,
                      const ParticleSoundResolver& sounds, ParticleFileResult* out) {
    // Stands in when the caller passes no result, so the readers need no null checks. The counts
    // are added to whatever a given result already holds.
    ParticleFileResult local;
    ParticleFileResult& result = out ? *out : local;
    if (!file.select(String(u"PARTICLES"))) {
        LOG_ERROR(kLogMain, String(u"Particle file: the root is not PARTICLES\n"));
        return false;
    }
    const ConfigNode& root = file.currentKey();
    result.groundDefault = root.getAttributeOr(String(u"ground"), String());
    result.waterDefault = root.getAttributeOr(String(u"water"), String());
    result.destroyDefault = root.getAttributeOr(String(u"destroy"), String());
    // Templates first, so that systems may name templates further down.
    const String tmpl(u"TEMPLATE"), system(u"SYSTEM");
    for (const ConfigNode& child : root.children)
        if (child.name == tmpl)
            ReadTemplate(child, library, result);
    for (const ConfigNode& child : root.children)
        if (child.name == system)
            ReadSystem(child, library, table, sounds, result);
    // True means only that the root was right; elements refused on the way show up in
    // result.refused.
    return true;
}

bool LoadParticleFile(const String& storePath, CParticleTemplateLibrary& library, CPSDataTable& table,
                      const ParticleSoundResolver& sounds, ParticleFileResult* result) {
    ConfigKey file(String(u"PARTICLES"));
    // On failure result stays as the caller passed it, so default names that were empty remain
    // empty.
    if (!file.load(storePath)) {
        LOG_ERROR(kLogMain, String(Format(u"Particle file \"%s\" not loaded: %s\n", storePath.c_str(),
                                          file.getError().c_str())));
        return false;
    }
    return ReadParticleFile(file, library, table, sounds, result);
}

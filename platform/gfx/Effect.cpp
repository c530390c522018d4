// Effects: parameters by name, techniques and passes, the GLSL generated for
// each pass, and the values that reach the programs at BeginPass and
// CommitChanges.

#include "platform/gfx/Effect.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

#include "platform/gfx/EffectParser.h"
#include "platform/gfx/GfxInternal.h"

// The value of one parameter; shared parameters share one of these.
struct GfxEffectValue {
    GfxParamType type = GfxParamType::Float;
    uint32_t elements = 1;
    std::vector<float> f;  // float kinds, and int/bool as numbers
    GfxBaseTexture* texture = nullptr;
    GfxEffectValue() = default;
    // Not copyable, because the destructor releases the texture and a copy would release the same
    // reference again.
    GfxEffectValue(const GfxEffectValue&) = delete;
    GfxEffectValue& operator=(const GfxEffectValue&) = delete;
    ~GfxEffectValue() {
        if (texture)
            texture->Release();
    }
};

namespace {

// The address of a Param is the handle callers hold, so each one is allocated on its own and stays
// in place while the effect lives.
struct Param {
    std::string name;
    GfxParamType type;
    uint32_t elements;
    std::shared_ptr<GfxEffectValue> value;
    // Pairs of sampler state and value, set on the texture's stage whenever the texture itself is
    // set.
    std::vector<std::pair<uint32_t, uint32_t>> samplerStates;
    int32_t stage = -1;  // the device stage a texture reads, -1 when the effect numbers it
};

// A parameter that the pass's program really has, with its uniform location. The pointer is
// borrowed from the effect's parameter list.
struct Binding {
    const Param* param;
    int32_t location;
};

struct SamplerBinding {
    const Param* param;
    uint32_t stage;
};

// The program pointer is a counted reference that the effect's destructor gives back. Copying or
// moving a Pass does not touch the count.
struct Pass {
    std::string name;
    std::vector<std::pair<uint32_t, uint32_t>> states;
    GfxProgram* program = nullptr;
    std::string vertex, fragment;  // generated GLSL; empty for fixed-function passes
    std::vector<Binding> bindings;
    std::vector<SamplerBinding> samplers;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

// Texture is the kind that falls through to the default and becomes a sampler2D.
const char* GlslType(GfxParamType t) {
    switch (t) {
    case GfxParamType::Float: return "float";
    case GfxParamType::Vec2: return "vec2";
    case GfxParamType::Vec3: return "vec3";
    case GfxParamType::Vec4: return "vec4";
    case GfxParamType::Mat4: return "mat4";
    case GfxParamType::Int: return "int";
    case GfxParamType::Bool: return "bool";
    default: return "sampler2D";
    }
}

// Separates values sent with SetFloats from Int and Bool, which are stored as floats too but must
// be converted and sent with SetInts.
bool IsFloatKind(GfxParamType t) {
    return t == GfxParamType::Float || t == GfxParamType::Vec2 || t == GfxParamType::Vec3 ||
           t == GfxParamType::Vec4 || t == GfxParamType::Mat4;
}

// Put into each generated vertex stage, so effect sources use these names without declaring them,
// and an attribute has the same location in every program.
const char* kVertexInputs =
    "layout(location = 0) in vec4 inPosition;\n"
    "layout(location = 1) in vec4 inBlendWeight;\n"
    "layout(location = 2) in vec4 inBlendIndices;\n"
    "layout(location = 3) in vec3 inNormal;\n"
    "layout(location = 4) in vec3 inBinormal;\n"
    "layout(location = 5) in vec4 inColor0;\n"
    "layout(location = 6) in vec4 inColor1;\n"
    "layout(location = 7) in vec3 inTangent;\n"
    "layout(location = 8) in vec4 inTexCoord0;\n"
    "layout(location = 9) in vec4 inTexCoord1;\n"
    "layout(location = 10) in vec4 inTexCoord2;\n"
    "layout(location = 11) in vec4 inTexCoord3;\n"
    "layout(location = 12) in vec4 inTexCoord4;\n"
    "layout(location = 13) in vec4 inTexCoord5;\n"
    "layout(location = 14) in vec4 inTexCoord6;\n"
    "layout(location = 15) in vec4 inTexCoord7;\n";

// The user's main runs first; then what the layer adds: the target
// orientation (top row first), half-pixel centres, the depth range, and the
// distance that fog uses (w, the depth in view space).
const char* kVertexMain =
    "void main() {\n"
    "  fx_main();\n"
    "  vec4 fx_c = gl_Position;\n"
    "  fx_FogDist = fx_c.w;\n"
    "  fx_c.y = -fx_c.y;\n"
    "  fx_c.xy += fx_Pixel.xy * fx_c.w;\n"
    "  if (fx_Pixel.z > 0.5) fx_c.z = fx_c.z * 2.0 - fx_c.w;\n"
    "  gl_Position = fx_c;\n"
    "}\n";

// Alpha test and fog after the fragment stage, as Direct3D 9 applies them
// after a pixel shader. fx_AlphaTest: function, reference;
// fx_Fog: mode, start, end, density.
const char* kFragmentMain =
    "void main() {\n"
    "  fx_main();\n"
    "  vec4 fx_c = fragColor;\n"
    "  int fx_f = int(fx_AlphaTest.x + 0.5);\n"
    "  if (fx_f != 0) {\n"
    "    float a = floor(clamp(fx_c.a, 0.0, 1.0) * 255.0 + 0.5);\n"
    "    float r = fx_AlphaTest.y;\n"
    "    bool ok = fx_f == 2 ? a < r : fx_f == 3 ? a == r : fx_f == 4 ? a <= r : fx_f == 5 ? a > r :\n"
    "              fx_f == 6 ? a != r : fx_f == 7 ? a >= r : fx_f >= 8;\n"
    "    if (!ok) discard;\n"
    "  }\n"
    "  int fx_m = int(fx_Fog.x + 0.5);\n"
    "  if (fx_m != 0) {\n"
    "    float d = fx_FogDist;\n"
    "    float k = fx_m == 1 ? exp(-d * fx_Fog.w) : fx_m == 2 ? exp(-(d * fx_Fog.w) * (d * fx_Fog.w)) :\n"
    "              (fx_Fog.z != fx_Fog.y ? (fx_Fog.z - d) / (fx_Fog.z - fx_Fog.y) : 1.0);\n"
    "    fx_c.rgb = mix(fx_FogColor.rgb, fx_c.rgb, clamp(k, 0.0, 1.0));\n"
    "  }\n"
    "  fx_Out = fx_c;\n"
    "}\n";

}  // namespace

// Holds what Begin, BeginPass, EndPass and End share. Idle is begun false with pass -1; between
// passes begun is true with pass still -1; inside a pass, pass is its index in the current
// technique.
struct GfxEffectData {
    GfxDevice* device = nullptr;
    GfxEffectPool* pool = nullptr;
    std::vector<std::unique_ptr<Param>> params;
    std::vector<std::unique_ptr<Technique>> techniques;
    // The addresses this effect has handed out. A handle is looked up here before it is
    // dereferenced, so one from another effect is refused instead of being read.
    std::unordered_set<GfxHandle> paramSet, techSet;
    std::vector<std::string> files;
    Technique* current = nullptr;
    bool begun = false;
    int pass = -1;
    uint32_t flags = 0;
    // Render states and the values they had at Begin, for End to put back.
    std::vector<std::pair<uint32_t, uint32_t>> savedStates;
    struct SavedSampler {
        uint32_t stage, type, value;
    };
    std::vector<SavedSampler> savedSamplers;

    // Null for a null handle, a technique's handle or a handle of another effect; the setters and
    // getters turn that into D3DERR_INVALIDCALL.
    const Param* P(GfxHandle h) const {
        return h && paramSet.count(h) ? static_cast<const Param*>(h) : nullptr;
    }
    // The cast drops the const that the handle type adds; the techniques themselves are not const
    // objects.
    Technique* T(GfxHandle h) const {
        return h && techSet.count(h) ? const_cast<Technique*>(static_cast<const Technique*>(h)) : nullptr;
    }
};

// ---- pool --------------------------------------------------------------------------------

GfxEffectPool::~GfxEffectPool() = default;

// Finds the value by name, or makes it at first use. Null means the name exists with another type
// or element count. The flag created tells the caller whether to write its initial value: if one
// effect starts a float at 0.5 and a second declares 0.2, the second gets false and the value
// stays 0.5.
std::shared_ptr<GfxEffectValue> GfxEffectPool::Share(const std::string& name, GfxParamType type, uint32_t elements,
                                                     bool& created) {
    created = false;
    for (auto& e : mShared) {
        if (e.name != name)
            continue;
        if (e.value->type != type || e.value->elements != elements)
            return nullptr;
        return e.value;
    }
    auto v = std::make_shared<GfxEffectValue>();
    v->type = type;
    v->elements = elements;
    // Sized once for all elements and zeroed; three matrices take 3 × 16 = 48 floats. The setters
    // rely on this size when they check count against elements.
    v->f.assign(size_t(gfxfx::Components(type)) * elements, 0.0f);
    mShared.push_back({name, v});
    created = true;
    return v;
}

HRESULT GfxCreateEffectPool(GfxEffectPool** pool) {
    if (!pool)
        return D3DERR_INVALIDCALL;
    *pool = new GfxEffectPool();
    return S_OK;
}

// ---- compilation ---------------------------------------------------------------------------

namespace {

}  // namespace

// Runs in order: preprocess, parse, create the parameter values, generate the GLSL of each pass,
// then build programs and look up where their parameters live. Without a device the last step is
// left out, but the GLSL is still generated and can be read through Disassemble. On failure the
// effect pointer stays null and errors gets the collected messages.
HRESULT GfxCreateEffect(GfxDevice* device, const char* text, size_t length, const char* fileName,
                        const GfxMacro* defines, GfxEffectInclude* include, uint32_t, GfxEffectPool* pool,
                        GfxEffect** effect, std::string* errors) {
    // A null text is accepted with length 0 and treated as an empty source.
    if (!effect || (!text && length))
        return D3DERR_INVALIDCALL;
    *effect = nullptr;
    std::string messages;
    auto fail = [&](HRESULT hr) {
        if (errors)
            *errors = messages;
        return hr;
    };
    const std::string name = fileName ? fileName : "effect";
    gfxfx::Preprocessed src;
    if (!gfxfx::Preprocess(std::string(text ? text : "", length), name, defines, include, src, messages))
        return fail(E_FAIL);
    gfxfx::EffectDecl decl;
    if (!gfxfx::Parse(src, decl, messages))
        return fail(E_FAIL);
    if (decl.techniques.empty()) {
        messages += name + ": error: the effect declares no technique\n";
        return fail(E_FAIL);
    }

    GfxEffect* fx = new GfxEffect();
    GfxEffectData& d = *fx->mData;
    d.files = src.files;
    // The effect keeps its own references to the device and the pool; the destructor gives them
    // back.
    if (device)
        d.device = device, device->AddRef();
    if (pool)
        d.pool = pool, pool->AddRef();
    // To be used for failures from here on, since an effect object now exists and must be released
    // along with the references it took.
    auto failFx = [&](HRESULT hr) {
        fx->Release();
        return fail(hr);
    };

    // Parameters: shared ones through the pool, which keeps the first value.
    std::string uniforms;
    std::vector<std::pair<std::string, int32_t>> pins;  // textures that read fixed device stages
    for (const auto& pd : decl.params) {
        auto p = std::make_unique<Param>();
        p->name = pd.name;
        p->type = pd.type;
        p->elements = pd.elements;
        p->samplerStates = pd.samplerStates;
        p->stage = pd.stage;
        if (pd.stage >= 0)
            pins.emplace_back(pd.name, pd.stage);
        // Stays true for a private value; Share overwrites it for a shared one.
        bool fresh = true;
        // A parameter marked shared gets a private value when no pool was given.
        if (pd.shared && pool) {
            p->value = pool->Share(pd.name, pd.type, pd.elements, fresh);
            if (!p->value) {
                // The parsed line number counts lines of the preprocessed text; this table leads
                // back to the file and line it came from, so errors inside includes name the right
                // place.
                const gfxfx::SourceLine& l = src.lines[size_t(pd.line)];
                messages += src.files[size_t(l.file)] + "(" + std::to_string(l.line) + "): error: shared parameter \"" +
                            pd.name + "\" has another type or size in another effect of the pool\n";
                return failFx(E_FAIL);
            }
        } else {
            p->value = std::make_shared<GfxEffectValue>();
            p->value->type = pd.type;
            p->value->elements = pd.elements;
            p->value->f.assign(size_t(gfxfx::Components(pd.type)) * pd.elements, 0.0f);
        }
        // Only a new value takes the initial numbers, so loading another effect of the pool does
        // not reset what was already set. Elements without an initial number stay 0.
        if (fresh)
            std::copy(pd.init.begin(), pd.init.end(), p->value->f.begin());
        // One declaration text serves both stages of each program. The brackets depend on isArray
        // and not on the count, so an array of one element is still declared as an array.
        uniforms += std::string("uniform ") + GlslType(pd.type) + " " + pd.name +
                    (pd.isArray ? "[" + std::to_string(pd.elements) + "]" : std::string()) + ";\n";
        // Must come before the move, which leaves p empty.
        d.paramSet.insert(p.get());
        d.params.push_back(std::move(p));
    }
    std::string shared;
    // The effect's common GLSL blocks, in source order, are placed ahead of the stage body in both
    // stages.
    for (const auto& s : decl.glsl)
        shared += gfxfx::SpanText(src, s);

    // Programs, one per distinct pair of stages.
    struct Built {
        // Each entry holds the reference that CreateProgram returned until all techniques are
        // done; passes add their own on top.
        std::string vs, fs;
        GfxProgram* program;
    };
    std::vector<Built> built;
    for (const auto& td : decl.techniques) {
        auto tech = std::make_unique<Technique>();
        tech->name = td.name;
        for (const auto& pd : td.passes) {
            Pass pass;
            pass.name = pd.name;
            pass.states = pd.states;
            // A pass that names no vertex stage is a fixed-function pass: its GLSL stays empty and
            // its program null.
            if (!pd.vertex.empty()) {
                const gfxfx::StageDecl *vs = nullptr, *fs = nullptr;
                // Matched by kind as well as name, so a vertex and a fragment stage may have the
                // same name.
                for (const auto& s : decl.stages) {
                    if (s.vertex && s.name == pd.vertex) vs = &s;
                    if (!s.vertex && s.name == pd.fragment) fs = &s;
                }
                // GLSL requires the version directive ahead of everything else, so it opens the
                // text.
                std::string v = "#version 330 core\n";
                v += kVertexInputs;
                v += "uniform vec4 fx_Pixel;\nout float fx_FogDist;\n";
                // The register array takes up many uniforms, so it is declared only when the
                // source refers to registers.
                if (src.usesRegisters)
                    v += "uniform vec4 fx_Registers[256];\n";
                v += uniforms;
                for (const auto& var : decl.varyings)
                    v += "out " + var + ";\n";
                // The stage's own main is renamed to fx_main so that the real main, appended after
                // it, can call it first. The define is removed before that, and line numbering
                // starts again for the appended part. That part stretches depth when fx_Pixel.z is
                // set: z of 0 becomes -w and z of w stays w, which is OpenGL's clip range.
                v += shared + "#define main fx_main\n" + gfxfx::SpanText(src, vs->body) + "#undef main\n#line 1\n" +
                     kVertexMain;
                std::string f = "#version 330 core\n";
                // fragColor is a plain global here, not an output. The stage writes it, the
                // appended main reads it for alpha test and fog, and only fx_Out leaves the
                // shader. A stage that never writes it gives opaque black.
                f += "uniform vec4 fx_AlphaTest;\nuniform vec4 fx_Fog;\nuniform vec4 fx_FogColor;\n"
                     "in float fx_FogDist;\nout vec4 fx_Out;\nvec4 fragColor = vec4(0.0, 0.0, 0.0, 1.0);\n";
                if (src.usesPixelRegisters)
                    f += "uniform vec4 fx_PixelRegisters[" + std::to_string(kGfxPixelRegisters) + "];\n";
                f += uniforms;
                for (const auto& var : decl.varyings)
                    f += "in " + var + ";\n";
                // Alpha is compared on a scale of 0 to 255: 0.5 becomes floor(127.5 + 0.5) = 128.
                // For linear fog with start 10, end 50 and distance 30, the factor is 20 / 40 =
                // 0.5, an even mix of fog and surface colour.
                f += shared + "#define main fx_main\n" + gfxfx::SpanText(src, fs->body) + "#undef main\n#line 1\n" +
                     kFragmentMain;
                pass.vertex = v;
                pass.fragment = f;
                GfxProgram* program = nullptr;
                // The full texts are compared, so passes that use the same pair of stages share
                // one program.
                for (const auto& b : built)
                    if (b.vs == v && b.fs == f)
                        program = b.program;
                if (!program && device) {
                    std::string log;
                    if (FAILED(device->CreateProgram(v, f, &program, &log)) || !program) {
                        messages += name + ": error: technique \"" + td.name + "\", pass \"" + pd.name +
                                    "\" (stages " + pd.vertex + ", " + pd.fragment + "):\n" + gfxfx::RewriteLog(src, log);
                        for (auto& b : built)
                            if (b.program) b.program->Release();
                        return failFx(E_FAIL);
                    }
                    // Recorded before the pin check, so that the failure path below releases this
                    // program too.
                    built.push_back({v, f, program});
                    // Has to happen before SamplerStage is asked below, because pinning settles
                    // which stage a texture reads. A reused program was pinned when it was first
                    // built.
                    if (!GfxDeviceImpl::PinSamplers(program, pins)) {
                        messages += name + ": error: technique \"" + td.name + "\", pass \"" + pd.name +
                                    "\": too many textures besides those on fixed device stages\n";
                        for (auto& b : built)
                            if (b.program) b.program->Release();
                        return failFx(E_FAIL);
                    }
                }
                if (program) {
                    // The pass's own reference, separate from the one held in built.
                    program->AddRef();
                    pass.program = program;
                    // Names are looked up once here, so that Upload works with plain numbers. A
                    // negative result means the program has no such parameter, and it is left out
                    // of the pass.
                    for (const auto& p : d.params) {
                        if (p->type == GfxParamType::Texture) {
                            const int32_t stage = program->SamplerStage(p->name.c_str());
                            if (stage >= 0)
                                pass.samplers.push_back({p.get(), uint32_t(stage)});
                        } else {
                            const int32_t loc = program->Location(p->name.c_str());
                            if (loc >= 0)
                                pass.bindings.push_back({p.get(), loc});
                        }
                    }
                }
            }
            tech->passes.push_back(std::move(pass));
        }
        d.techSet.insert(tech.get());
        d.techniques.push_back(std::move(tech));
    }
    for (auto& b : built)
        if (b.program) b.program->Release();  // the passes hold their own references
    // The first technique is current until SetTechnique is called; an effect without techniques
    // was refused above.
    d.current = d.techniques.front().get();
    *effect = fx;
    if (errors)
        errors->clear();
    return S_OK;
}

HRESULT GfxCreateEffectFromFile(GfxDevice* device, const std::string& path, const GfxMacro* defines,
                                GfxEffectInclude* include, uint32_t flags, GfxEffectPool* pool, GfxEffect** effect,
                                std::string* errors) {
    // Checked here as well, because the pointer is cleared before the file is opened.
    if (!effect)
        return D3DERR_INVALIDCALL;
    *effect = nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errors)
            *errors = path + ": error: cannot open the effect file\n";
        return D3DERR_NOTFOUND;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = path;
    // Messages from compiling use the bare file name, with either kind of slash cut: "fx/water.fx"
    // becomes "water.fx". The failure to open above reports the full path.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    return GfxCreateEffect(device, text.data(), text.size(), name.c_str(), defines, include, flags, pool, effect,
                           errors);
}

// ---- effect ---------------------------------------------------------------------------------

GfxEffect::GfxEffect() : mData(std::make_unique<GfxEffectData>()) {}

// An effect destroyed between Begin and End still puts the device's states back, which has to
// happen while the device reference is held.
GfxEffect::~GfxEffect() {
    GfxEffectData& d = *mData;
    if (d.begun)
        End();
    for (auto& t : d.techniques)
        for (auto& p : t->passes)
            if (p.program) p.program->Release();
    // Dropped before the pool and the device, so private values release their textures while the
    // effect still holds the device. A shared value lives on in the pool.
    d.params.clear();
    if (d.pool) d.pool->Release();
    if (d.device) d.device->Release();
}

GfxHandle GfxEffect::GetParameterByName(GfxHandle parent, const char* name) const {
    // Parameters have no members here, so a lookup below a parent finds nothing.
    if (parent || !name)
        return nullptr;
    for (const auto& p : mData->params)
        if (p->name == name)
            return p.get();
    return nullptr;
}

GfxHandle GfxEffect::GetTechniqueByName(const char* name) const {
    if (!name)
        return nullptr;
    for (const auto& t : mData->techniques)
        if (t->name == name)
            return t.get();
    return nullptr;
}

GfxHandle GfxEffect::GetTechnique(uint32_t index) const {
    return index < mData->techniques.size() ? mData->techniques[index].get() : nullptr;
}

HRESULT GfxEffect::SetTechnique(GfxHandle technique) {
    Technique* t = mData->T(technique);
    // Refused between Begin and End, because the open pass index and the saved states belong to
    // the current technique.
    if (!t || mData->begun)
        return D3DERR_INVALIDCALL;
    mData->current = t;
    return S_OK;
}

GfxHandle GfxEffect::GetCurrentTechnique() const { return mData->current; }

uint32_t GfxEffect::GetPassCount(GfxHandle technique) const {
    // A null handle means the current technique; an unknown one counts 0 passes.
    const Technique* t = technique ? mData->T(technique) : mData->current;
    return t ? uint32_t(t->passes.size()) : 0;
}

// Takes a handle of either kind and tries parameters first. An unknown handle gives an empty name.
std::string GfxEffect::GetName(GfxHandle handle) const {
    if (const Param* p = mData->P(handle))
        return p->name;
    if (const Technique* t = mData->T(handle))
        return t->name;
    return std::string();
}

// Records the caller's device state and opens the technique, but changes nothing on the device;
// that starts with BeginPass. A second Begin without End is refused, since it would overwrite the
// saved values.
HRESULT GfxEffect::Begin(uint32_t* passes, uint32_t flags) {
    GfxEffectData& d = *mData;
    if (d.begun || !d.current)
        return D3DERR_INVALIDCALL;
    d.begun = true;
    d.pass = -1;
    d.flags = flags;
    d.savedStates.clear();
    d.savedSamplers.clear();
    if (d.device && !(flags & kGfxFxDontSaveState)) {
        // What the passes change is put back by End, so state caches of the
        // caller stay true.
        for (const Pass& p : d.current->passes)
            for (const auto& s : p.states) {
                // Each state is saved once, even when several passes set it. No pass has run yet,
                // so the value read is the caller's own.
                bool seen = false;
                for (const auto& x : d.savedStates)
                    seen |= x.first == s.first;
                uint32_t v = 0;
                // A state the device cannot report is not saved, and so End leaves it alone.
                if (!seen && SUCCEEDED(d.device->GetRenderState(s.first, &v)))
                    d.savedStates.emplace_back(s.first, v);
            }
    }
    if (d.device && !(flags & kGfxFxDontSaveSamplerState)) {
        for (const Pass& p : d.current->passes)
            for (const auto& sb : p.samplers)
                for (const auto& s : sb.param->samplerStates) {
                    bool seen = false;
                    // Sampler states are kept per stage, so the same state on two stages makes two
                    // entries. The bound textures themselves are not recorded.
                    for (const auto& x : d.savedSamplers)
                        seen |= x.stage == sb.stage && x.type == s.first;
                    uint32_t v = 0;
                    if (!seen && SUCCEEDED(d.device->GetSamplerState(sb.stage, s.first, &v)))
                        d.savedSamplers.push_back({sb.stage, s.first, v});
                }
    }
    if (passes)
        *passes = uint32_t(d.current->passes.size());
    return S_OK;
}

// Passes may run in any order and more than once, but the previous one must be closed with EndPass
// first.
HRESULT GfxEffect::BeginPass(uint32_t pass) {
    GfxEffectData& d = *mData;
    if (!d.begun || d.pass != -1 || pass >= d.current->passes.size())
        return D3DERR_INVALIDCALL;
    // Set before Upload, which finds its pass through this index.
    d.pass = int(pass);
    const Pass& p = d.current->passes[pass];
    if (d.device) {
        for (const auto& s : p.states)
            d.device->SetRenderState(s.first, s.second);
        // One linked program holds both stages, so it is given to both calls. For a fixed-function
        // pass it is null, which unbinds the previous pass's program.
        d.device->SetVertexShader(p.program);
        d.device->SetPixelShader(p.program);
    }
    Upload(true);
    return S_OK;
}

// Setters only store values. After a change inside an open pass, call this before drawing, or the
// program keeps the values it was last sent.
HRESULT GfxEffect::CommitChanges() {
    if (mData->pass < 0)
        return S_OK;  // nothing to commit outside a pass
    Upload(false);
    return S_OK;
}

// Sends all bound values and textures of the open pass, not just the changed ones, so changes made
// through another effect of the same pool are picked up as well.
void GfxEffect::Upload(bool) {
    GfxEffectData& d = *mData;
    if (d.pass < 0)
        return;
    const Pass& p = d.current->passes[size_t(d.pass)];
    if (p.program) {
        std::vector<int32_t> ints;
        for (const auto& b : p.bindings) {
            const GfxEffectValue& v = *b.param->value;
            const uint32_t comps = gfxfx::Components(v.type);
            if (IsFloatKind(v.type)) {
                p.program->SetFloats(b.location, v.f.data(), comps, v.elements);
            } else {
                // Int and Bool values are kept as floats and turned back here, one component per
                // element; the buffer is reused from one binding to the next.
                ints.resize(v.f.size());
                for (size_t i = 0; i < v.f.size(); ++i)
                    ints[i] = int32_t(v.f[i]);
                p.program->SetInts(b.location, ints.data(), 1, v.elements);
            }
        }
    }
    if (d.device) {
        for (const auto& s : p.samplers) {
            // A texture on a fixed stage reads what the device has there
            // unless the effect was given one of its own.
            if (s.param->stage >= 0 && !s.param->value->texture)
                continue;
            // Without a fixed stage a null texture is set too, so a texture from an earlier pass
            // does not stay bound.
            d.device->SetTexture(s.stage, s.param->value->texture);
            for (const auto& st : s.param->samplerStates)
                d.device->SetSamplerState(s.stage, st.first, st.second);
        }
    }
}

// Only closes the pass. The states and shaders it set stay on the device until the next pass or
// End changes them.
HRESULT GfxEffect::EndPass() {
    if (mData->pass < 0)
        return D3DERR_INVALIDCALL;
    mData->pass = -1;
    return S_OK;
}

// Also closes a pass that is still open. Textures set by the passes stay bound.
HRESULT GfxEffect::End() {
    GfxEffectData& d = *mData;
    if (!d.begun)
        return D3DERR_INVALIDCALL;
    d.pass = -1;
    d.begun = false;
    if (d.device) {
        // Both lists are empty when Begin was told not to save, so nothing is put back then.
        for (const auto& s : d.savedStates)
            d.device->SetRenderState(s.first, s.second);
        for (const auto& s : d.savedSamplers)
            d.device->SetSamplerState(s.stage, s.type, s.value);
        // The shaders are unbound, not put back to what the caller had before Begin. Either flag
        // keeps the last pass's program bound.
        if (!(d.flags & kGfxFxDontSaveShaderState) && !(d.flags & kGfxFxDontSaveState)) {
            d.device->SetVertexShader(nullptr);
            d.device->SetPixelShader(nullptr);
        }
    }
    d.savedStates.clear();
    d.savedSamplers.clear();
    return S_OK;
}

// ---- setters ------------------------------------------------------------------------------

HRESULT GfxEffect::SetFloat(GfxHandle h, float value) {
    const Param* p = mData->P(h);
    if (!p || p->type == GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    // Writes the first number only; further components and elements keep their values. The value
    // is fitted to the parameter's type: 2.7 is stored as 2 for an Int and as 1 for a Bool.
    p->value->f[0] = p->type == GfxParamType::Bool ? (value != 0.0f) : p->type == GfxParamType::Int ? float(int32_t(value)) : value;
    return S_OK;
}

HRESULT GfxEffect::SetInt(GfxHandle h, int32_t value) {
    const Param* p = mData->P(h);
    if (!p || p->type == GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    // Stored as a float, which is exact only up to 16777216 in magnitude; 16777217 would come back
    // as 16777216.
    p->value->f[0] = p->type == GfxParamType::Bool ? float(value != 0) : float(value);
    return S_OK;
}

HRESULT GfxEffect::SetBool(GfxHandle h, int32_t value) {
    const Param* p = mData->P(h);
    if (!p || p->type == GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    // Any nonzero value becomes 1, for Float and Int parameters too.
    p->value->f[0] = value ? 1.0f : 0.0f;
    return S_OK;
}

HRESULT GfxEffect::SetVector(GfxHandle h, const float* xyzw) {
    return SetVectorArray(h, xyzw, 1);
}

// The input has four floats per element whatever the parameter's type, while storage is packed.
// For a Vec3 array, element 1 is read from xyzw[4] to xyzw[6] and stored at f[3] to f[5]; the
// fourth float is ignored. Fewer elements than declared may be given, and the rest keep their
// values.
HRESULT GfxEffect::SetVectorArray(GfxHandle h, const float* xyzw, uint32_t count) {
    const Param* p = mData->P(h);
    if (!p || !xyzw || p->type == GfxParamType::Texture || p->type == GfxParamType::Mat4 || count > p->elements)
        return D3DERR_INVALIDCALL;
    const uint32_t comps = gfxfx::Components(p->type);
    for (uint32_t e = 0; e < count; ++e)
        for (uint32_t c = 0; c < comps; ++c) {
            float v = xyzw[e * 4 + c];
            // Fraction dropped toward zero, as in SetFloat, so the stored number is what Upload
            // will send.
            if (p->type == GfxParamType::Int) v = float(int32_t(v));
            if (p->type == GfxParamType::Bool) v = v != 0.0f;
            p->value->f[e * comps + c] = v;
        }
    return S_OK;
}

HRESULT GfxEffect::SetMatrix(GfxHandle h, const GfxMatrix* matrix) { return SetMatrixArray(h, matrix, 1); }

// Copies the 16 floats of each matrix in the order they have in memory, without transposing.
// Matrices beyond count keep their values.
HRESULT GfxEffect::SetMatrixArray(GfxHandle h, const GfxMatrix* matrices, uint32_t count) {
    const Param* p = mData->P(h);
    if (!p || !matrices || p->type != GfxParamType::Mat4 || count > p->elements)
        return D3DERR_INVALIDCALL;
    for (uint32_t e = 0; e < count; ++e)
        std::memcpy(p->value->f.data() + size_t(e) * 16, matrices[e].m, 64);
    return S_OK;
}

// The value holds a counted reference until another texture, or null, replaces it. For a shared
// parameter the change reaches all effects that use the same pool value.
HRESULT GfxEffect::SetTexture(GfxHandle h, GfxBaseTexture* texture) {
    const Param* p = mData->P(h);
    if (!p || p->type != GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    GfxEffectValue& v = *p->value;
    if (v.texture == texture)
        return S_OK;
    // The new texture is referenced before the old one is released, so releasing the old one
    // cannot take the new one with it.
    if (texture)
        texture->AddRef();
    if (v.texture)
        v.texture->Release();
    v.texture = texture;
    return S_OK;
}

// ---- getters ------------------------------------------------------------------------------

HRESULT GfxEffect::GetFloat(GfxHandle h, float* value) const {
    // Gives the first number only: the x of a vector, or the first element of an array. Int and
    // Bool values come back as floats.
    const Param* p = mData->P(h);
    if (!p || !value || p->type == GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    *value = p->value->f[0];
    return S_OK;
}

// A float kind is cut toward zero, so 1.9 reads as 1.
HRESULT GfxEffect::GetInt(GfxHandle h, int32_t* value) const {
    const Param* p = mData->P(h);
    if (!p || !value || p->type == GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    *value = int32_t(p->value->f[0]);
    return S_OK;
}

HRESULT GfxEffect::GetVector(GfxHandle h, float* xyzw) const { return GetVectorArray(h, xyzw, 1); }

// Writes four floats per element, the layout SetVectorArray reads, with zeros for components the
// type lacks: a Float of 0.5 gives 0.5, 0, 0, 0.
HRESULT GfxEffect::GetVectorArray(GfxHandle h, float* xyzw, uint32_t count) const {
    const Param* p = mData->P(h);
    if (!p || !xyzw || p->type == GfxParamType::Texture || p->type == GfxParamType::Mat4 || count > p->elements)
        return D3DERR_INVALIDCALL;
    const uint32_t comps = gfxfx::Components(p->type);
    for (uint32_t e = 0; e < count; ++e)
        for (uint32_t c = 0; c < 4; ++c)
            xyzw[e * 4 + c] = c < comps ? p->value->f[e * comps + c] : 0.0f;
    return S_OK;
}

// For an array this reads the first matrix only.
HRESULT GfxEffect::GetMatrix(GfxHandle h, GfxMatrix* matrix) const {
    const Param* p = mData->P(h);
    if (!p || !matrix || p->type != GfxParamType::Mat4)
        return D3DERR_INVALIDCALL;
    std::memcpy(matrix->m, p->value->f.data(), 64);
    return S_OK;
}

// The texture is lent without a new reference, so a caller that keeps it beyond the next
// SetTexture must add its own.
HRESULT GfxEffect::GetTexture(GfxHandle h, GfxBaseTexture** texture) const {
    const Param* p = mData->P(h);
    if (!p || !texture || p->type != GfxParamType::Texture)
        return D3DERR_INVALIDCALL;
    *texture = p->value->texture;
    return S_OK;
}

// ---- device -------------------------------------------------------------------------------

HRESULT GfxEffect::GetDevice(GfxDevice** device) {
    if (!device || !mData->device)
        return D3DERR_INVALIDCALL;
    // Unlike GetTexture, this adds a reference, which the caller has to release.
    mData->device->AddRef();
    *device = mData->device;
    return S_OK;
}

// Neither call touches the effect: its programs, values and texture references stay as they are.
HRESULT GfxEffect::OnLostDevice() { return S_OK; }
HRESULT GfxEffect::OnResetDevice() { return S_OK; }

// Returns the GLSL text generated for each pass, not compiled code, so it works for an effect made
// without a device.
HRESULT GfxEffect::Disassemble(bool html, std::string& out) const {
    std::string text;
    for (const auto& t : mData->techniques)
        for (const auto& p : t->passes) {
            text += "// technique " + t->name + ", pass " + p.name + "\n";
            // Empty GLSL is the mark of a fixed-function pass.
            if (p.vertex.empty()) {
                text += "// fixed-function pass\n\n";
                continue;
            }
            text += "// ---- vertex stage\n" + p.vertex + "\n// ---- fragment stage\n" + p.fragment + "\n";
        }
    if (!html) {
        out = text;
        return S_OK;
    }
    out = "<html><head><title>effect</title></head><body><pre>\n";
    // Shader text is full of comparison signs, which a browser would read as tags. Each source
    // character is looked at once, so the ampersands written by the escapes are not escaped again.
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    out += "</pre></body></html>\n";
    return S_OK;
}

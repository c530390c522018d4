#pragma once
// Effects: files of our own syntax (docs/formats/effects.md) that declare
// parameters, techniques with named passes, per-pass render states and GLSL
// vertex and fragment stages. An effect is compiled against a device into one
// program per pass; parameters and techniques are reached by name through
// handles, set with typed setters, and reach the programs at BeginPass and
// CommitChanges. Parameters declared `shared` live in the pool the effect was
// compiled into, so every effect of one pool sees one value.
//
// Threads: compile on any thread (programs are linked on a context that shares
// objects with the drawing one); set parameters and draw on the drawing thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

// A parameter or technique of one compiled effect; null for a missing name.
using GfxHandle = const void*;

// A preprocessor define; a list ends with an entry whose name is null.
struct GfxMacro {
    const char* name;
    const char* definition;
};

// Resolves `#include` lines. Open hands out the whole file; Close gets the
// same pointer back.
class GfxEffectInclude {
public:
    virtual ~GfxEffectInclude() = default;
    // type: 0 for "name", 1 for <name>.
    virtual HRESULT Open(int32_t type, const char* name, const void* parentData, const void** data,
                         uint32_t* bytes) = 0;
    virtual HRESULT Close(const void* data) = 0;
};

// Begin flags: leave the device states as the passes set them.
constexpr uint32_t kGfxFxDontSaveState = 1;
constexpr uint32_t kGfxFxDontSaveShaderState = 2;
constexpr uint32_t kGfxFxDontSaveSamplerState = 4;

enum class GfxParamType : uint8_t { Float, Vec2, Vec3, Vec4, Mat4, Int, Bool, Texture };

struct GfxEffectValue;  // storage of one parameter's value (shared through the pool)

class GfxEffectPool : public GfxUnknown {
public:
    // Storage of a shared parameter: found by name, or made with the given
    // type; null when the name is already used with another type or size.
    std::shared_ptr<GfxEffectValue> Share(const std::string& name, GfxParamType type, uint32_t elements,
                                          bool& created);

private:
    friend HRESULT GfxCreateEffectPool(GfxEffectPool** pool);
    GfxEffectPool() = default;
    ~GfxEffectPool() override;
    struct Entry {
        std::string name;
        std::shared_ptr<GfxEffectValue> value;
    };
    std::vector<Entry> mShared;
};

HRESULT GfxCreateEffectPool(GfxEffectPool** pool);

struct GfxEffectData;

class GfxEffect : public GfxUnknown {
public:
    // ---- names
    GfxHandle GetParameterByName(GfxHandle parent, const char* name) const;
    GfxHandle GetTechniqueByName(const char* name) const;
    GfxHandle GetTechnique(uint32_t index) const;
    HRESULT SetTechnique(GfxHandle technique);
    GfxHandle GetCurrentTechnique() const;
    // Passes of a technique (the current one for null); 0 for a bad handle.
    uint32_t GetPassCount(GfxHandle technique) const;
    // Name of a parameter or technique handle, empty for others.
    std::string GetName(GfxHandle handle) const;

    // ---- drawing
    HRESULT Begin(uint32_t* passes, uint32_t flags);
    HRESULT BeginPass(uint32_t pass);
    HRESULT CommitChanges();
    HRESULT EndPass();
    HRESULT End();

    // ---- typed setters (D3DERR_INVALIDCALL for a null or mismatched handle)
    HRESULT SetFloat(GfxHandle h, float value);
    HRESULT SetInt(GfxHandle h, int32_t value);
    HRESULT SetBool(GfxHandle h, int32_t value);
    HRESULT SetVector(GfxHandle h, const float* xyzw);
    HRESULT SetVectorArray(GfxHandle h, const float* xyzw, uint32_t count);
    HRESULT SetMatrix(GfxHandle h, const GfxMatrix* matrix);
    HRESULT SetMatrixArray(GfxHandle h, const GfxMatrix* matrices, uint32_t count);
    HRESULT SetTexture(GfxHandle h, GfxBaseTexture* texture);

    // ---- getters (tests and tools)
    HRESULT GetFloat(GfxHandle h, float* value) const;
    HRESULT GetInt(GfxHandle h, int32_t* value) const;
    HRESULT GetVector(GfxHandle h, float* xyzw) const;
    HRESULT GetVectorArray(GfxHandle h, float* xyzw, uint32_t count) const;
    HRESULT GetMatrix(GfxHandle h, GfxMatrix* matrix) const;
    // The bound texture without a new reference.
    HRESULT GetTexture(GfxHandle h, GfxBaseTexture** texture) const;

    // ---- device
    HRESULT GetDevice(GfxDevice** device);
    // GL loses nothing: both only answer S_OK.
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();

    // The generated GLSL of every pass, as plain text or as an HTML page.
    HRESULT Disassemble(bool html, std::string& out) const;

private:
    friend HRESULT GfxCreateEffect(GfxDevice*, const char*, size_t, const char*, const GfxMacro*,
                                   GfxEffectInclude*, uint32_t, GfxEffectPool*, GfxEffect**, std::string*);
    GfxEffect();
    ~GfxEffect() override;
    void Upload(bool all);
    std::unique_ptr<GfxEffectData> mData;
};

// Compiles effect text. fileName names the text in messages. device may be
// null: the text is then checked and its GLSL generated, but no program is
// built (tools, tests without GL). On failure *effect stays null and, when
// errors is given, it receives the messages ("file(line): error: ...").
HRESULT GfxCreateEffect(GfxDevice* device, const char* text, size_t length, const char* fileName,
                        const GfxMacro* defines, GfxEffectInclude* include, uint32_t flags, GfxEffectPool* pool,
                        GfxEffect** effect, std::string* errors);
// Reads a file (a native path) and compiles it; a missing file is an error
// with its message.
HRESULT GfxCreateEffectFromFile(GfxDevice* device, const std::string& path, const GfxMacro* defines,
                                GfxEffectInclude* include, uint32_t flags, GfxEffectPool* pool, GfxEffect** effect,
                                std::string* errors);

#pragma once
// Base of the engine's shader effects: name and file names, compilation into
// the effect manager's pool, replacement of the compiled effect when a new
// compilation succeeds, release and disassembly. Derived classes look up the
// handles of their effect file in SetupPars and SetupTechs.

#include <cstdint>
#include <string>

#include "Engine/core/String.h"
#include "platform/gfx/Effect.h"

class CGenericFX {
public:
    CGenericFX(const WString& name, const WString& file11, const WString& file20);
    CGenericFX(const CGenericFX&) = delete;
    CGenericFX& operator=(const CGenericFX&) = delete;

    virtual HRESULT SetupPars() = 0;
    virtual HRESULT SetupTechs() = 0;
    virtual ~CGenericFX();

    // Compiles the effect file (the shader model 2.0 file when
    // option.video.Shaders20 is on). 0 on success; on failure the previous
    // effect and its handles stay in place.
    HRESULT Compile(GfxDevice* device, GfxEffectPool* pool, const GfxMacro* defines);
    // Releases the effect; the count its Release returned, 0 without one.
    uint32_t ReleaseFX();
    // Writes the generated GLSL to "<file>.html" beside the effect files.
    HRESULT Disassemble();
    String GetName() const { return mName; }
    String GetFileName() const { return mFile20; }

    GfxEffect* GetEffect() const { return mp_FX; }
    // The compiler's messages of the last failed compilation.
    const std::string& GetLastErrors() const { return mErrors; }

    // Folder (a native path ending in '/') that holds the effect files and
    // receives disassemblies; empty for the working folder.
    static std::string sFolder;

protected:
    // A parameter or technique lookup; a missing name opens an assertion
    // report with the message (when given), the member's name as the
    // expression, the line of the lookup, the looking-up function and the
    // class's source file. Each lookup is a check with a switch of its own.
    GfxHandle Param(const char* name, const WString& message, const char* expression, const char* function,
                    const char* file, int32_t line = __builtin_LINE());
    GfxHandle Tech(const char* name, const WString& message, const char* expression, const char* function,
                   const char* file, int32_t line = __builtin_LINE());
    GfxHandle Param(const char* name) const;
    GfxHandle Tech(const char* name) const;

    String mName;
    String mFile11;
    String mFile20;
    GfxEffect* mp_FX = nullptr;
    std::string mErrors;
};

// A failed check of an effect: an assertion report with the message, the
// expression, the function, the class's source file and the line of the
// check, which has a switch of its own (keyed by file and line), so that
// "ignore always" silences that check alone.
void ReportEffectCheck(const WString& message, const char* expression, const char* function, const char* file,
                       int32_t line = __builtin_LINE());

// The global accessor of each effect class, filled by the effect manager.
template <class T>
T*& FXSlot() {
    static T* instance = nullptr;
    return instance;
}
template <class T>
T* GetFX() {
    return FXSlot<T>();
}

// The camera values the simple, skin-mesh and tossed effects share, by their
// handles in the effect.
struct FXCameraHandles {
    GfxHandle nearwidth, depth, zn, zf, vca, campos, nearp, ambient, sunlight, lightdir;
};
// Uploads them (three-component vectors with w = 0); E_FAIL without an
// effect or with a null array.
HRESULT SetCameraValues(GfxEffect* fx, const FXCameraHandles& h, float nearwidth, float depth, float zn, float zf,
                        const float* vca, const float* campos, const float* nearp, const float* ambient,
                        const float* sunlight, const float* lightdir);

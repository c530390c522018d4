/*
 * Compiles effect files, puts the new effect in place only on success, and turns failed
 * compilations and failed lookups into assertion reports. Compile passes the effect manager's
 * include handler to the compiler, then calls the derived class's SetupPars and SetupTechs, which
 * find their handles through mp_FX. Handles belong to the effect they came from, so they have to
 * be looked up again after every successful compilation.
 */
#include "Engine/graphics/GenericFX.h"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>

#include "Engine/core/Assert.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/graphics/FXMan.h"

std::string CGenericFX::sFolder;

namespace {

// Without video options the shader model 2.0 file is chosen.
bool UseShaders20() {
    VideoOptions* v = VideoOptions::Instance();
    return !v || v->Shaders20.Value() != 0;
}

// The switch of one check, made on its first report; never freed, as the
// checks it stands for are code.
std::atomic<int32_t>& CheckSwitch(const char* file, int32_t line) {
    // The lock covers only the lookup. The returned reference stays valid after it is released,
    // because a std::map does not move its elements when others are added.
    static std::mutex lock;
    static std::map<std::pair<std::string, int32_t>, std::atomic<int32_t>> switches;
    std::lock_guard<std::mutex> guard(lock);
    // try_emplace leaves an existing switch alone, so a check that was turned off stays off; a new
    // one starts at 1, which means on.
    return switches.try_emplace({file ? file : "", line}, 1).first->second;
}

}  // namespace

void ReportEffectCheck(const WString& message, const char* expression, const char* function, const char* file,
                       int32_t line) {
    // The global switch is tested first, so with assertions off no per-check entry is made.
    if (!gAssertEnabled.load(std::memory_order_relaxed))
        return;
    std::atomic<int32_t>& site = CheckSwitch(file, line);
    // The dialog gets the address of the switch and can thereby turn off this one check.
    if (site.load(std::memory_order_relaxed))
        ShowAssertDialog(message.c_str(), expression, line, function, file, &site);
}

CGenericFX::CGenericFX(const WString& name, const WString& file11, const WString& file20)
    : mName(name), mFile11(file11), mFile20(file20) {}

CGenericFX::~CGenericFX() { ReleaseFX(); }

HRESULT CGenericFX::Compile(GfxDevice* device, GfxEffectPool* pool, const GfxMacro* defines) {
    const String& file = UseShaders20() ? mFile20 : mFile11;
    CFXMan* man = CFXMan::Instance();
    GfxEffect* effect = nullptr;
    std::string errors;
    const HRESULT hr = GfxCreateEffectFromFile(device, sFolder + file.ToUtf8(), defines,
                                               man ? man->GetInclude() : nullptr, 0, pool, &effect, &errors);
    // A call that succeeds but yields no effect counts as a failure too and is returned as E_FAIL.
    if (FAILED(hr) || !effect) {
        mErrors = errors;
        String message;
        message.Format(u"FATAL ERROR!\nError compiling effect %s.\n%s\n%S", mName.c_str(), mFile20.c_str(),
                       errors.empty() ? "No error message." : errors.c_str());
        // Two checks, each with a switch of its own: with the compiler's text,
        // and without one.
        if (errors.empty())
            ReportEffectCheck(message.str(), "0", "CGenericFX::Compile", "GenericFX");
        else
            ReportEffectCheck(message.str(), "0", "CGenericFX::Compile", "GenericFX");
        CLogger::Instance().Write(message, kLogMain);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // The old effect goes only now that its replacement exists; releasing it before the
    // compilation would leave nothing to draw with after an error.
    ReleaseFX();
    mp_FX = effect;
    mErrors.clear();
    // Both calls need mp_FX to be the new effect already, since Param and Tech search whatever it
    // points to.
    SetupPars();
    SetupTechs();
    CLogger::Instance().Writef(kLogMain, u"Effect %s [%s] ok\n", mName.c_str(), mFile20.c_str());
    return S_OK;
}

uint32_t CGenericFX::ReleaseFX() {
    if (!mp_FX)
        return 0;
    // The pointer is dropped whatever the count is, so a second call returns 0 and cannot release
    // twice.
    const uint32_t count = mp_FX->Release();
    mp_FX = nullptr;
    return count;
}

HRESULT CGenericFX::Disassemble() {
    if (!mp_FX)
        return E_FAIL;
    std::string text;
    if (FAILED(mp_FX->Disassemble(true, text)))
        return E_FAIL;
    const String& file = UseShaders20() ? mFile20 : mFile11;
    // The extension is appended, not replaced: "a.fx" gives "a.fx.html".
    const std::string path = sFolder + file.ToUtf8() + ".html";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return E_FAIL;  // the folder cannot take the file
    out.write(text.data(), std::streamsize(text.size()));
    return out ? S_OK : E_FAIL;
}

// Before the first successful compilation this yields null instead of failing.
GfxHandle CGenericFX::Param(const char* name) const {
    return mp_FX ? mp_FX->GetParameterByName(nullptr, name) : nullptr;
}

GfxHandle CGenericFX::Tech(const char* name) const { return mp_FX ? mp_FX->GetTechniqueByName(name) : nullptr; }

GfxHandle CGenericFX::Param(const char* name, const WString& message, const char* expression, const char* function,
                            const char* file, int32_t line) {
    GfxHandle h = Param(name);
    if (!h)
        ReportEffectCheck(message, expression, function, file, line);
    return h;
}

GfxHandle CGenericFX::Tech(const char* name, const WString& message, const char* expression, const char* function,
                           const char* file, int32_t line) {
    GfxHandle h = Tech(name);
    if (!h)
        ReportEffectCheck(message, expression, function, file, line);
    return h;
}

HRESULT SetCameraValues(GfxEffect* fx, const FXCameraHandles& h, float nearwidth, float depth, float zn, float zf,
                        const float* vca, const float* campos, const float* nearp, const float* ambient,
                        const float* sunlight, const float* lightdir) {
    if (!fx || !vca || !campos || !nearp || !ambient || !sunlight || !lightdir)
        return E_FAIL;
    fx->SetFloat(h.nearwidth, nearwidth);
    fx->SetFloat(h.depth, depth);
    fx->SetFloat(h.zn, zn);
    fx->SetFloat(h.zf, zf);
    // vca supplies two floats and the position arrays three. They are copied into four-float
    // vectors because SetVector reads four, which would run past the end of the shorter arrays.
    // ambient and sunlight are passed on directly and so must hold four floats.
    const float v[4] = {vca[0], vca[1], 0, 0};
    fx->SetVector(h.vca, v);
    const float c[4] = {campos[0], campos[1], campos[2], 0};
    fx->SetVector(h.campos, c);
    const float n[4] = {nearp[0], nearp[1], nearp[2], 0};
    fx->SetVector(h.nearp, n);
    fx->SetVector(h.ambient, ambient);
    fx->SetVector(h.sunlight, sunlight);
    const float l[4] = {lightdir[0], lightdir[1], lightdir[2], 0};
    return fx->SetVector(h.lightdir, l);
}

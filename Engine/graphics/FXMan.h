#pragma once
// The effect manager: creates the eighteen effects, compiles them into one
// pool with defines taken from the video options, resolves their includes in
// the shader folder of the asset tree, recompiles the effects an option
// change concerns, and offers fx.reload, fx.disasm and fx.all_reload.

#include <map>
#include <memory>
#include <string>

#include "Engine/core/Signals.h"
#include "Engine/core/String.h"
#include "Engine/graphics/GenericFX.h"
#include "platform/gfx/Effect.h"

// Reads included files from "Shaders20\E\" (or "Shaders11\E\" for shader
// model 1.1) in the folder sources of the file store.
class CFXInclude : public GfxEffectInclude {
public:
    HRESULT Open(int32_t type, const char* name, const void* parentData, const void** data,
                 uint32_t* bytes) override;
    HRESULT Close(const void* data) override;
};

class CFXMan : public CSignalReceiver {
public:
    static constexpr int kDefineSlots = 15;

    explicit CFXMan(GfxDevice* device);
    ~CFXMan() override;
    CFXMan(const CFXMan&) = delete;
    CFXMan& operator=(const CFXMan&) = delete;

    // The instance start-up made (the first constructed), or null.
    static CFXMan* Instance();

    // Creates the pool and compiles every effect; the bitwise OR of all
    // results (0 when everything compiled).
    HRESULT CompileEffects();
    void UpdateDefines();
    // E_FAIL when no effect has the name.
    HRESULT Recompile(const String& name);
    void OnOptionSignal(int32_t id);
    void OnLostDevice(int32_t id);
    void OnResetDevice(int32_t id);
    void OnFXReload(const WString& name);
    void OnFXDisasm(const WString& name);
    void OnFXReloadAll(const WString& ignored);

    CGenericFX* Find(const String& name) const;
    const GfxMacro* GetDefines() const { return mDefines; }
    CFXInclude* GetInclude() { return &mInclude; }
    GfxEffectPool* GetPool() const { return mPool; }
    GfxDevice* GetDevice() const { return mDevice; }
    const std::map<String, std::unique_ptr<CGenericFX>>& GetTable() const { return mTable; }

private:
    GfxEffectPool* mPool = nullptr;
    GfxDevice* mDevice;
    std::map<String, std::unique_ptr<CGenericFX>> mTable;
    GfxMacro mDefines[kDefineSlots] = {};
    CFXInclude mInclude;
};

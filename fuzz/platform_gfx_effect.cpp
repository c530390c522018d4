// Effect text of any kind: the preprocessor and parser answer with an error
// or an effect, never a crash. Includes return the input itself, so nesting
// limits are exercised too. No GL device: programs are not built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx/Effect.h"

namespace {
class SelfInclude : public GfxEffectInclude {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    HRESULT Open(int32_t, const char*, const void*, const void** out, uint32_t* bytes) override {
        *out = data;
        *bytes = uint32_t(size);
        return S_OK;
    }
    HRESULT Close(const void*) override { return S_OK; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SelfInclude include;
    include.data = data;
    include.size = size;
    static const GfxMacro defines[] = {{"DYN_LIGHTS", ""}, {"SM_SIZE", "2048.0"}, {nullptr, nullptr}};
    GfxEffectPool* pool = nullptr;
    GfxCreateEffectPool(&pool);
    GfxEffect* fx = nullptr;
    std::string errors;
    GfxCreateEffect(nullptr, reinterpret_cast<const char*>(data), size, "fuzz.fx", defines, &include, 0, pool, &fx,
                    &errors);
    if (fx) {
        std::string text;
        fx->Disassemble(true, text);
        uint32_t passes = 0;
        if (fx->Begin(&passes, 0) == S_OK) {
            for (uint32_t p = 0; p < passes; ++p) {
                fx->BeginPass(p);
                fx->CommitChanges();
                fx->EndPass();
            }
            fx->End();
        }
        fx->Release();
    }
    pool->Release();
    return 0;
}

// Skin-mesh blocks from hostile bytes: loading must never read past the
// block, and a block that loads must hold exactly the bones, vertices and
// triangles it announced, inside the block.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/SkinMesh.h"

namespace {

GfxDevice* gDevice = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();

    new CSignalManager();
    new CCmdManager();
    new VideoOptions();
    new CD3d();
    if (GfxAvailable()) {
        auto* device = new CD3dDevice();
        device->Init(new CMemoryWindow(64, 64));
        gDevice = device->GetDevice();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input, so any read past it is caught.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(block.get(), data, size);
    CSkinMesh skin;
    if (!skin.Load(block.get(), size, gDevice)) {
        Check(!skin.mVertexBuffer && !skin.mIndexBuffer && skin.mBoneCount == 0);
        return 0;
    }
    Check(gDevice != nullptr);
    const uint64_t need = 24 + 52ull * uint64_t(skin.mBoneCount) + 48ull * uint64_t(skin.mVertexCount) +
                          6ull * uint64_t(skin.mTriangleCount);
    Check(need <= size && skin.mVertexCount > 0 && skin.mTriangleCount > 0);
    GfxBufferDesc vd{}, id{};
    skin.mVertexBuffer->GetDesc(&vd);
    skin.mIndexBuffer->GetDesc(&id);
    Check(vd.Size == 48ull * uint64_t(skin.mVertexCount) && id.Size == 6ull * uint64_t(skin.mTriangleCount));
    for (int32_t b = 0; b < skin.mBoneCount; ++b) Check(skin.mBindMatrices[size_t(b)].m[3][3] == 1.0f);
    return 0;
}

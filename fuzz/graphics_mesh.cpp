// MESH files from hostile bytes: building must never crash or read past the
// image, and a mesh that builds must hold only draw ranges that lie inside
// its own buffers. The first byte picks the light variation test value;
// the rest is the file.
#include <cstdint>
#include <cstdlib>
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
#include "Engine/graphics/Mesh.h"

namespace {

CMaterial* TheMaterial(const String&) {
    static CMaterial material(String(u"default"));
    return &material;
}

class NullEffect : public AMaterialEffect {
public:
    void SetMaterialColors(const Color4&, const Color4&, const Color4&) override {}
    void SetDiffuseTexture(GfxBaseTexture*) override {}
    void SetWorld(const Matrix4& w) override { mWorld = w; }
    const Matrix4& GetWorld() const override { return mWorld; }
    HRESULT SetLight(int, const Vector4&, const Color4&) override { return 0; }
    HRESULT SetLightCount(int) override { return 0; }
    void CommitChanges() override {}
    void SetTechThumb() override {}
    void SetWin(float, float, float, float) override {}
    void SetTime(float) override {}
    void SetSize(float) override {}
    int Begin() override { return 0; }
    HRESULT BeginPass(unsigned) override { return 0; }
    HRESULT EndPass() override { return 0; }
    HRESULT End() override { return 0; }

private:
    Matrix4 mWorld;
};

}  // namespace

// A device is made on a memory window when the machine has one, so buffers
// are really made (without one every build stops after the checks).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();

    new CSignalManager();
    new CCmdManager();
    new VideoOptions();
    new CD3d();
    if (GfxAvailable()) {
        auto* window = new CMemoryWindow(64, 64);
        auto* device = new CD3dDevice();
        device->Init(window);
    }
    GetMaterialServices().getMaterial = TheMaterial;
    static NullEffect effect;
    GetMaterialServices().effect = &effect;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const float variation = float(data[0]) / 255.0f;
    CMesh mesh(String(u"fuzz"));
    if (!mesh.Build(data + 1, size - 1)) {
        Check(mesh.IsEmpty() && mesh.mDummies.empty());
        return 0;
    }
    for (uint32_t l = 0; l < mesh.mLodCount; ++l) {
        const MeshLod& lod = mesh.mLods[l];
        Check(lod.vertexBuffer && lod.indexBuffer && lod.subsets.size() == lod.drawRecords.size());
        GfxBufferDesc vd{}, id{};
        lod.vertexBuffer->GetDesc(&vd);
        lod.indexBuffer->GetDesc(&id);
        const uint64_t indices = id.Size / 2, vertices = vd.Size / lod.vertexSize;
        for (const DrawRecord& r : lod.drawRecords) {
            const uint64_t used = r.primitiveCount == 0 ? 0
                                  : lod.primitiveType == 4 ? uint64_t(r.primitiveCount) * 3
                                                           : uint64_t(r.primitiveCount) + 2;
            Check(r.startIndex % 3 == 0 && uint64_t(r.startIndex) + used <= indices);
            Check(uint64_t(r.minVertexIndex) + r.vertexCount <= vertices);
        }
    }
    mesh.mLightVariation = variation;
    WorldMaterialFrame().frameNumber++;
    mesh.QueueLOD(~0u);
    mesh.QueueLODEditor(0);
    NameSet names;
    mesh.CollectTextures(names);
    for (const auto& [name, matrix] : mesh.mDummies) Check(mesh.FindDummy(name) == &matrix);
    // The queues point into this mesh: empty them before it goes.
    CMaterial* m = TheMaterial(String());
    m->RenderQueue(true);
    WorldMaterialFrame().layers[0].clear();
    EditorMaterialFrame().layers[0].clear();
    m->mUseCount = 0;
    return 0;
}

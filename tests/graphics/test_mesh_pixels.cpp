// A mesh of the sample asset tree drawn headless with its material from the
// sample materials file: the crate's diffuse map shows where the crate is,
// the clear colour everywhere else.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Engine/graphics/Mesh.h"
#include "Engine/math/MathFuncs.h"
#include "graphics/test_mesh_env.h"

namespace {

GfxTexture* gCrateTexture = nullptr;
CTexture* const kCrate = reinterpret_cast<CTexture*>(0x40);
constexpr uint32_t kCrateColor = 0xFF2080C0;
constexpr uint32_t kClearColor = 0xFF000000;

std::vector<uint8_t> ReadAsset(const std::string& path) {
    std::ifstream f(std::string(TEST_DATA_DIR) + "/Assets/" + path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

bool Near(uint32_t a, uint32_t b, int tolerance = 6) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class MeshPixels : public meshtest::DeviceTest {
protected:
    void TearDown() override {
        if (gCrateTexture)
            gCrateTexture->Release();
        gCrateTexture = nullptr;
        meshtest::DeviceTest::TearDown();
    }
};

}  // namespace

TEST_F(MeshPixels, SampleCrateDrawsWithItsDiffuseMap) {
    ASSERT_EQ(Gfx()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &gCrateTexture, nullptr), S_OK);
    GfxLockedRect r{};
    ASSERT_EQ(gCrateTexture->LockRect(0, &r, nullptr, 0), S_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<uint32_t*>(r.pBits)[y * r.Pitch / 4 + x] = kCrateColor;
    gCrateTexture->UnlockRect(0);
    MaterialServices& s = GetMaterialServices();
    s.findTexture = [](const String& id, bool* found) -> CTexture* {
        *found = id == String(u"crate");
        return *found ? kCrate : nullptr;
    };
    s.deviceTexture = [](CTexture* t) -> GfxBaseTexture* { return t == kCrate ? gCrateTexture : nullptr; };

    const std::vector<uint8_t> xml = ReadAsset("materials.xml");
    ConfigKey key(String(u"MATERIALS"));
    ASSERT_TRUE(key.loadFromBytes(xml.data(), xml.size(), String(u"materials.xml")));
    ASSERT_GT(ReadMaterials(key, meshtest::TestMaterials()), 0);
    const std::vector<uint8_t> file = ReadAsset("Models/crate.mesh");
    CMesh crate(String(u"crate"));
    ASSERT_TRUE(crate.Build(file.data(), file.size()));
    ASSERT_NE(crate.GetFirstMaterial(), nullptr);
    EXPECT_EQ(crate.GetFirstMaterial()->mDiffuseTexture, kCrate);

    // The crate (2 m, standing on z = 0) seen from the side, z up.
    Matrix4 world, view, projection;
    const Vector3 eye(6, -8, 4), at(0, 0, 1), up(0, 0, 1);
    MatrixLookAtLH(&view, &eye, &at, &up);
    MatrixPerspectiveFovLH(&projection, 0.7853982f, 1.0f, 0.5f, 100.0f);
    GfxDevice* d = Gfx();
    d->SetTransform(D3DTS_WORLD, reinterpret_cast<const GfxMatrix*>(&world));
    d->SetTransform(D3DTS_VIEW, reinterpret_cast<const GfxMatrix*>(&view));
    d->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const GfxMatrix*>(&projection));
    d->SetRenderState(D3DRS_LIGHTING, 0);
    ASSERT_EQ(device->BeginScene(), S_OK);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0), S_OK);
    EXPECT_EQ(crate.DrawLOD(0), 0);
    ASSERT_EQ(device->EndScene(), S_OK);

    GfxSurface* back = nullptr;
    ASSERT_EQ(d->GetRenderTarget(0, &back), S_OK);
    std::vector<uint32_t> px;
    ASSERT_EQ(d->ReadPixels(back, px), S_OK);
    back->Release();
    ASSERT_EQ(px.size(), 128u * 128u);
    EXPECT_TRUE(Near(px[64 * 128 + 64], kCrateColor)) << std::hex << px[64 * 128 + 64];
    EXPECT_TRUE(Near(px[0], kClearColor)) << std::hex << px[0];
    EXPECT_TRUE(Near(px[127 * 128 + 127], kClearColor)) << std::hex << px[127 * 128 + 127];
    int covered = 0;
    for (uint32_t p : px)
        covered += Near(p, kCrateColor);
    // The crate fills a good part of the view, but not all of it.
    EXPECT_GT(covered, 128 * 128 / 20);
    EXPECT_LT(covered, 128 * 128 / 2);
}

// The renderer's values and set-up: the shadow map's size, the clamped
// view and fog, the light direction's sign, which objects reach the
// material queues, and frames without a level or without shader model 2.0.

#include "Engine/graphics/D3dDevice.h"
#include "Engine/scene/RenderTarget.h"
#include "Engine/scene/sky/WorldLight.h"
#include "tests/render/RenderTestEnv.h"

namespace {

using namespace rendertest;

// The option picks from four sizes, each half the one before. Values outside 0 to 3 give 1024, the
// size of option 1, rather than the nearest end: 7 does not become 256, nor -1 become 2048.
TEST(RendererValues, ShadowMapSizeByOption) {
    const int32_t table[][2] = {{0, 2048}, {1, 1024}, {2, 512}, {3, 256}, {7, 1024}, {-1, 1024}};
    for (const auto& row : table)
        EXPECT_EQ(CEditorRenderer::ShadowMapSize(row[0]), row[1]) << row[0];
}

TEST(RendererValues, ViewAndFogAreClamped) {
    // One row sets a value through a plain function pointer and reads back what was kept. Rows
    // with in equal to out show that a value inside the range passes unchanged.
    struct Case {
        void (*set)(float);
        float (*get)();
        float in, out;
    };
    const Case cases[] = {
        {CEditorRenderer::SetFogEnd, CEditorRenderer::GetFogEnd, 3000.0f, 2500.0f},
        {CEditorRenderer::SetFogEnd, CEditorRenderer::GetFogEnd, 800.0f, 800.0f},
        {CEditorRenderer::SetFogStart, CEditorRenderer::GetFogStart, -5.0f, 0.0f},
        {CEditorRenderer::SetFogStart, CEditorRenderer::GetFogStart, 500.0f, 500.0f},
        {CEditorRenderer::SetViewDistance, CEditorRenderer::GetViewDistance, 50.0f, 100.0f},
        {CEditorRenderer::SetViewDistance, CEditorRenderer::GetViewDistance, 9000.0f, 2500.0f},
        {CEditorRenderer::SetViewDistance, CEditorRenderer::GetViewDistance, 1000.0f, 1000.0f},
    };
    for (const Case& c : cases) {
        c.set(c.in);
        EXPECT_EQ(c.get(), c.out) << c.in;
    }
    // The values belong to no renderer object, so they outlive this test. Without these two calls
    // the fog end of 800 from the table would carry over into whatever runs next in the process.
    CEditorRenderer::SetFogStart(500.0f);
    CEditorRenderer::SetFogEnd(1000.0f);
}

TEST(RendererValues, OutlineColours) {
    // At t = 0: p0 = 64, p1 = 128, p2 = 64, p3 = 0.
    EXPECT_EQ(CEditorRenderer::PulsingColor(1, 0.0), 0x5F007F00u + (64u << 8));
    // List 2 adds p1 to its red: 0x7F + 128 = 0xFF, the most the channel holds without carrying
    // into the alpha above it.
    EXPECT_EQ(CEditorRenderer::PulsingColor(2, 0.0), 0x5FFF0000u);
    // List 3 adds p2 to its blue: 0x7F + 64 = 0xBF. List 4 below adds p3, which is 0 here, and so
    // shows its plain 0x7F7F00.
    EXPECT_EQ(CEditorRenderer::PulsingColor(3, 0.0), 0x5F00007Fu + 64u);
    EXPECT_EQ(CEditorRenderer::PulsingColor(4, 0.0), 0x5F7F7F00u);
    EXPECT_EQ(CEditorRenderer::BaseColor(2), 0x5F7F0000u);
    // A quarter period later list 1 is at its brightest, list 2 back at 64.
    EXPECT_EQ(CEditorRenderer::PulsingColor(1, 1.0), 0x5F007F00u + (128u << 8));
    EXPECT_EQ(CEditorRenderer::PulsingColor(2, 1.0), 0x5F7F0000u + (64u << 16));
    // The blink has two states and no blend between them: red at 0.1, white at 0.3 and red again
    // at 0.5.
    EXPECT_EQ(CEditorRenderer::BlinkColor(0.1), 0xFFFF0000u);
    EXPECT_EQ(CEditorRenderer::BlinkColor(0.3), 0xFFFFFFFFu);
    EXPECT_EQ(CEditorRenderer::BlinkColor(0.5), 0xFFFF0000u);
}

class Renderer : public RenderTest {};

TEST_F(Renderer, InitMakesTheTargetsAndTheShadowMapOfTheOptionsSize) {
    ASSERT_NE(renderer->GetShadowTarget(), nullptr);
    EXPECT_EQ(renderer->GetShadowTarget()->GetWidth(), 2048);
    EXPECT_EQ(renderer->GetShadowTarget()->GetFormat(), uint32_t(D3DFMT_R32F));
    EXPECT_EQ(renderer->GetShadowTarget()->GetDepthFormat(), uint32_t(D3DFMT_D24S8));
    GfxSurfaceDesc a{}, b{};
    ASSERT_NE(renderer->GetTargetATexture(), nullptr);
    ASSERT_NE(renderer->GetTargetBTexture(), nullptr);
    renderer->GetTargetATexture()->GetLevelDesc(0, &a);
    renderer->GetTargetBTexture()->GetLevelDesc(0, &b);
    EXPECT_EQ(a.Width, uint32_t(width / 2));
    EXPECT_EQ(a.Height, uint32_t(height));
    EXPECT_EQ(b.Width, uint32_t(width / 2));
    EXPECT_EQ(b.Height, uint32_t(height / 2));
    EXPECT_EQ(FXScene().rendererShadowTexture, renderer->GetShadowTarget()->GetTexture());

    // The size is taken from the option during Init, so a second renderer is set up after the
    // change. The option object is shared, which is why it goes back to 0 at the end.
    VideoOptions* video = VideoOptions::Instance();
    video->ShadowMapSize.Set(2);
    CEditorRenderer second;
    EXPECT_GE(second.Init(), 0);
    ASSERT_NE(second.GetShadowTarget(), nullptr);
    EXPECT_EQ(second.GetShadowTarget()->GetWidth(), 512);
    video->ShadowMapSize.Set(0);
}

TEST_F(Renderer, LightingTakesTheWorldLightWithItsDirectionPointingDown) {
    CWorldLight* light = renderer->GetWorldLight();
    ASSERT_NE(light, nullptr);
    bool sawUp = false, sawDown = false;
    for (double t : {0.0, 0.1, 0.3, 0.5, 0.9}) {
        light->SetTimeOfDay(t);
        renderer->UpdateLighting();
        const FXWorldLight& l = light->GetFXLight();
        const float* d = renderer->GetLightDirection();
        EXPECT_EQ(d[0], l.direction[0]);
        EXPECT_EQ(d[1], l.direction[1]);
        // Only z is changed, and only when it is positive: 0.6 becomes -0.6, while -0.6 stays. x
        // and y are taken as they are.
        EXPECT_EQ(d[2], l.direction[2] > 0.0f ? -l.direction[2] : l.direction[2]) << t;
        sawUp = sawUp || l.direction[2] > 0.0f;
        sawDown = sawDown || l.direction[2] < 0.0f;
        // Ambient: the light's, plus a blue tint as the sun fades.
        const float s = l.direct[0];
        // s is the red of the direct light. At s = 1 the tint is gone; at s = 0.25 it adds 0.3 *
        // 0.75 = 0.225 to the blue.
        EXPECT_FLOAT_EQ(renderer->GetAmbient()[2], l.ambient[2] + 0.3f * (1.0f - s));
        EXPECT_FLOAT_EQ(renderer->GetSunlight()[1], l.direct[1]);
        // The shared scene values that effects read must hold the turned direction and the tinted
        // ambient, not the world light's raw ones.
        EXPECT_EQ(FXScene().rendererLight.direction[2], d[2]);
        EXPECT_EQ(FXScene().rendererLight.ambient[0], renderer->GetAmbient()[0]);
    }
    // Proves that the chosen times reached both branches of the sign check; with a light that
    // stayed on one side, the comparison of z would pass without testing the turn.
    EXPECT_TRUE(sawUp && sawDown);
}

TEST_F(Renderer, ObjectsWithin250mAreQueuedOncePerMaterialAndFrame) {
    const Vector3 eye = Ground(300, 420) + Vector3(0, 0, 20);
    Look(eye, eye + Vector3(0, 50, -10));
    renderer->PrepareFrame();
    // Copies the eye's x, y and z, three floats of 4 bytes, into the camera constants, so the 250
    // m are counted from this point though no frame has been drawn.
    std::memcpy(renderer->CameraParams().campos, &eye.x, 12);
    MaterialFrame& frame = EditorMaterialFrame();
    // Counts materials over all layers, while the next lambda counts the instances waiting in
    // those materials. Two crates sharing a material raise the first by one and the second by two.
    auto queued = [&] {
        size_t n = 0;
        for (const auto& layer : frame.layers)
            n += layer.size();
        return n;
    };
    auto instances = [&] {
        size_t n = 0;
        for (const auto& layer : frame.layers)
            for (const CMaterial* m : layer)
                n += m->QueueSize();
        return n;
    };
    // The offset lies along x alone, so the distance is 250 m with no rounding from a square root
    // of mixed terms. The next crate, 0.1 m closer, must be taken.
    auto* at250 = Place<CSimpleObject>(u"crate", eye + Vector3(250.0f, 0, 0));
    std::vector<CWorldObject*> bin = {at250};
    renderer->QueueNearObjects(bin);
    EXPECT_EQ(queued(), 0u) << "an object at exactly 250 m is left out";
    auto* near = Place<CSimpleObject>(u"crate", eye + Vector3(249.9f, 0, 0));
    auto* nearer = Place<CSimpleObject>(u"crate", eye + Vector3(0, 30, 0));
    bin = {at250, near, nearer};
    renderer->QueueNearObjects(bin);
    const size_t materials = queued();
    EXPECT_GE(materials, 1u);
    // The crate's materials entered once each, with an instance per crate.
    EXPECT_EQ(instances(), 2 * materials);
    // The same frame again: no second entry.
    renderer->QueueNearObjects(bin);
    EXPECT_EQ(queued(), materials);
    // The next frame starts afresh.
    for (auto& layer : frame.layers)
        for (CMaterial* m : layer)
            m->RenderQueue(true);
    // The layers are cleared only after their materials' queues have been emptied through them. In
    // the other order the pointers would be gone and old instances would add to the count of 2 *
    // materials below.
    for (auto& layer : frame.layers)
        layer.clear();
    // Moving the number on lets the same materials enter again; under an unchanged number the
    // repeated call above added none.
    ++frame.frameNumber;
    renderer->QueueNearObjects(bin);
    EXPECT_EQ(queued(), materials);
    EXPECT_EQ(instances(), 2 * materials);
    renderer->RenderObjectsShadow(bin);
    EXPECT_EQ(queued(), 0u) << "the shadow form draws and frees every layer";
}

TEST_F(Renderer, AFrameWithoutALevelOnlyClearsAndPresents) {
    // Three different channel values, so that a swapped channel or a default black would show in
    // the pixel checks.
    device->mClearColor = 0xFF112233u;
    const uint32_t frame = renderer->GetFrameCounter();
    renderer->RenderFrame(false);
    EXPECT_EQ(renderer->GetFrameCounter(), frame + 1);
    EXPECT_EQ(device->mStats[0].calls + device->mStats[1].calls, 0);
    const std::vector<uint32_t> px = Pixels();
    EXPECT_EQ(At(px, 10, 10), 0xFF112233u);
    EXPECT_EQ(window->Pixel(10, 10), 0xFF112233u) << "presented into the window";
}

TEST_F(Renderer, WithoutShaderModel2TheTerrainKeepsTheLastLightBuffer) {
    VideoOptions* video = VideoOptions::Instance();
    const Vector3 at = Ground(120, 420);
    Look(Vector3(120, 380, at.z + 60), at);
    // Straight after Init the light buffer is black: so is the terrain.
    video->Shaders20.Set(0);
    renderer->RenderFrame(true);
    int x, y;
    ASSERT_TRUE(Project(at, x, y));
    // The mask drops the alpha byte, so only red, green and blue have to be zero.
    EXPECT_EQ(At(Pixels(), x, y) & 0xFFFFFF, 0u) << std::hex << At(Pixels(), x, y);
    // With it the light buffer fills and the ground shows.
    video->Shaders20.Set(1);
    renderer->RenderFrame(true);
    // The camera does not move between the frames, so x and y from the first projection still name
    // the same ground point.
    const uint32_t lit = At(Pixels(), x, y);
    EXPECT_GT(Luma(lit), 30);
    // Off again: a dynamic light added now changes nothing, the buffer
    // stays as it was last filled.
    video->Shaders20.Set(0);
    // A red light 4 m above the tested point would change its pixel if the light buffer were
    // filled again. The exact comparison with lit therefore shows that it was not.
    CDynLight* light = GetLightManager().AddLight(0, 1000.0);
    const float position[4] = {at.x, at.y, at.z + 4.0f, 1.0f}, colour[4] = {1, 0, 0, 1};
    GetLightManager().SetLightPosition(light, position);
    GetLightManager().SetLightColor(light, colour);
    renderer->RenderFrame(true);
    Save("shaders11");
    EXPECT_EQ(At(Pixels(), x, y), lit);
    // The light manager and the options are shared beyond this fixture, so the light is taken out
    // and the shader option switched back on for later tests.
    GetLightManager().RemoveLight(light);
    video->Shaders20.Set(1);
}

}  // namespace

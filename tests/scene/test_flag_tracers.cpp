// Flags' strip, the parachute frame table and the tracer records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/Texture.h"
#include "Engine/scene/ChuteFrames.h"
#include "Engine/scene/Flag.h"
#include "Engine/scene/LightManager.h"
#include "Engine/scene/Tracer.h"
#include "support/TempDir.h"
#include "tests/scene/SceneDeviceTest.h"

namespace {

// Builds the expected strip by hand and compares it with CFlag's. Each of the 15 row gaps takes 36
// indices: 16 vertex pairs (32) and 4 for the join to the next row, so 15 * 36 = 540 in all. The
// second half checks the triangles themselves, so a mistake common to both strips would still show
// up.
TEST(FlagStrip, FifteenRowsJoinedByDegenerateTriangles) {
    uint16_t indices[CFlag::kIndexBytes / 2] = {};
    // The returned value is the number of triangles to draw, three less than the 540 indices. A
    // strip of 540 could hold one triangle more, but that one has the corners 255, 240, 240 and
    // covers no area.
    EXPECT_EQ(CFlag::WriteStripIndices(indices), 537u);
    // The water's grid strip, written the way its renderer writes it.
    std::vector<uint16_t> water;
    for (int o = 0; o < 15; ++o) {
        const int r = 16 * o;
        water.insert(water.end(), {uint16_t(r), uint16_t(r + 16)});
        for (int l = 0; l < 15; ++l)
            water.insert(water.end(), {uint16_t(r + l + 1), uint16_t(r + l + 17)});
        // The join repeats the row's last vertex and then the next row's first. For o = 0 the
        // strip runs 15, 31, 31, 31, 16, 16 and goes on with 16, 32, 17. Each triangle touching
        // the join has two equal corners, so the strip gets back to the left side without drawing
        // across the grid.
        water.insert(water.end(), {uint16_t(r + 31), uint16_t(r + 31), uint16_t(r + 16), uint16_t(r + 16)});
    }
    ASSERT_EQ(water.size(), size_t(CFlag::kIndexCount));
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + CFlag::kIndexCount), water);
    // The array was zeroed above, so any other value here would mean that the writer ran on past
    // kIndexCount.
    for (size_t i = CFlag::kIndexCount; i < CFlag::kIndexBytes / 2; ++i)
        EXPECT_EQ(indices[i], 0u);

    // Every index lies on the grid; every triangle drawn is either a real
    // one of two neighbouring rows or degenerate (two equal corners).
    int real = 0, degenerate = 0;
    // Triangle t of a strip takes the indices t, t + 1 and t + 2, so the last one, 536, reads up
    // to index 538.
    for (uint32_t t = 0; t < 537; ++t) {
        const uint16_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        ASSERT_LT(std::max({a, b, c}), 256);
        if (a == b || b == c || a == c) {
            ++degenerate;
            continue;
        }
        ++real;
        // There are 16 vertices to a row, so index / 16 is the row. A difference above 1 would be
        // a triangle stretched over several rows, which is what a broken join looks like.
        const int rows[3] = {a / 16, b / 16, c / 16};
        EXPECT_LE(std::max({rows[0], rows[1], rows[2]}) - std::min({rows[0], rows[1], rows[2]}), 1) << t;
    }
    EXPECT_EQ(real, 15 * 15 * 2);  // every cell, two triangles
    // 87 in all: six at each of the 14 joins between rows, and three after the last row, where the
    // drawn count stops.
    EXPECT_EQ(degenerate, 537 - 450);
}

TEST(FlagWithoutDevice, InitFailsAndNothingIsDrawn) {
    // A device left over from another test would let Init succeed and make the checks below
    // meaningless.
    ASSERT_EQ(CD3dDevice::Instance(), nullptr);
    CFlag flag;
    EXPECT_LT(flag.Init(), 0);
    EXPECT_EQ(flag.mpVertexBuffer, nullptr);
    EXPECT_EQ(flag.mpIndexBuffer, nullptr);
    EXPECT_EQ(flag.mPrimitiveCount, 0);
    EXPECT_FALSE(flag.Render());
    // These two calls have no result to check. They must simply return when there are neither
    // buffers nor a device.
    flag.DrawOne(Vector3(), 0);
    flag.EndPass();
}

// Table indices count from 0 and the mesh names from 1, so index 9 gives chute0010. From index 45
// on the number stays at 46.
TEST(ChuteFrames, IdsRepeatTheLastFrame) {
    EXPECT_EQ(ChuteFrameId(0), String(u"chute0001"));
    EXPECT_EQ(ChuteFrameId(9), String(u"chute0010"));
    EXPECT_EQ(ChuteFrameId(45), String(u"chute0046"));
    for (size_t i = 45; i < kChuteFrameCount; ++i)
        EXPECT_EQ(ChuteFrameId(i), String(u"chute0046")) << i;
}

// A resource tree in a scratch folder: the error mesh and, when asked, the
// parachute frames (copies of a sample mesh).
class ChuteTable : public meshtest::DeviceTest {
protected:
    // Writes the folder first and opens it afterwards: the map is closed, and so flushed to disk,
    // before the store and the manager are made over it. The !error! entry is written in both
    // cases, because it is what an id without a mesh resolves to.
    void Build(bool withChutes) {
        ASSERT_TRUE(device);
        namespace fs = std::filesystem;
        fs::create_directories(dir.path() / "Work");
        fs::create_directories(dir.path() / "Assets" / "Models");
        const fs::path models = fs::path(TEST_DATA_DIR) / "Assets" / "Models";
        fs::copy_file(models / "error.mesh", dir.path() / "Assets" / "Models" / "error.mesh");
        std::ofstream map(dir.path() / "Assets" / "map_global.xml");
        map << "<RESOURCE_MAP>\n  <MESH id=\"!error!\" filepath=\"Models\\error.mesh\"/>\n";
        if (withChutes) {
            // The same crate is copied under each name, so that every id has its own file and
            // loads as a resource of its own. The test can then tell the frames apart by pointer.
            for (int i = 1; i <= kChuteMeshCount; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "chute%04d", i);
                fs::copy_file(models / "crate.mesh", dir.path() / "Assets" / "Models" / (std::string(name) + ".mesh"));
                map << "  <MESH id=\"" << name << "\" filepath=\"Models\\" << name << ".mesh\"/>\n";
            }
        }
        map << "</RESOURCE_MAP>\n";
        map.close();
        RegisterMeshKinds();
        store = std::make_unique<CStore>((dir.path() / "Work").string());
        manager = std::make_unique<CResourceManager>(store.get(), Gfx());
    }
    // The manager was built on a pointer to the store and goes first. The frame table is global
    // and holds plain mesh pointers, so it is set back to null, or the next test would start with
    // pointers into a manager that is gone.
    void TearDown() override {
        manager.reset();
        store.reset();
        for (size_t i = 0; i < kChuteFrameCount; ++i)
            ChuteFrameTable()[i] = nullptr;
        meshtest::DeviceTest::TearDown();
        InstallNearestLightService();  // the device test emptied the services
    }

    TempDir dir;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CResourceManager> manager;
};

TEST_F(ChuteTable, EveryFrameLoadsAndTheLastFillsTheEnd) {
    Build(true);
    for (size_t i = 0; i < kChuteFrameCount; ++i)
        EXPECT_EQ(ChuteFrameTable()[i], nullptr);
    PreloadChuteFrames();
    CMesh** table = ChuteFrameTable();
    // A set drops repeated pointers, so its size is the number of different meshes. The repeated
    // frames at the end of the table add nothing to it.
    std::set<CMesh*> distinct(table, table + kChuteFrameCount);
    EXPECT_EQ(distinct.size(), size_t(kChuteMeshCount));
    EXPECT_EQ(distinct.count(nullptr), 0u);
    for (size_t i = 45; i < kChuteFrameCount; ++i)
        EXPECT_EQ(table[i], table[45]) << i;
    EXPECT_EQ(table[0]->GetId(), String(u"chute0001"));
    EXPECT_EQ(table[45]->GetId(), String(u"chute0046"));
    // Again: the same resources.
    std::vector<CMesh*> before(table, table + kChuteFrameCount);
    // Preloading twice must find the meshes already loaded; a second set of them would show as
    // changed pointers.
    PreloadChuteFrames();
    EXPECT_EQ(std::vector<CMesh*>(table, table + kChuteFrameCount), before);
}

// The map has no chute ids here, yet the table must not keep null entries: each one gets the very
// mesh that !error! names.
TEST_F(ChuteTable, WithoutChuteMeshesEveryEntryIsTheFallback) {
    Build(false);
    PreloadChuteFrames();
    CMesh* fallback = nullptr;
    manager->GetMesh(String(u"!error!"), &fallback);
    ASSERT_NE(fallback, nullptr);
    for (size_t i = 0; i < kChuteFrameCount; ++i)
        EXPECT_EQ(ChuteFrameTable()[i], fallback) << i;
}

class Tracers : public ::testing::Test {
protected:
    // The list of tracers is global, so each test has to empty it. Tracers go before the index is
    // released, because destroying one takes its light out of the manager.
    void TearDown() override {
        CTracer::ClearAll();
        GetLightManager().ReleaseIndex();
    }
    static const CTracer& Last() { return *gTracers.back(); }
    static Vector3 Point(const CTracer& t, int i) { return Vector3(t.mPoints[i][0], t.mPoints[i][1], t.mPoints[i][2]); }
};

TEST_F(Tracers, ArcsAndSpans) {
    CTracer::ClearAll();  // on an empty list: nothing
    EXPECT_TRUE(gTracers.empty());

    const Vector3 from(10, 20, 5), to(110, 20, 5);
    CTracer::FireArc(from, to, 0.0, 3.0, 5.0);
    ASSERT_EQ(gTracers.size(), 1u);
    const CTracer& flat = Last();
    EXPECT_EQ(Point(flat, 0), from);
    EXPECT_EQ(Point(flat, 3), to);
    // The inner points sit at 0.33 and 0.66 of the way. Over the 100 from x = 10 to x = 110 that
    // gives 43 and 76.
    EXPECT_NEAR(Point(flat, 1).x, 10 + 33.0f, 1e-4);
    EXPECT_NEAR(Point(flat, 2).x, 10 + 66.0f, 1e-4);
    EXPECT_EQ(Point(flat, 1).z, 5.0f);
    EXPECT_EQ(Point(flat, 2).z, 5.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(flat.mPoints[i][3], 1.0f);
    EXPECT_FLOAT_EQ(flat.mLength, 100.0f);
    // The span is the time between start and end multiplied by the square root of 2, here 2 *
    // 1.414 = 2.828.
    EXPECT_NEAR(flat.mSpan, std::sqrt(2.0) * 2.0, 1e-6);
    EXPECT_EQ(flat.mStartTime, 3.0);
    EXPECT_EQ(flat.mWidth[0], 1.0f);
    EXPECT_EQ(flat.mWidth[1], 1.0f);
    EXPECT_EQ(flat.mWidth[2], 2.0f);
    EXPECT_EQ(flat.mEndWidth, 2.0f);
    EXPECT_EQ(flat.mpLight, nullptr);

    CTracer::FireArc(Vector3(0, 0, 0), Vector3(100, 0, 0), 1.0, 7.0, 7.0);
    const CTracer& lifted = Last();
    // The arc value lifts both inner points by the same amount, 30 for an arc of 1 over a length
    // of 100. The first tracer had an arc of 0 and stayed level.
    EXPECT_NEAR(Point(lifted, 1).z, 30.0f, 1e-4);
    EXPECT_NEAR(Point(lifted, 2).z, 30.0f, 1e-4);
    EXPECT_EQ(lifted.mSpan, 0.0);  // t0 = t1

    const Vector3 p0(0, 0, 0), p1(1, 2, 3), p2(4, 5, 6), p3(0, 3, 4);
    CTracer::Fire(p0, p1, p2, p3, 1.0, 1.5);
    const CTracer& given = Last();
    EXPECT_EQ(Point(given, 1), p1);
    EXPECT_EQ(Point(given, 2), p2);
    // The length is the straight distance from the first point to the last, (0, 3, 4) = 5,
    // whatever way the inner points go.
    EXPECT_FLOAT_EQ(given.mLength, 5.0f);
    EXPECT_NEAR(given.mSpan, std::sqrt(2.0) * 0.5, 1e-6);
    EXPECT_EQ(gTracers.size(), 3u);

    CTracer::ClearAll();
    EXPECT_TRUE(gTracers.empty());
    // ClearAll gives back the list's storage too; a plain clear() would leave the capacity as it
    // was.
    EXPECT_EQ(gTracers.capacity(), 0u);
}

TEST_F(Tracers, DestroyingATracerRemovesItsLight) {
    CLightManager& lights = GetLightManager();
    CTracer::Fire(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), 0.0, 1.0);
    // The light is added as one that does not expire, so only the tracer's destruction accounts
    // for the count falling to 0.
    gTracers.back()->mpLight = lights.AddLight(0, 10.0);
    ASSERT_EQ(lights.GetLightCount(), 1);
    CTracer::ClearAll();
    EXPECT_EQ(lights.GetLightCount(), 0);
}

// Each vertex has four floats and each pair eight, so pair i starts at v + 8 * i and stands for t
// = i / 128. The half width grows as the square root of t: 0.707 at pair 64. The second float is
// minus t squared there, -0.25.
TEST(TracerTrail, VerticesWidenFromAPoint) {
    float v[CTracer::kTrailVertices * 4];
    CTracer::WriteTrailVertices(v);
    EXPECT_EQ(sizeof(v), CTracer::kTrailBytes);
    // First pair: a point at the start; last pair: full width at v = -1.
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[4], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    const float* last = v + 8 * 128;
    EXPECT_EQ(last[0], -1.0f);
    EXPECT_EQ(last[4], 1.0f);
    EXPECT_EQ(last[1], -1.0f);
    EXPECT_EQ(last[3], -1.0f);
    EXPECT_EQ(last[2], 0.0f);
    EXPECT_EQ(last[6], 1.0f);
    // Pair 64 (t = 0.5).
    const float* mid = v + 8 * 64;
    EXPECT_FLOAT_EQ(mid[4], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(mid[5], -0.25f);
}

class TracerResources : public scenetest::SceneDeviceTest {
protected:
    void TearDown() override {
        CTracer::ClearAll();
        scenetest::SceneDeviceTest::TearDown();
    }
};

TEST_F(TracerResources, MadeOnceByTheFirstSpawn) {
    // The shared record is global and may have been filled by an earlier test, so it is emptied to
    // make the next spawn the first.
    CTracer::ReleaseShared();
    TracerShared& s = GetTracerShared();
    EXPECT_FALSE(s.initialised);
    const HRESULT first = CTracer::Fire(Vector3(), Vector3(), Vector3(), Vector3(1, 0, 0), 0.0, 1.0);
    EXPECT_GE(first, 0);
    ASSERT_TRUE(s.initialised);
    ASSERT_NE(s.vertexBuffer, nullptr);
    ASSERT_NE(s.texture, nullptr);
    CResource* error = nullptr;
    manager->GetResource(rtTexture, String(u"!error!"), &error);
    EXPECT_NE(static_cast<CResource*>(s.texture), error);  // the sample tree's trail
    GfxVertexBuffer* buffer = s.vertexBuffer;
    CTexture* texture = s.texture;
    GfxBufferDesc desc{};
    ASSERT_EQ(buffer->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, CTracer::kTrailBytes);
    EXPECT_EQ(desc.FVF, uint32_t(D3DFVF_TEX2));
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), S_OK);
    float expect[CTracer::kTrailVertices * 4];
    CTracer::WriteTrailVertices(expect);
    EXPECT_EQ(std::memcmp(data, expect, sizeof(expect)), 0);
    buffer->Unlock();

    // Later spawns leave the shared resources alone and return 0.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(CTracer::FireArc(Vector3(), Vector3(5, 5, 0), 0.1, 0.0, 0.2), 0);
    EXPECT_EQ(s.vertexBuffer, buffer);
    EXPECT_EQ(s.texture, texture);
    EXPECT_EQ(gTracers.size(), 4u);

    // The buffer goes with the device.
    device.reset();
    // s refers to the global record, so the change made while the device went down is seen here.
    // The local copy in buffer must not be used from here on.
    EXPECT_EQ(s.vertexBuffer, nullptr);
    EXPECT_FALSE(s.initialised);
}

// A failure to make the buffer is reported by the return value only: the tracer is still added to
// the list. This test has no fixture, so it empties the global list itself.
TEST(TracerSharedWithoutDevice, SpawnsStillRecordAndReportTheMissingBuffer) {
    CTracer::ReleaseShared();
    EXPECT_LT(CTracer::Fire(Vector3(), Vector3(), Vector3(), Vector3(), 0.0, 0.0), 0);
    EXPECT_EQ(gTracers.size(), 1u);
    EXPECT_FALSE(GetTracerShared().initialised);
    EXPECT_EQ(GetTracerShared().vertexBuffer, nullptr);
    CTracer::ClearAll();
}

}  // namespace

#pragma once
// What the camera tests share: a small ground (flat, a slope, a basin below
// the water level), an asset tree with a store over it, unit lookups the
// test installs, and the console with the option groups.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/scene/UnitServices.h"
#include "Engine/scene/WaterLevel.h"
#include "Engine/camera/CameraCtrl.h"
#include "Engine/terrain/TerrainMesh.h"
#include "tests/support/TempDir.h"

namespace camtest {

namespace fs = std::filesystem;

// 128 cells of 4 m (0 to 512 m): flat at 100 m; from x = 256 a slope rising
// 1 m in 4; the corner x, y <= 64 a basin at 40 m, below the water level 65.
constexpr float kFlat = 100.0f;
constexpr float kBasin = 40.0f;
constexpr float kSize = 512.0f;

inline float GroundAt(float x, float y) {
    if (x <= 64.0f && y <= 64.0f)
        return kBasin;
    return x <= 256.0f ? kFlat : kFlat + (x - 256.0f) * 0.25f;
}

inline std::unique_ptr<CTerrainMesh> MakeGround() {
    auto mesh = std::make_unique<CTerrainMesh>();
    constexpr int32_t n = 128;
    if (!mesh->AllocSamples(n))
        return nullptr;
    int16_t* s = mesh->GetSamples();
    for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i)  // 0.05 m a unit at a max height of 3276.75
            s[size_t(j) * (n + 1) + size_t(i)] = int16_t(GroundAt(4.0f * float(i), 4.0f * float(j)) * 20.0f);
    if (!mesh->Init(nullptr, n, 16, 4.0f, 3276.75f))
        return nullptr;
    return mesh;
}

// The level limits over the whole ground, the water level as the floor.
inline Box3 GroundLimits() { return Box3(Vector3(0.0f, 0.0f, 65.0f), Vector3(kSize, kSize, 3276.75f)); }

// Units by id for the camera's lookups; cleared with the test.
class Units {
public:
    Units() {
        UnitServices().getUnit = [this](int32_t id, UnitView* out) {
            auto it = units.find(id);
            if (it == units.end())
                return false;
            *out = it->second;
            return true;
        };
    }
    ~Units() { UnitServices() = UnitServiceHooks(); }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;

    std::map<int32_t, UnitView> units;
};

inline UnitView Soldier(const Vector3& at, float rotation = 0.0f) {
    UnitView u;
    u.kind = 0;
    u.typeFlag = 1;
    u.rotation = rotation;
    u.position = at;
    return u;
}

// Work/ beside Assets/ (with World/TestLevel/), and a store over them.
class AssetTree {
public:
    AssetTree() {
        fs::create_directories(dir.path() / "Work");
        fs::create_directories(Assets() / "World" / "TestLevel");
        store = std::make_unique<CStore>((dir.path() / "Work").string());
        gStore = store.get();
        gLevelDescription().levelPath = String(u"TestLevel\\");
    }
    ~AssetTree() {
        gStore = nullptr;
        gLevelDescription() = LevelDescription();
    }
    AssetTree(const AssetTree&) = delete;
    AssetTree& operator=(const AssetTree&) = delete;

    fs::path Assets() const { return dir.path() / "Assets"; }
    std::string Read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Write(const fs::path& path, const std::string& text) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    TempDir dir;
    std::unique_ptr<CStore> store;
};

// The console and its option groups, as start-up makes them.
class Console {
public:
    Console() { CreateOptionGroups(); }
    ~Console() { DestroyOptionGroups(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    CCmdManager console;
};

inline void ExpectNear(const Vector3& a, const Vector3& b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace camtest

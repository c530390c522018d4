#pragma once
// Short-lived point lights (muzzle flashes, explosions, tracers) that light
// the terrain, meshes and trees near them. One manager exists for the whole
// process, built when the engine library loads; lights come from a fixed
// pool and are filed in a quadtree so that the scene can ask for the light
// nearest to a point. Lights fade and expire by the world time,
// FXScene().worldTime. The manager answers the meshes' and the tree
// effect's GetMaterialServices().nearestLight from the start.

#include <cstdint>
#include <memory>

#include "Engine/math/QuadTree.h"

class CDynLightPool;

class CDynLight : public CQuadTreeItem {
public:
    static constexpr int32_t kItemKind = 7;

    CDynLight();
    ~CDynLight() override = default;

    // Copies the position's x, y, z into the item; bounds are position ± 0.5.
    void ComputeBounds() override;
    void UpdateBox() { ComputeBounds(); }

    // The colour faded over the lifetime by the world time: full colour when
    // start lies after end, (0, 0, 0, 0) once the lifetime is over.
    void GetColor(float out[4]) const;

    float mLightPosition[4] = {0, 0, 0, 0};  // x, y, z and the caller's fourth value
    float mColor[4] = {0, 0, 0, 0};          // r, g, b, a at full strength
    double mStart = 0.0;                     // world time when added
    double mEnd = 0.0;                       // start + lifetime
    CDynLight* mpPrevLight = nullptr;
    CDynLight* mpNextLight = nullptr;
    int32_t mExpires = 0;                    // not 0: removed once its end has passed
};

// Fixed store of light nodes. Node 0 stands for "none", so at most
// capacity - 1 lights exist at once. Handles are generation << 16 | index.
class CDynLightPool {
public:
    explicit CDynLightPool(uint16_t capacity = 512);
    ~CDynLightPool();
    CDynLightPool(const CDynLightPool&) = delete;
    CDynLightPool& operator=(const CDynLightPool&) = delete;

    // A fresh light, or 0 when the pool is exhausted.
    uint32_t Alloc();
    // Null for a stale or foreign handle.
    CDynLight* Get(uint32_t handle) const;
    uint32_t HandleOf(const CDynLight* light) const;
    // Destroys the light; the handle of the node that followed it in the
    // used list, or 0 (also for a stale handle).
    uint32_t Free(uint32_t handle);

    uint16_t GetCapacity() const { return mCapacity; }
    uint16_t GetInUse() const { return mInUse; }

private:
    struct Node {
        uint16_t next = 0;
        uint16_t prev = 0;
        uint8_t free = 1;
        uint16_t generation = 0;
        alignas(CDynLight) unsigned char light[sizeof(CDynLight)];
        CDynLight* Light() { return reinterpret_cast<CDynLight*>(light); }
    };

    uint16_t mCapacity = 0;
    uint16_t mInUse = 0;
    uint16_t mGeneration = 0;
    std::unique_ptr<Node[]> mNodes;
    uint16_t mFreeHead = 0;
    uint16_t mUsedHead = 0;
};

class CLightManager {
public:
    static constexpr int32_t kIndexDepth = 7;

    CLightManager();
    ~CLightManager();
    CLightManager(const CLightManager&) = delete;
    CLightManager& operator=(const CLightManager&) = delete;

    // A new light at the head of the list, or null when the pool is
    // exhausted. start = world time, end = start + lifetime.
    CDynLight* AddLight(int32_t expires, double lifetime);
    void SetLightColor(CDynLight* light, const float color[4]);
    void SetLightPosition(CDynLight* light, const float position[4]);
    // The light that followed it in the list, or null.
    CDynLight* RemoveLight(CDynLight* light);
    void Clear();
    // Removes the expiring lights whose end lies before the world time.
    void Expire();

    // The light nearest to point among those whose boxes meet the cube of
    // half-size r around it; null when there is none. Ties keep the one
    // found first.
    CDynLight* FindNearest(const float point[3], float r);
    // The (at most count, clamped to 1..kMaxFound) lights nearest to point
    // among those whose boxes meet the cube of half-size r, written to out
    // (the rest of out[0..count) set to null); returns how many. Ties keep
    // the ones found first.
    static constexpr int32_t kMaxFound = 32;
    int32_t FindInRadius(const float point[3], float r, CDynLight** out, int32_t count);

    // Builds the index over the terrain's box; lights already held are filed.
    bool BuildIndex(const Box3& terrainBox);
    // Clears the lights and frees the index.
    void ReleaseIndex();

    CDynLight* GetFirstLight() const { return mpHead; }
    int32_t GetLightCount() const { return mCount; }
    const CQuadTree& GetIndex() const { return mIndex; }
    const CDynLightPool& GetPool() const { return mPool; }

private:
    // Calls visit for every light whose box meets the cube point ± r, in the
    // order the index (or, before it is built, the list) gives them.
    template <class Visit>
    void ForEachInCube(const Vector3& p, float r, Visit visit);

    CDynLight* mpHead = nullptr;
    int32_t mCount = 0;
    CDynLightPool mPool;
    CQuadTree mIndex;
};

// The manager built at library load.
CLightManager& GetLightManager();

// Points GetMaterialServices().nearestLight at the manager's FindNearest and
// the light's faded colour. Done at library load; whoever resets the
// material services calls it again.
void InstallNearestLightService();

/*
 * Keeps short-lived lights and finds those nearest to a point. AddLight takes a node from a fixed
 * pool, links the light at the head of a list and, once BuildIndex has run, files it in the
 * quadtree as well; the caller then sets its colour and position. Searches go through the
 * quadtree, or through the list while there is no index. RemoveLight undoes all three memberships,
 * and Expire and Clear are built on it. A load-time object owns the manager and registers
 * NearestLight with the material services, which serves the nearest light's position and faded
 * colour.
 */
#include "Engine/scene/LightManager.h"

#include <new>

#include "Engine/core/Logger.h"
#include "Engine/graphics/FXScene.h"
#include "Engine/graphics/MaterialServices.h"

// ---------------------------------------------------------------- light

CDynLight::CDynLight()
{
    mKind = kItemKind;
}

void CDynLight::ComputeBounds()
{
    // The searches measure distance to mPosition, so it has to follow mLightPosition. A light at
    // (10, 20, 3) gets the box (9.5, 19.5, 2.5) to (10.5, 20.5, 3.5).
    mPosition = Vector3(mLightPosition[0], mLightPosition[1], mLightPosition[2]);
    const Vector3 half(0.5f, 0.5f, 0.5f);
    mBounds = Box3(mPosition - half, mPosition + half);
}

// The colour falls linearly from start to end: with start 10, end 12 and world time 11 the factor
// is 0.5, so a red of 0.8 comes out as 0.4. Alpha fades with the rest.
void CDynLight::GetColor(float out[4]) const
{
    // A negative lifetime given to AddLight puts the end before the start, which makes a light
    // that does not fade.
    if (mStart > mEnd) {
        for (int i = 0; i < 4; ++i)
            out[i] = mColor[i];
        return;
    }
    float f = static_cast<float>(1.0 - (FXScene().worldTime - mStart) / (mEnd - mStart));
    // Before its start (the clock was set back) a light shows its full
    // colour, never more.
    if (f > 1.0f)
        f = 1.0f;
    // The test is written as f > 0 so that a zero lifetime read at its very start, where 0 / 0
    // gives NaN, yields black instead of passing NaN on.
    for (int i = 0; i < 4; ++i)
        out[i] = f > 0.0f ? mColor[i] * f : 0.0f;
}

// ---------------------------------------------------------------- pool

CDynLightPool::CDynLightPool(uint16_t capacity)
{
    mNodes.reset(new (std::nothrow) Node[capacity]);
    // Leaving mCapacity and mFreeHead at 0 makes an empty pool: Alloc returns 0 and Get refuses
    // each handle.
    if (!mNodes || capacity < 2)
        return;
    mCapacity = capacity;
    // Chains the free list through the nodes and skips node 0, whose index marks the end of a
    // list. A capacity of 4 gives 1, 2, 3, 0.
    for (uint16_t i = 1; i < capacity; ++i) {
        mNodes[i].next = static_cast<uint16_t>(i + 1 < capacity ? i + 1 : 0);
        mNodes[i].prev = static_cast<uint16_t>(i - 1);
        mNodes[i].free = 1;
    }
    mFreeHead = 1;
}

CDynLightPool::~CDynLightPool()
{
    // Only nodes on the used list hold a constructed light; the others are raw bytes and must not
    // be destroyed. The link is read before the light goes.
    for (uint16_t i = mUsedHead; i;) {
        const uint16_t next = mNodes[i].next;
        mNodes[i].Light()->~CDynLight();
        i = next;
    }
}

// Moves the head of the free list to the head of the used list and constructs a light in its
// storage. The first call on a new pool returns generation 1, index 1, which is handle 0x00010001.
uint32_t CDynLightPool::Alloc()
{
    const uint16_t index = mFreeHead;
    if (!index)
        return 0;
    Node& node = mNodes[index];
    mFreeHead = node.next;
    if (mFreeHead)
        mNodes[mFreeHead].prev = 0;
    node.prev = 0;
    node.next = mUsedHead;
    if (mUsedHead)
        mNodes[mUsedHead].prev = index;
    mUsedHead = index;
    new (node.light) CDynLight();
    ++mInUse;
    // The 16-bit counter skips 0 when it wraps from 65535, so no live node has generation 0. A
    // reused node gets a new number, which is how Get tells an old handle from the current one.
    if (++mGeneration == 0)
        mGeneration = 1;
    node.generation = mGeneration;
    node.free = 0;
    return (static_cast<uint32_t>(mGeneration) << 16) | index;
}

CDynLight* CDynLightPool::Get(uint32_t handle) const
{
    const uint32_t index = handle & 0xFFFFu;
    if (index == 0 || index >= mCapacity)
        return nullptr;
    Node& node = mNodes[index];
    if (node.free || node.generation != (handle >> 16))
        return nullptr;
    return node.Light();
}

uint32_t CDynLightPool::HandleOf(const CDynLight* light) const
{
    if (!mCapacity || !light)
        return 0;
    // The node is found from the address; anything that is not exactly the
    // light of a node 1..capacity-1 is refused.
    const auto address = reinterpret_cast<uintptr_t>(light);
    const auto first = reinterpret_cast<uintptr_t>(mNodes[0].light);
    if (address < first)
        return 0;
    // Nodes are evenly spaced, so a node's light lies i * sizeof(Node) bytes after the first. The
    // division rounds down, and the comparison below then refuses an address inside a light.
    const uintptr_t i = (address - first) / sizeof(Node);
    if (i == 0 || i >= mCapacity || reinterpret_cast<uintptr_t>(mNodes[i].light) != address)
        return 0;
    return (static_cast<uint32_t>(mNodes[i].generation) << 16) | static_cast<uint32_t>(i);
}

uint32_t CDynLightPool::Free(uint32_t handle)
{
    CDynLight* light = Get(handle);
    if (!light)
        return 0;
    const uint16_t index = static_cast<uint16_t>(handle & 0xFFFFu);
    Node& node = mNodes[index];
    // Saved now because node.next is about to become a free-list link, while the return value
    // needs the used-list neighbour.
    const uint16_t next = node.next;
    if (node.prev)
        mNodes[node.prev].next = node.next;
    if (node.next)
        mNodes[node.next].prev = node.prev;
    if (mUsedHead == index)
        mUsedHead = node.next;
    node.prev = 0;
    node.next = mFreeHead;
    if (mFreeHead)
        mNodes[mFreeHead].prev = index;
    // The freed node goes to the front and is the next one Alloc hands out. Until then its free
    // mark makes the old handle invalid, as the generation is not changed here.
    mFreeHead = index;
    node.free = 1;
    light->~CDynLight();
    --mInUse;
    return next ? (static_cast<uint32_t>(mNodes[next].generation) << 16) | next : 0;
}

// ---------------------------------------------------------------- manager

CLightManager::CLightManager() : mPool(512) {}

// The lights are removed while both the pool and the index still exist, since RemoveLight works on
// both.
CLightManager::~CLightManager()
{
    Clear();
    mIndex.Free();
}

// A light added with expires 0 stays in the list after it has faded, until RemoveLight or Clear
// takes it out. A failed Alloc gives handle 0, which Get turns into null.
CDynLight* CLightManager::AddLight(int32_t expires, double lifetime)
{
    CDynLight* light = mPool.Get(mPool.Alloc());
    if (!light)
        return nullptr;
    const double now = FXScene().worldTime;
    light->mStart = now;
    light->mEnd = now + lifetime;
    light->mExpires = expires;
    ++mCount;
    light->mpNextLight = mpHead;
    if (mpHead)
        mpHead->mpPrevLight = light;
    mpHead = light;
    // Until the index is built the lights wait in the list; BuildIndex files
    // them.
    if (mIndex.GetDepth())
        light->Insert(&mIndex);
    return light;
}

void CLightManager::SetLightColor(CDynLight* light, const float color[4])
{
    if (!light)
        return;
    for (int i = 0; i < 4; ++i)
        light->mColor[i] = color[i];
}

void CLightManager::SetLightPosition(CDynLight* light, const float position[4])
{
    if (!light)
        return;
    for (int i = 0; i < 4; ++i)
        light->mLightPosition[i] = position[i];
    // The bounds are recomputed first so that Update works with the new place, not the old one.
    light->UpdateBox();
    light->Update();
}

CDynLight* CLightManager::RemoveLight(CDynLight* light)
{
    if (!light)
        return nullptr;
    const uint32_t handle = mPool.HandleOf(light);
    // HandleOf does not look at the free mark, so this Get is what turns away a light that was
    // already removed.
    if (!mPool.Get(handle)) {
        LOG_ERROR(kLogMain, String(u"CLightManager::RemoveLight: not a light of this manager\n"));
        return nullptr;
    }
    CDynLight* next = light->mpNextLight;
    if (light->mpPrevLight)
        light->mpPrevLight->mpNextLight = next;
    if (next)
        next->mpPrevLight = light->mpPrevLight;
    if (mpHead == light)
        mpHead = next;
    // The light must leave the quadtree before its node is freed; otherwise the tree would keep a
    // pointer to a destroyed light.
    light->Remove();
    --mCount;
    mPool.Free(handle);
    return next;
}

void CLightManager::Clear()
{
    while (mpHead)
        RemoveLight(mpHead);
}

void CLightManager::Expire()
{
    const double now = FXScene().worldTime;
    for (CDynLight* light = mpHead; light;) {
        // RemoveLight returns the following light, so the walk goes on without touching the freed
        // node. The comparison is strict: a light whose end equals the world time stays until a
        // later call.
        if (light->mExpires && light->mEnd < now)
            light = RemoveLight(light);
        else
            light = light->mpNextLight;
    }
}

// The visitor must not add or remove lights, because the next link is read from the visited light
// after the visit returns. The region is a cube, so a light can be farther away than r: with r =
// 10, one at offset (9.9, 9.9, 9.9) is visited at a distance of about 17.1.
template <class Visit>
void CLightManager::ForEachInCube(const Vector3& p, float r, Visit visit)
{
    const Box3 cube(p - Vector3(r, r, r), p + Vector3(r, r, r));
    if (mIndex.GetDepth()) {
        for (CQuadTreeItem* it = mIndex.QueryBox(cube, nullptr); it; it = it->GetNextResult())
            visit(static_cast<CDynLight*>(it));
    } else {
        // No index yet: the same lights from the list.
        Box3 overlap;
        for (CDynLight* light = mpHead; light; light = light->mpNextLight) {
            if (cube.Intersect(light->mBounds, overlap))
                visit(light);
        }
    }
}

CDynLight* CLightManager::FindNearest(const float point[3], float r)
{
    if (!mpHead)
        return nullptr;
    const Vector3 p(point[0], point[1], point[2]);
    CDynLight* best = nullptr;
    float bestDistance = 0.0f;
    ForEachInCube(p, r, [&](CDynLight* light) {
        // Squared distances order the lights just as true ones do and save the square root.
        const float d = p.DistanceSq(light->mPosition);
        if (!best || d < bestDistance) {
            best = light;
            bestDistance = d;
        }
    });
    return best;
}

int32_t CLightManager::FindInRadius(const float point[3], float r, CDynLight** out, int32_t count)
{
    if (!out)
        return 0;
    // A count of 0 or less becomes 1, so out needs room for at least one pointer even then. The
    // upper limit keeps the local arrays within bounds.
    count = count < 1 ? 1 : count > kMaxFound ? kMaxFound : count;
    for (int32_t i = 0; i < count; ++i)
        out[i] = nullptr;
    if (!mpHead)
        return 0;
    const Vector3 p(point[0], point[1], point[2]);
    float distance[kMaxFound];
    uint32_t order[kMaxFound];  // when each held light was found
    uint32_t found = 0;
    int32_t held = 0;
    ForEachInCube(p, r, [&](CDynLight* light) {
        const float d = p.DistanceSq(light->mPosition);
        const uint32_t seen = found++;
        if (held < count) {
            out[held] = light;
            distance[held] = d;
            order[held] = seen;
            ++held;
            return;
        }
        // A full set takes a light only when it is nearer than the farthest
        // held one; of equally far ones the latest found goes, so that ties
        // keep the lights found first.
        int32_t worst = 0;
        // With count 2 and squared distances 9, 4, 4, 1 in the order found, the third light
        // replaces the 9. The fourth then replaces the third, the later of the two equal ones,
        // leaving 1 and 4. Slots are reused in place, so out is not sorted by distance.
        for (int32_t i = 1; i < held; ++i) {
            if (distance[i] > distance[worst] || (distance[i] == distance[worst] && order[i] > order[worst]))
                worst = i;
        }
        if (d < distance[worst]) {
            out[worst] = light;
            distance[worst] = d;
            order[worst] = seen;
        }
    });
    return held;
}

bool CLightManager::BuildIndex(const Box3& terrainBox)
{
    if (!mIndex.Build(terrainBox, kIndexDepth))
        return false;
    for (CDynLight* light = mpHead; light; light = light->mpNextLight) {
        // Lights that already belong to a tree are skipped, so none is filed twice.
        if (!light->GetTree())
            light->Insert(&mIndex);
    }
    return true;
}

void CLightManager::ReleaseIndex()
{
    // Clearing comes first so that each light can leave the tree while it still exists.
    Clear();
    mIndex.Free();
}

namespace {

// Meshes and the tree effect ask for their light through the material
// services: the nearest light's position and faded colour.
bool NearestLight(const Vector3& position, float radius, Vector4* lightPosition, Color4* lightColor)
{
    const float p[3] = {position.x, position.y, position.z};
    const CDynLight* light = GetLightManager().FindNearest(p, radius);
    // When no light is found the outputs are left untouched; either output pointer may be null if
    // the caller does not want that value.
    if (!light)
        return false;
    if (lightPosition)
        *lightPosition = Vector4(light->mLightPosition[0], light->mLightPosition[1], light->mLightPosition[2],
                                 light->mLightPosition[3]);
    if (lightColor) {
        float c[4];
        light->GetColor(c);
        *lightColor = Color4{c[0], c[1], c[2], c[3]};
    }
    return true;
}

// Built while the library loads, before any engine code runs; it connects
// the material services' light lookup at the same time.
struct LoadTimeManager {
    CLightManager manager;
    // Only a function pointer is stored here. NearestLight reaches gLoadTime when it is called, so
    // registering it while gLoadTime is still being constructed is fine.
    LoadTimeManager() { InstallNearestLightService(); }
};
LoadTimeManager gLoadTime;

}  // namespace

CLightManager& GetLightManager()
{
    return gLoadTime.manager;
}

void InstallNearestLightService()
{
    // Replaces this one entry and leaves the other material services as they are, so it can be
    // repeated at will.
    GetMaterialServices().nearestLight = NearestLight;
}

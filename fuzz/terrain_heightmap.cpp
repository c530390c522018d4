// A height map of a small terrain read from arbitrary bytes, then asked
// what every subsystem asks of the ground. The first byte picks the size
// (8 to 64 cells in patches of 8), the next 24 bytes three hostile query
// values; the rest is the file. A short file must leave the rest of the
// samples 0; every height must lie within what the edge slopes reach one
// cell out; the ray walk and the line of sight must end; patch errors must
// never fall towards the coarse levels.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/core/File.h"
#include "Engine/terrain/TerrainFiles.h"
#include "Engine/terrain/TerrainMesh.h"
#include "fuzz/FuzzSupport.h"

namespace {

float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (StartSilentLogger(), true);
    (void)started;
    if (size < 25)
        return 0;
    const int32_t n = 8 * (1 + data[0] % 8);
    float q[6];
    for (int k = 0; k < 6; ++k)
        q[k] = FloatAt(data + 1 + 4 * k);
    data += 25;
    size -= 25;

    CTerrainMesh mesh;
    Check(mesh.AllocSamples(n));
    MemFile file;
    Check(file.Open(String(u"heightmap.raw"), kFileReadWrite | kFileCreate));
    if (size)
        Check(file.Write(data, uint32_t(size)) == int32_t(size));
    file.Rewind();
    const size_t count = mesh.GetSampleCount();
    const size_t read = ReadHeightSamples(file, mesh.GetSamples(), count);
    Check(read == std::min(count, size / 2));
    for (size_t k = read; k < count; ++k)
        Check(mesh.GetSamples()[k] == 0);
    Check(mesh.Init(nullptr, n, 8, 4.0f, 3276.75f));

    // Up to a cell out, both slopes extrapolate: the bilinear weights
    // (1+2|fu|)(1+2|fv|) sum below 9 times the sample range.
    const float bound = 32768.0f * mesh.GetHeightScale() * 9.0f;
    const float h = mesh.GetHeight(q[0], q[1]);
    Check(std::isfinite(h) && std::fabs(h) <= bound);
    Check(std::fabs(mesh.GetCellCornerHeight(q[2], q[3])) <= bound);
    const Vector3 n1 = mesh.GetVertexNormal(size ? int32_t(data[0] % (n + 1)) : 0, 3);
    Check(std::isfinite(n1.x) && n1.z > 0.0f);

    Vector3 hit(1e30f, 0, 0);
    if (mesh.RayTest(Ray3(Vector3(q[0], q[1], q[2]), Vector3(q[3], q[4], q[5])), &hit)) {
        Check(hit.x >= -0.01f && hit.y >= -0.01f && hit.x <= n * 4.0f + 0.01f && hit.y <= n * 4.0f + 0.01f);
    }
    OrientedRect r;
    r.Set({double(q[0]), double(q[1])}, q[2], double(q[3]), double(q[4]));
    (void)mesh.GetNormalUnderRect(r);
    (void)mesh.IsLineClear({double(q[0]), double(q[1])}, {double(q[4]), double(q[5])}, q[2], q[3]);

    for (int32_t k = 0; k < mesh.GetPatchCount(); ++k) {
        const CTerrainPatch* p = mesh.GetPatchByIndex(k);
        for (int32_t l = 0; l < mesh.GetFinestLevel(); ++l)
            Check(p->GetError(l) >= p->GetError(l + 1));
    }
    return 0;
}

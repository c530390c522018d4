/*
 * Keeps one table of mesh pointers that PreloadChuteFrames fills by entry id and ChuteFrameTable
 * hands out directly, so a caller's pointer also sees a later refill.
 */
#include "Engine/scene/ChuteFrames.h"

#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"

namespace {

struct ChuteFrames {
    CMesh* entries[kChuteFrameCount] = {};
    // The meshes stay the resource manager's; only the table forgets them.
    ~ChuteFrames() {
        for (CMesh*& mesh : entries)
            mesh = nullptr;
    }
};

ChuteFrames gChuteFrames;

}  // namespace

CMesh** ChuteFrameTable() { return gChuteFrames.entries; }

String ChuteFrameId(size_t entry) {
    // Entries past the table are clamped too: 49 and 200 both give 46.
    const int frame = entry < size_t(kChuteMeshCount) ? int(entry) + 1 : kChuteMeshCount;
    return String(Format(u"chute%04d", frame));
}

void PreloadChuteFrames() {
    CResourceManager* manager = CResourceManager::Instance();
    if (!manager)
        return;
    for (size_t i = 0; i < kChuteFrameCount; ++i) {
        CMesh* mesh = nullptr;
        // Each lookup overwrites gLastHResult, so after the loop it tells of entry 49 only.
        gLastHResult = manager->GetMesh(ChuteFrameId(i), &mesh);
        gChuteFrames.entries[i] = mesh;
    }
}

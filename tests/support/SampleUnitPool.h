#pragma once
// The sample unit data (data/Assets: the unit sheets, armament.xml and the
// model descriptions with their meshes) loaded the way the engine loads it:
// the engine's managers, a device on a small memory window, a store and a
// resource manager over the sample tree, and a models pool made from the
// four files, installed as the pool units take their models from. Needs an
// EGL device (Mesa llvmpipe will do): Ready() says whether it was had.

#include <memory>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/AnimClip.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/Model.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/graphics/SkinMesh.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Soldier.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"

class SampleUnitPool {
public:
    // dataFolder: the repository's data folder (its Work and Assets).
    explicit SampleUnitPool(const std::string& dataFolder) {
        CLogger::Instance();
        if (!GfxAvailable()) return;
        if (!CSignalManager::Instance()) signals = std::make_unique<CSignalManager>();
        if (!CCmdManager::Instance()) console = std::make_unique<CCmdManager>();
        if (!VideoOptions::Instance()) video = std::make_unique<VideoOptions>();
        if (!gD3d) d3d = std::make_unique<CD3d>();
        window = std::make_unique<CMemoryWindow>(64, 64);
        VideoOptions::Instance()->XRes.Set(64);
        VideoOptions::Instance()->YRes.Set(64);
        VideoOptions::Instance()->FS.Set(0);
        device = std::make_unique<CD3dDevice>();
        if (device->Init(window.get()) != S_OK) return;
        store = std::make_unique<CStore>(dataFolder + "/Work");
        previousStore = gStore;
        gStore = store.get();
        RegisterXMeshKinds();
        RegisterMeshKinds();
        manager = std::make_unique<CResourceManager>(store.get(), device->GetDevice());
        pool = std::make_unique<CModelsPool>();
        if (pool->CreateModelsPool(String(u"armament.xml"), String(u"vehicle_info.xml"), String(u"soldier_info.xml"),
                                   String(u"squad_info.xml")) != S_OK)
            return;
        SetUnitModelsPool(pool.get());
        ready = true;
    }
    ~SampleUnitPool() {
        SetUnitModelsPool(nullptr);
        pool.reset();
        manager.reset();
        // The models' clips and skin meshes stay in their caches until cleared.
        ClearAnimClipCache();
        ClearSkinMeshCache();
        if (store) gStore = previousStore;
    }
    SampleUnitPool(const SampleUnitPool&) = delete;
    SampleUnitPool& operator=(const SampleUnitPool&) = delete;

    bool Ready() const { return ready; }
    CModelsPool& Pool() { return *pool; }

private:
    std::unique_ptr<CSignalManager> signals;
    std::unique_ptr<CCmdManager> console;
    std::unique_ptr<VideoOptions> video;
    std::unique_ptr<CD3d> d3d;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    std::unique_ptr<CStore> store;
    CStore* previousStore = nullptr;
    std::unique_ptr<CResourceManager> manager;
    std::unique_ptr<CModelsPool> pool;
    bool ready = false;
};

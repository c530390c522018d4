#pragma once
// What the editors' drawing benchmarks share: the managers the device needs,
// a scratch asset tree with the level folder "Bench" (the level being
// edited), a 640 x 480 device on a memory window, and a camera the editors
// draw with. Frames begin with a clear and end with Present, which reads
// the picture back, so every draw has finished.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3d.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/scene/Camera.h"
#include "Engine/scene/LevelDescription.h"
#include "Engine/world/CameraView.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/os/Window.h"

class EditorsBenchScene {
public:
    static constexpr int kWidth = 640, kHeight = 480;

    // tag names the scratch folder; the camera looks from eye at target.
    EditorsBenchScene(const char* tag, const Vector3& eye, const Vector3& target) {
        static bool managers = [] {
            new CSignalManager();
            new CCmdManager();
            new VideoOptions();
            new CD3d();
            return true;
        }();
        (void)managers;
        root = std::filesystem::temp_directory_path() / (std::string(tag) + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "Work");
        std::filesystem::create_directories(LevelFolder() / "Terrain");
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
        VideoOptions* v = VideoOptions::Instance();
        v->XRes.Set(kWidth);
        v->YRes.Set(kHeight);
        v->FS.Set(0);
        v->Bloom.Set(0);
        window = std::make_unique<CMemoryWindow>(kWidth, kHeight);
        device = std::make_unique<CD3dDevice>();
        if (FAILED(device->Init(window.get())))
            return;
        camera.SetProjection(0.7853982f, float(kWidth) / float(kHeight), 1.0f, 2000.0f);
        camera.SetEyeTarget(eye, target);
        camera.UpdateProjection();
        camera.Update(Vector3());
        CameraView().camera = [this] { return &camera; };
        gLevelDescription().levelPath = String(u"Bench\\");
        deviceReady = true;
    }
    ~EditorsBenchScene() {
        CameraView() = CameraViewHooks();
        device.reset();
        gStore = nullptr;
        store.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    EditorsBenchScene(const EditorsBenchScene&) = delete;
    EditorsBenchScene& operator=(const EditorsBenchScene&) = delete;

    // The level's folder on disk.
    std::filesystem::path LevelFolder() const { return root / "Assets" / "World" / "Bench"; }

    void Begin() {
        GfxDevice* d = device->GetDevice();
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        d->BeginScene();
    }
    void End() {
        GfxDevice* d = device->GetDevice();
        d->EndScene();
        d->Present(nullptr, nullptr, nullptr, nullptr);
    }

    struct ViewCamera : CCamera {
        bool AcceptEyeTarget(Vector3&, Vector3&) override { return true; }
        void OnReject() override {}
    };

    bool deviceReady = false;
    std::filesystem::path root;
    std::unique_ptr<CStore> store;
    std::unique_ptr<CMemoryWindow> window;
    std::unique_ptr<CD3dDevice> device;
    ViewCamera camera;
};

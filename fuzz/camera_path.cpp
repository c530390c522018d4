// Any bytes as camera_path.xml: loaded through the store from a scratch
// asset tree, then a path that loaded is saved and read back. Loading must
// never crash; a loaded path must read back as the same nodes (to the
// written precision), and saving what was read back writes the same text.

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/Store.h"
#include "Engine/camera/CameraPath.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;

struct Scene {
    fs::path root;
    fs::path file;
    std::unique_ptr<CStore> store;

    Scene() {
        StartSilentLogger();
        char dir[] = "/tmp/fuzz_campath_XXXXXX";
        if (!mkdtemp(dir)) __builtin_trap();
        root = dir;
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets");
        file = root / "Assets" / "camera_path.xml";
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
    }
    ~Scene() {
        gStore = nullptr;
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

bool Close(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

bool Close(const Vector3& a, const Vector3& b) {
    return Close(a.x, b.x, 1e-6) && Close(a.y, b.y, 1e-6) && Close(a.z, b.z, 1e-6);
}

template <class T, class F>
bool AllClose(const std::vector<T>& a, const std::vector<T>& b, F close) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!close(a[i], b[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scene scene;
    std::ofstream(scene.file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    CCameraPath path;
    if (path.Load(String(u"camera_path.xml")) != S_OK) return 0;
    const std::string saved = path.SaveText();
    CCameraPath again;
    Check(again.LoadFromBytes(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(),
                              String(u"camera_path.xml")) == S_OK);
    Check(again.GetNodeCount() == path.GetNodeCount());
    const auto vectors = [](const Vector3& a, const Vector3& b) { return Close(a, b); };
    Check(AllClose(again.mPositions, path.mPositions, vectors));
    Check(AllClose(again.mTargets, path.mTargets, vectors));
    Check(AllClose(again.mFovs, path.mFovs, [](float a, float b) { return std::fabs(a - b) < 1e-4f; }));
    Check(AllClose(again.mTimes, path.mTimes, [](double a, double b) { return Close(a, b, 1e-6); }));
    Check(Close(again.mReturnEye, path.mReturnEye) && Close(again.mReturnTarget, path.mReturnTarget));
    Check(again.SaveText() == saved);
    return 0;
}

// The binary areas file from hostile bytes: reading must never crash or read
// past the bytes, a refused file leaves every zone list empty, and what reads
// writes back to bytes that read and write again unchanged.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/Assert.h"
#include "Engine/interface/EditorManager.h"
#include "ailib/AreaPolygon.h"
#include "ailib/MineField.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    gAssertEnabled.store(0);  // every refused file reports; the reports would flood the run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CEditorManager* editor = [] {
        auto* e = new CEditorManager();
        e->ResetZoneTrees(Box3(Vector3(0, 0, 0), Vector3(8192, 8192, 1000)));
        return e;
    }();
    if (!editor->ReadAreas(data, size)) {
        Check(editor->VehicleZones().empty() && editor->SoldierZones().empty() && editor->OpaqueZones().empty() &&
              editor->MineFields().empty());
        return 0;
    }
    const std::string first = editor->AreasBytes();
    Check(editor->ReadAreas(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
    Check(editor->AreasBytes() == first);
    return 0;
}

// Object chunks and unit chunks from hostile bytes, read by a factory that
// knows simple objects, over a device without graphics and meshes that load
// from nothing (one carries area contours, doors and windows, and damaged
// variants). Reading must never crash, and whatever loads must save, load
// and save again to the same bytes. The first byte picks the chunk kind.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Options.h"
#include "Engine/core/Signals.h"
#include "Engine/core/Store.h"
#include "Engine/graphics/D3dDevice.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/objects/ObjectFactory.h"
#include "Engine/objects/SimpleObject.h"

namespace {

// A mesh that needs no file: a box, and for "house" the dummies of areas,
// doors, windows and explosions.
class FakeMesh : public CMesh {
public:
    FakeMesh(CResourceManager* owner, const String& id) : CMesh(owner, id) {}
    void Load(AFile&) override {
        mBox = Box3(Vector3(-2, 0, -2), Vector3(2, 3, 2));
        if (GetId() != String(u"house"))
            return;
        auto at = [this](const char16_t* name, float x, float y, float z) {
            Matrix4 m;
            m.SetTranslation(Vector3(x, y, z));
            mDummies[String(name)] = m;
        };
        at(u"bombs", 0, -2, 0);
        at(u"v0_01", 0, 0, 0), at(u"v0_02", 1, 0, 0), at(u"v0_03", 1, 0, 1);
        at(u"h0_01", 0, 0, 0), at(u"h0_02", 2, 0, 0), at(u"h0_03", 2, 0, 2);
        at(u"door0_01", 0, 0, 1), at(u"win0_01", 1, 2, 1), at(u"explosion0_01", 0, 1, 0);
    }
    bool IsLoaded() const override { return true; }
    static CResource* Make(CResourceManager* owner, const String& id) { return new FakeMesh(owner, id); }
};

CObjectFactory* gFactory = nullptr;

std::vector<uint8_t> Bytes(MemFile& f) { return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetSize()); }

void Free(std::vector<CWorldObject*>& objects) {
    for (CWorldObject* o : objects) {
        o->Destroy();
        delete o;
    }
    objects.clear();
}

void Free(std::vector<CEditorUnit*>& units, std::vector<CEditorSquad*>& squads) {
    for (auto* u : units) delete u;
    for (auto* s : squads) delete s;
    units.clear();
    squads.clear();
}

// Loads a chunk of the kind from bytes and saves what loaded.
std::vector<uint8_t> LoadAndSave(bool unitChunks, const uint8_t* data, size_t size) {
    MemFile in;
    in.Open(String(u"in"), kFileReadWrite);
    if (size)
        in.Write(data, uint32_t(size));
    in.Seek(0, kSeekSet);
    MemFile out;
    out.Open(String(u"out"), kFileReadWrite);
    if (unitChunks) {
        std::vector<CEditorUnit*> units;
        std::vector<CEditorSquad*> squads;
        gFactory->LoadUnits(in, units, squads);
        Check(in.Tell() <= in.GetSize());
        gFactory->SaveUnits(out, units, squads);
        Free(units, squads);
    } else {
        std::vector<CWorldObject*> objects;
        gFactory->LoadObjects(in, objects);
        Check(in.Tell() <= in.GetSize());
        gFactory->SaveObjects(out, objects, 0);
        Free(objects);
    }
    return Bytes(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    new CSignalManager();
    new CCmdManager();
    new VideoOptions();
    new AIOptions();
    new CD3dDevice();  // no window: objects only need one to be created on
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "fuzz_world_objects";
    fs::create_directories(root / "Work");
    fs::create_directories(root / "Assets" / "Models");
    std::string map = "<RESOURCE_MAP>";
    for (const char* id : {"!error!", "house", "house_d1", "wall"}) {
        std::ofstream(root / "Assets" / "Models" / (std::string(id == std::string("!error!") ? "error" : id) + ".mesh"))
            << "mesh";
        map += std::string("<MESH id=\"") + id + "\" filepath=\"Models\\" +
               (id == std::string("!error!") ? "error" : id) + ".mesh\"/>";
    }
    std::ofstream(root / "Assets" / "map_global.xml") << map << "</RESOURCE_MAP>";
    SetResourceCreator(rtMesh, FakeMesh::Make);
    static CStore store((root / "Work").string());
    new CResourceManager(&store, nullptr);
    gFactory = new CObjectFactory();
    gFactory->Register(String(u"SimpleObject"), CSimpleObject::CreateInstance);
    if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS")) {
        // Two seeds: an object chunk and unit chunks of the known models.
        std::vector<CWorldObject*> objects;
        for (const char16_t* id : {u"house", u"wall", u"unknown"}) {
            CWorldObject* o = CSimpleObject::CreateInstance();
            o->Create(CD3dDevice::Instance(), String(id), Vector3(10, 20, 3), Quaternion(0, 0, 0.6f, 0.8f));
            objects.push_back(o);
        }
        MemFile f;
        f.Open(String(u"seed"), kFileReadWrite);
        const uint8_t kind = 0;
        f.Write(&kind, 1);
        gFactory->SaveObjects(f, objects, 0);
        std::ofstream(fs::path(seeds) / "objects", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.GetData()), f.GetSize());
        std::vector<CEditorUnit*> units{new CEditorUnit()};
        units[0]->mInfo.kind = EditorUnitInfo::kKindVehicle;
        SetUnitText(units[0]->mInfo.name, u"Bravo");
        units[0]->SetObject(objects[0]);
        std::vector<CEditorSquad*> squads{new CEditorSquad()};
        squads[0]->AddMember(objects[1]);
        MemFile g;
        g.Open(String(u"seed"), kFileReadWrite);
        const uint8_t unitKind = 1;
        g.Write(&unitKind, 1);
        gFactory->SaveUnits(g, units, squads);
        std::ofstream(fs::path(seeds) / "units", std::ios::binary)
            .write(reinterpret_cast<const char*>(g.GetData()), g.GetSize());
        Free(units, squads);
        objects[2]->Destroy();
        delete objects[2];
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool units = data[0] & 1;
    const std::vector<uint8_t> first = LoadAndSave(units, data + 1, size - 1);
    const std::vector<uint8_t> second = LoadAndSave(units, first.data(), first.size());
    Check(first == second);
    return 0;
}

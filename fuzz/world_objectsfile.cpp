// Level objects files from hostile bytes through CWorld::MergeObjects: the
// 124-byte header is checked, the object chunk read within its sizes, and
// whatever merges must save, load and save again to the same bytes.
#include <fstream>
#include <vector>

#include "Engine/core/ByteOrder.h"
#include "Engine/objects/SimpleObject.h"

#include "fuzz/world_fuzz_env.h"

namespace {
CWorld* gWorld = nullptr;

std::vector<uint8_t> Save(CWorld& world) {
    MemFile f;
    f.Open(String(u"out"), kFileReadWrite);
    world.SaveObjects(f);
    return std::vector<uint8_t>(f.GetData(), f.GetData() + f.GetSize());
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gWorld = worldfuzz::StartWorld();
    if (const char* seeds = std::getenv("FUZZ_WRITE_SEEDS")) {
        // A level objects file of the new format holding three objects.
        for (const char16_t* id : {u"box", u"house", u"other"}) {
            CWorldObject* o = CSimpleObject::CreateInstance();
            o->Create(CD3dDevice::Instance(), String(id), Vector3(10, 20, 3), Quaternion(0, 0, 0.6f, 0.8f));
            gWorld->AddObject(o);
        }
        MemFile f;
        f.Open(String(u"seed"), kFileReadWrite);
        uint8_t words[12];
        StoreLE32(words, 0x40B0CFC7u), StoreLE32(words + 4, 1), StoreLE32(words + 8, 0x4C6EE17Eu);
        f.Write(words, 12);
        gWorld->SaveState(f);
        StoreLE32(words, 0xAE1EA6EFu), StoreLE32(words + 4, 3);
        f.Write(words, 8);
        gWorld->SaveObjects(f);
        std::ofstream(std::string(seeds) + "/objects", std::ios::binary)
            .write(reinterpret_cast<const char*>(f.GetData()), f.GetSize());
        worldfuzz::Empty(*gWorld);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemFile in;
    in.Open(String(u"in"), kFileReadWrite);
    if (size)
        in.Write(data, uint32_t(size));
    in.Seek(0, kSeekSet);
    gWorld->MergeObjects(in);
    Check(in.Tell() <= in.GetSize());
    const std::vector<uint8_t> first = Save(*gWorld);
    MemFile again;
    again.Open(String(u"again"), kFileReadWrite);
    again.Write(first.data(), uint32_t(first.size()));
    again.Seek(0, kSeekSet);
    Check(SUCCEEDED(gWorld->LoadObjects(again)));
    Check(Save(*gWorld) == first);
    worldfuzz::Empty(*gWorld);
    Check(gWorld->GetObjects().empty() && gWorld->GetGroups().empty());
    return 0;
}

// The binary decal record of every kind from arbitrary bytes, then built.
// The first byte picks the kind (road, spot, temporary spot, river), the
// rest is the record. A record that loads joins the decal manager's list;
// its strip or grid must stay within the caps, every vertex written must be
// a finite number and its bounds too; saved again and loaded into a fresh
// decal it must give the same points. A record that fails must leave the
// decal as it was. The device draws on the machine's EGL when there is one
// (the geometry is then written), else only the measuring runs.
// With FUZZ_WRITE_SEEDS=<folder> the target first writes one seed per kind.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "Engine/core/File.h"
#include "fuzz/decals_fuzz_env.h"

namespace {

decalfuzz::Device& Start() {
    static decalfuzz::Device env = decalfuzz::StartDevice();
    return env;
}

CDecal* Make(uint8_t kind) {
    switch (kind % 4) {
    case 0: return new CRoadDecal();
    case 1: return new CSpotDecal();
    case 2: return new CTempSpotDecal();
    default: return new CRiverDecal();
    }
}

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void WriteSeeds(const char* folder) {
    decalfuzz::Device& env = Start();
    for (uint8_t kind = 0; kind < 4; ++kind) {
        std::unique_ptr<CDecal> d(Make(kind));
        d->Create(env.wrapper.get(), String(u"Road"), Vector3(100, 100, 0), Quaternion(0, 0, 0, 0));
        d->SetTexture(nullptr, String(u"road"));
        d->Points() = {{100, 100, 2}, {110, 105, 2}, {130, 100, 3}, {140, 120, 2}, {150, 130, 1}};
        MemFile file;
        file.Open(String(u"seed"), 0);
        d->SaveBinary(file);
        std::ofstream out(std::string(folder) + "/seed" + std::to_string(kind), std::ios::binary);
        out.put(char(kind));
        out.write(reinterpret_cast<const char*>(file.GetData()), std::streamsize(file.GetSize()));
        d->Destroy();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool seeded = [] {
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS"))
            WriteSeeds(folder);
        return true;
    }();
    (void)seeded;
    decalfuzz::Device& env = Start();
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    MemFile file;
    Check(file.Open(String(u"record"), 0));
    if (size > 1)
        Check(file.Write(data + 1, uint32_t(size - 1)) == int32_t(size - 1));
    file.Rewind();

    CDecal* d = Make(kind);
    d->SetStep(4.5);
    if (FAILED(d->LoadBinary(env.wrapper.get(), file))) {
        // Refused: nothing was taken from the record.
        Check(env.manager->GetCount() == 0 && d->Points().empty() && d->GetStep() == 4.5);
        d->Destroy();
        delete d;
        return 0;
    }
    Check(env.manager->GetCount() == 1 && env.manager->GetDecal(0) == d);
    decalfuzz::CheckGeometry(*d);

    // Saved again, the record loads into a fresh decal with the same points.
    MemFile again;
    Check(again.Open(String(u"again"), 0));
    Check(d->SaveBinary(again) == 0);
    again.Rewind();
    CDecal* copy = Make(kind);
    Check(SUCCEEDED(copy->LoadBinary(env.wrapper.get(), again)));
    Check(copy->Points().size() == (kind % 4 == 1 || kind % 4 == 2 ? 3 : d->Points().size()));
    for (size_t i = 0; i < copy->Points().size() && i < d->Points().size(); ++i)
        Check(SameValue(copy->Points()[i].x, d->Points()[i].x) && SameValue(copy->Points()[i].w, d->Points()[i].w));
    decalfuzz::CheckGeometry(*copy);
    env.manager->Clear();
    return 0;
}

// The trigger list (docs/formats/triggers.md): the input is a whole list. A
// list that loads saves; that save loads into a fresh set to its last byte
// and saves to the same bytes (the first save may differ from the input: an
// old root record loses its 8 extra bytes). Descriptions and outlines of
// whatever loaded are taken too, and the named save must load again.
//
// Set FUZZ_WRITE_SEEDS=<folder> to write seeds there: a list of every kind,
// the named list of it, and an old root record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Engine/scripting/TriggerSet.h"
#include "fuzz/FuzzSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Saved(CTriggerSet& set, bool named) {
    CSaveBuffer buffer;
    const bool ok = named ? set.SaveNamed(&buffer) : (set.Save(&buffer) != 0);
    Check(ok);
    return {buffer.GetData(), buffer.GetData() + buffer.GetSize()};
}

bool LoadAll(CTriggerSet& set, const uint8_t* data, size_t size) {
    CSaveBuffer buffer;
    buffer.Assign(data, uint32_t(size));
    return set.Load(&buffer) && buffer.Remaining() == 0;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteSeeds(const std::string& folder) {
    CTriggerSet set;
    CPolygon square;
    for (const Point2d& p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{10, 10}}) square.AddPoint(p);
    OrientedRect rect;
    rect.Set({5, 5}, 0.5f, 4, 2);
    set.Add(std::make_unique<CPolyTrigger>(1, 0, square));
    set.Add(std::make_unique<CPolyTrigger>(3, 2, square, TriggerWho::Side(1)));
    set.Add(std::make_unique<CCircleTrigger>(1, 0, Point2d{1, 2}, 5.0));
    set.Add(std::make_unique<CCircleTrigger>(1, 0, Point2d{1, 2}, 5.0, TriggerWho::Side(0)));
    set.Add(std::make_unique<CCircleTrigger>(1, 0, Point2d{1, 2}, 5.0, TriggerWho::Player(2)));
    set.Add(std::make_unique<CSectorTrigger>(1, 0, Point2d{1, 2}, 5.0, 0.5f, 1.0f));
    set.Add(std::make_unique<CSectorTrigger>(1, 0, Point2d{1, 2}, 5.0, 0.5f, 1.0f, TriggerWho::Side(1)));
    set.Add(std::make_unique<COrRectTrigger>(1, 0, rect));
    set.Add(std::make_unique<COrRectTrigger>(1, 0, rect, TriggerWho::Side(0)));
    set.Add(std::make_unique<CLuaTrigger>("won"));
    set.Add(std::make_unique<CTimeTrigger>(60.0));
    for (int32_t id = 0; id < set.GetCount(); id += 2) set.Get(id)->mName = u"t";
    WriteFile(folder + "/every_kind", Saved(set, false));
    WriteFile(folder + "/named", Saved(set, true));
    // One time trigger with a version-0 root: 8 more bytes after the name.
    CTriggerSet one;
    one.Add(std::make_unique<CTimeTrigger>(1.0));
    Bytes old = Saved(one, false);
    old[5 + 4] = 0;
    old.insert(old.begin() + 5 + 4 + 13, 8, 0);
    WriteFile(folder + "/old_root", old);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        StartSilentLogger();
        if (const char* folder = std::getenv("FUZZ_WRITE_SEEDS")) WriteSeeds(folder);
        return true;
    }();
    (void)started;
    if (size > (1u << 16)) return 0;

    CTriggerSet first;
    if (!LoadAll(first, data, size)) return 0;
    for (int32_t id = 0; id < first.GetCount(); ++id) {
        CTrigger* t = first.Get(id);
        Check(t != nullptr);
        (void)t->Describe();
        CPolygon outline;
        t->GetOutline(outline);
    }
    const Bytes saved = Saved(first, false);
    CTriggerSet second;
    Check(LoadAll(second, saved.data(), saved.size()));
    Check(second.GetCount() == first.GetCount());
    Check(Saved(second, false) == saved);
    const Bytes named = Saved(first, true);
    CTriggerSet third;
    Check(LoadAll(third, named.data(), named.size()));
    return 0;
}

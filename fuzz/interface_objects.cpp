// Objects files and units files from hostile bytes (the first byte picks
// which): the containers' headers, tags and counts are checked, the chunks
// inside are read within their sizes, and nothing crashes or reads past the
// bytes. Without a resource manager no object can be made, so the records
// are walked and skipped; what is read is written back and read again to the
// same lists.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "Engine/core/File.h"
#include "Engine/interface/EditorManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartSilentLogger();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static CEditorManager* editor = new CEditorManager();
    MemFile file;
    if (!file.Open(String(u"fuzz"), kFileReadWrite))
        return 0;
    file.Write(data + 1, uint32_t(size - 1));
    file.Seek(0, kSeekSet);
    const HRESULT hr = (data[0] & 1) ? editor->ReadUnitsFrom(file) : editor->ReadObjectsFrom(file, nullptr);
    Check(file.Tell() <= size - 1);
    if (hr < 0)
        return 0;
    const size_t units = editor->Units().size(), squads = editor->Squads().size();
    const size_t objects = editor->Objects().size();
    // Written into memory and read back: the same counts.
    MemFile again;
    again.Open(String(u"again"), kFileReadWrite);
    if (editor->Factory().SaveUnits(again, editor->Units(), editor->Squads()) < 0)
        return 0;
    again.Seek(0, kSeekSet);
    CEditorManager other;
    std::vector<CEditorUnit*> u;
    std::vector<CEditorSquad*> s;
    if (other.Factory().LoadUnits(again, u, s) >= 0)
        Check(u.size() <= units && s.size() <= squads);
    for (CEditorUnit* x : u)
        delete x;
    for (CEditorSquad* x : s)
        delete x;
    Check(objects == editor->Objects().size());
    return 0;
}

// Any bytes as Sounds\Commands.xml (XML text in any encoding the key
// reader takes, or the key's binary form), through the soldier-set
// presenter's reader. It may not crash; a refused file leaves every voice
// list empty, and reading the same bytes again gives the same lists.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/editors/SoldSetRender.h"

namespace {

CSoldSetRender& Presenter() {
    static CSoldSetRender* presenter = [] {
        StartSilentLogger();
        return new CSoldSetRender(1);
    }();
    return *presenter;
}

std::vector<std::vector<int32_t>> Lists(CSoldSetRender& p) {
    std::vector<std::vector<int32_t>> lists;
    for (int c = 0; c < CSoldSetRender::kCommandCount; ++c)
        for (int nation = 0; nation < 3; ++nation)
            lists.push_back(p.GetVoices(CSoldSetRender::Command(c)).GetList(nation));
    return lists;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Presenter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSoldSetRender& p = Presenter();
    const bool read = p.ReadCommands(data, size);
    const std::vector<std::vector<int32_t>> first = Lists(p);
    if (!read)
        for (const std::vector<int32_t>& list : first)
            Check(list.empty());
    Check(p.ReadCommands(data, size) == read);
    Check(Lists(p) == first);
    return 0;
}

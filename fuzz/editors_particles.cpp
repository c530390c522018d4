// Any bytes as a level's particlesys.xml (XML text in any encoding the key
// reader takes, or the key's binary form), through the particle-source
// editor's reader. It may not crash; what it read writes a file that reads
// back to the same sources and writes again character for character.
#include <cstdint>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Engine/editors/ParticlesEdit.h"

namespace {

CParticlesEdit& Editor() {
    static CParticlesEdit* editor = [] {
        StartSilentLogger();
        return new CParticlesEdit();
    }();
    return *editor;
}

std::vector<uint8_t> Bytes(const WString& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

// Numbers pass through "%f", so only templates and counts must survive.
bool SameTemplates(const std::list<ParticleSource>& a, const std::list<ParticleSource>& b) {
    if (a.size() != b.size())
        return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (i->tpl.str() != j->tpl.str())
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Editor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CParticlesEdit& editor = Editor();
    if (!editor.ReadSources(data, size)) {
        Check(editor.GetSources().empty());
        return 0;
    }
    const std::list<ParticleSource> first = editor.GetSources();
    const WString text = editor.SourcesText();
    Check(!text.empty());
    const std::vector<uint8_t> bytes = Bytes(text);
    Check(editor.ReadSources(bytes.data(), bytes.size()));
    Check(SameTemplates(first, editor.GetSources()));
    Check(editor.SourcesText() == text);
    return 0;
}

// Any bytes as a level's particlesys.xml (XML text in any encoding the key
// reader takes, or the key's binary form), through the particle-source
// editor's reader. It may not crash; a refused file leaves the sources the
// editor held as they were and says why; every source read stands at
// finite numbers; what it read writes a file that reads back to the same
// templates in the same order and writes again character for character.
#include <cmath>
#include <cstdint>
#include <list>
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
    // What the editor holds before: the last file it took.
    const std::list<ParticleSource> held = editor.GetSources();
    std::list<ParticleSource> parsed;
    WString why;
    const bool sound = CParticlesEdit::ParseSources(data, size, parsed, why);
    Check(sound == why.empty() && (sound || parsed.empty()));
    if (!editor.ReadSources(data, size)) {
        Check(!sound && editor.GetSources() == held);
        return 0;
    }
    Check(sound && editor.GetSources() == parsed);
    for (const ParticleSource& s : editor.GetSources())
        Check(std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && std::isfinite(s.dx) &&
              std::isfinite(s.dy) && std::isfinite(s.dz));
    const std::list<ParticleSource> first = editor.GetSources();
    const WString text = editor.SourcesText();
    Check(!text.empty());
    const std::vector<uint8_t> bytes = Bytes(text);
    Check(editor.ReadSources(bytes.data(), bytes.size()));
    Check(SameTemplates(first, editor.GetSources()));
    Check(editor.SourcesText() == text);
    return 0;
}

// The saved form of a script's globals (docs/formats/script-globals.md).
// The input is a whole block. A block that does not read whole must change
// no global; one that reads is loaded into a fresh sandboxed state, saved,
// loaded into another fresh state and saved again: the two saved trees must
// be equal (the first load may merge keys Lua sees as one, so the input
// itself is not compared).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/scripting/ScriptHost.h"
#include "Engine/scripting/ScriptValue.h"
#include "fuzz/FuzzSupport.h"
#include "tests/scripting/ScriptTreeText.h"

namespace {

void IgnoreMessage(std::string_view) {}

bool OpenSandboxed(ScriptHost& host) {
    return host.Open("keep = 1", nullptr, IgnoreMessage) == kScriptOk && host.MakeSandbox() == 0;
}

std::string GlobalsText(ScriptHost& host) {
    const auto tree = ScriptValue::SnapshotGlobals(host);
    Check(tree != nullptr);
    return Canon(*tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (StartSilentLogger(), true);
    (void)started;

    ScriptHost first;
    Check(OpenSandboxed(first));
    Check(first.RunString("mine = {1, 2}") == kScriptOk);
    const std::string before = GlobalsText(first);
    const bool reads = ScriptValue::Parse(data, size) != nullptr;
    const int loaded = ScriptValue::LoadGlobals(first, data, size);
    if (!reads) {
        Check(loaded == 0);
        Check(GlobalsText(first) == before);
        return 0;
    }
    Check(loaded == int(size));

    std::vector<uint8_t> saved;
    Check(ScriptValue::SaveGlobals(first, saved) == int(saved.size()) && !saved.empty());
    ScriptHost second;
    Check(OpenSandboxed(second));
    Check(ScriptValue::LoadGlobals(second, saved.data(), saved.size()) == int(saved.size()));
    std::vector<uint8_t> again;
    Check(ScriptValue::SaveGlobals(second, again) == int(again.size()));

    const auto a = ScriptValue::Parse(saved.data(), saved.size());
    const auto b = ScriptValue::Parse(again.data(), again.size());
    Check(a && b && Canon(*a) == Canon(*b));
    return 0;
}

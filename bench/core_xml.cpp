// XML parsing against pugixml on the same bytes, and building then writing
// a document element by element (which must stay linear in its size).
// Each load runs on a warm heap (argument 0: memory comes from pages the
// process has already touched) and on a cold one (argument 1: freed memory
// goes back to the system between rounds, so every page is faulted in
// anew, which on a virtual machine can cost more than the parsing).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "Engine/core/Config.h"
#include "Engine/core/Xml.h"

namespace {

// Large blocks from the heap too, and nothing handed back unasked.
const bool kHeapSettings = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// Between rounds of a cold-heap run, the free memory goes back to the system.
void Round(benchmark::State& state) {
    if (state.range(0) == 0) return;
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

// About 20 MB of UTF-8 in the shape of the engine's data files.
const std::string& Document() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<UNITS version=\"2\">\n";
        s.reserve(21u << 20);
        for (int i = 0; s.size() < (20u << 20); ++i) {
            const std::string n = std::to_string(i);
            s += "  <UNIT id=\"unit_" + n + "\" type=\"tank\" pos=\"" + n + ".5;-3.25;100\" hp=\"250\" side=\"ger\">\n";
            s += "    <WEAPON name=\"gun_" + n + "\" ammo=\"40\">main &amp; coax</WEAPON>\n";
            s += "    <!-- waypoints --><PATH/>\n  </UNIT>\n";
        }
        s += "</UNITS>\n";
        return s;
    }();
    return doc;
}

void BM_ParseEngine(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        Round(state);
        XmlDocument xml;
        xml.loadFromBytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
        if (!xml.hasRootElement()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.spanCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ParseEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ParsePugixml(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        Round(state);
        pugi::xml_document xml;
        const pugi::xml_parse_result r = xml.load_buffer(doc.data(), doc.size());
        if (!r) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_ParsePugixml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole key tree, as every data reader loads it.
void BM_LoadKeyTree(benchmark::State& state) {
    const std::string& doc = Document();
    for (auto _ : state) {
        Round(state);
        ConfigKey key(String(u"UNITS"));
        if (!key.loadFromBytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size(), String(u"bench")))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(key.root.childCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_LoadKeyTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A tree of n elements: groups of ten leaves with two attributes each.
ConfigKey MakeTree(int64_t n) {
    ConfigKey key(String(u"ROOT"));
    key.root.setAttributeInt(String(u"count"), int32_t(n));
    ConfigNode* group = nullptr;
    for (int64_t i = 1; i < n; ++i) {
        if (!group || group->childCount() == 9) {
            key.root.addChild(ConfigNode(String(u"GROUP")));
            group = &key.root.children.back();
            continue;
        }
        ConfigNode leaf(String(u"ITEM"));
        leaf.setAttributeInt(String(u"id"), int32_t(i));
        leaf.setAttributeFloat(String(u"scale"), float(i) * 0.001f);
        leaf.data = String(u"value & more");
        group->addChild(std::move(leaf));
    }
    return key;
}

void BM_BuildAndWrite(benchmark::State& state) {
    const ConfigKey key = MakeTree(state.range(0));
    for (auto _ : state) {
        WString text;
        if (!key.writeText(text)) state.SkipWithError("write failed");
        MemFile out;
        out.Open(String(u"out"), 0);
        std::vector<uint8_t> bytes(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            bytes[2 * i] = uint8_t(text[i] & 0xFF);
            bytes[2 * i + 1] = uint8_t(text[i] >> 8);
        }
        out.Write(bytes.data(), uint32_t(bytes.size()));
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BuildAndWrite)->RangeMultiplier(2)->Range(12500, 100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

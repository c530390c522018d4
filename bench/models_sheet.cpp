// Reading a 2,000-row vehicle sheet into the models pool, against loading
// the same file into the XML key tree alone (what every reader of the file
// pays). The difference is the walk's own cost.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/core/Config.h"
#include "Engine/core/Store.h"
#include "Engine/models/ModelsPool.h"

namespace {

namespace fs = std::filesystem;

// Generates a synthetic spreadsheet once and times two ways of reading it. The Tree constructor
// assembles the rows from Cell's markup, writes the file and only then opens a store over the
// folder and publishes it through gStore. Both benchmarks call SharedTree before timing, so
// whichever runs first pays for the set-up and the other reuses the same file. Each iteration
// starts with a new key or pool, so no object carries parsed data over from the one before.
std::string Cell(int col, int row) {
    if (col == 3)
        return "<Cell><Data ss:Type=\"String\">" + (row == 0 ? std::string("default") : "type_" + std::to_string(row)) +
               "</Data></Cell>";
    if (col <= 2)
        return "<Cell><Data ss:Type=\"String\">group</Data></Cell>";
    // Columns 1 to 3 have already returned, so the first test covers 4 to 15 here.
    if (col <= 15 || col == 16 || (col >= 128 && col <= 131))
        return "<Cell/>";
    if (col == 61 || col == 62 || col == 65 || col == 66 || col == 134 || col == 135 || col == 136)
        return "<Cell><Data ss:Type=\"String\">fx_" + std::to_string(col) + "</Data></Cell>";
    // Yields 10.5 to 99.5, varying by column and row: column 17 of row 1 gives 10 + (119 + 1) % 90
    // = 40, written as 40.5.
    return "<Cell><Data ss:Type=\"Number\">" + std::to_string(10 + (col * 7 + row) % 90) + ".5</Data></Cell>";
}

// A scratch asset tree holding vehicle_info.xml, with the store over it.
struct Tree {
    Tree() {
        root = fs::temp_directory_path() / ("bench_models_" + std::to_string(::getpid()));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets");
        std::string xml = "<?xml version=\"1.0\"?>\n<Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
                          "<Worksheet><Table>\n";
        for (int h = 0; h < 4; ++h)
            xml += "<Row><Cell><Data ss:Type=\"String\">header</Data></Cell></Row>\n";
        // Row 0 is the one named "default", so the loop writes 2,001 rows after the four headers.
        for (int row = 0; row <= 2000; ++row) {
            xml += "<Row>";
            for (int col = 1; col <= 136; ++col)
                xml += Cell(col, row);
            xml += "</Row>\n";
        }
        xml += "</Table></Worksheet></Workbook>\n";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the store is made.
        std::ofstream(root / "Assets" / "vehicle_info.xml", std::ios::binary) << xml;
        store = std::make_unique<CStore>((root / "Work").string());
        gStore = store.get();
    }
    ~Tree() {
        // The global is cleared first so that it never points at a destroyed store.
        gStore = nullptr;
        store.reset();
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::unique_ptr<CStore> store;
};

Tree& SharedTree() {
    static Tree tree;
    return tree;
}

void BM_KeyTreeOnly(benchmark::State& state) {
    SharedTree();
    for (auto _ : state) {
        ConfigKey key(String(u"Workbook"));
        benchmark::DoNotOptimize(key.load(String(u"vehicle_info.xml")));
    }
}
BENCHMARK(BM_KeyTreeOnly)->Unit(benchmark::kMillisecond);

void BM_VehicleSheet(benchmark::State& state) {
    SharedTree();
    for (auto _ : state) {
        CModelsPool pool;
        benchmark::DoNotOptimize(pool.loadVehicleInfo(String(u"vehicle_info.xml")));
    }
}
BENCHMARK(BM_VehicleSheet)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma once
// Shared helpers of the unit-model tests: a scratch asset tree with the
// engine's store over it, log reading, and a writer of unit sheets of any
// shape in the XML spreadsheet form.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/core/Assert.h"
#include "Engine/core/Store.h"
#include "Engine/core/String.h"
#include "tests/support/LogFile.h"

namespace modeltest {

namespace fs = std::filesystem;

using testsupport::Count;
using testsupport::ReadLog;

// A scratch tree <root>/Work, <root>/Assets with the engine's store over it.
class AssetTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        root = fs::current_path() / ("models" + std::to_string(++serial));
        fs::create_directories(root / "Work");
        fs::create_directories(root / "Assets");
        UseStore((root / "Work").string());
        mainStart = ReadLog("marvolen.log").size();
        crashStart = ReadLog("Crash.log").size();
    }
    void TearDown() override { gStore = previous; }

    void UseStore(const std::string& workFolder) {
        store = std::make_unique<CStore>(workFolder);
        gStore = store.get();
    }
    void Write(const std::string& relative, const std::string& bytes) {
        const fs::path p = root / "Assets" / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // This test's part of the main and crash logs.
    std::string MainLog() const { return ReadLog("marvolen.log").substr(mainStart); }
    std::string CrashLog() const { return ReadLog("Crash.log").substr(crashStart); }
    // Each site reports once per level: a mark starts a new one, so a report
    // an earlier test already wrote is written again.
    void MarkLogs() {
        ResetAssertReports();
        mainStart = ReadLog("marvolen.log").size();
        crashStart = ReadLog("Crash.log").size();
    }

    fs::path root;
    std::unique_ptr<CStore> store;
    CStore* previous = gStore;
    size_t mainStart = 0, crashStart = 0;
};

// ---- unit sheets -----------------------------------------------------------------------------------

// One cell of a row: a Data element of a type, or a cell without data.
struct Cell {
    std::string type;   // "Number", "String", another word, or "" for a cell without Data
    std::string text;
    int index = 0;      // ss:Index written on the cell when not 0
};

inline Cell N(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return {"Number", s.str()};
}
inline Cell N(const std::string& text) { return {"Number", text}; }
inline Cell S(const std::string& text) { return {"String", text}; }
inline Cell E() { return {"", ""}; }

using Row = std::vector<Cell>;

inline std::string RowXml(const Row& row) {
    std::string out = "<Row>";
    for (const Cell& c : row) {
        out += c.index ? "<Cell ss:Index=\"" + std::to_string(c.index) + "\">" : "<Cell>";
        if (!c.type.empty())
            out += "<Data ss:Type=\"" + c.type + "\">" + c.text + "</Data>";
        out += "</Cell>";
    }
    return out + "</Row>\n";
}

// A workbook: Column elements, the four header rows, then the rows.
inline std::string Workbook(const std::vector<Row>& rows, int headerRows = 4) {
    std::string out =
        "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
        "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
        "<Worksheet ss:Name=\"Sheet1\"><Table>\n<Column ss:Width=\"80\"/><Column ss:Width=\"60\"/>\n";
    for (int i = 0; i < headerRows; ++i)
        out += "<Row><Cell><Data ss:Type=\"String\">header " + std::to_string(i) + "</Data></Cell></Row>\n";
    for (const Row& r : rows)
        out += RowXml(r);
    return out + "</Table></Worksheet></Workbook>\n";
}

// A vehicle row of `cells` cells: groups, the name, then for each column
// the value of `values` when given, else a plain number (1 for most
// columns, 10 for the dispersion columns so they stay finite), "fx_<col>"
// for the text columns.
inline Row VehicleRow(const std::string& name, const std::map<int, Cell>& values = {}, int cells = 136) {
    Row row;
    for (int col = 1; col <= cells; ++col) {
        const auto it = values.find(col);
        if (it != values.end()) {
            row.push_back(it->second);
            continue;
        }
        const bool text = col == 16 || col == 61 || col == 62 || col == 65 || col == 66 || col == 134 ||
                          col == 135 || (col >= 128 && col <= 131) || col == 136;
        if (col == 1)
            row.push_back(S("Tanks"));
        else if (col == 2)
            row.push_back(S("Medium"));
        else if (col == 3)
            row.push_back(S(name));
        else if (col >= 4 && col <= 15)
            row.push_back(E());
        else if (col == 16 || (col >= 128 && col <= 131) || col == 136)
            row.push_back(E());
        else if (text)
            row.push_back(S("fx_" + std::to_string(col)));
        else if (col >= 22 && col <= 26)
            row.push_back(N(10));
        else
            row.push_back(N(1));
    }
    return row;
}

// The same row with every cell empty after the name (takes the default row's values).
inline Row EmptyVehicleRow(const std::string& name, int cells = 136) {
    Row row(size_t(cells), E());
    row[2] = S(name);
    return row;
}

// A soldier row: columns 4-19 numbered by default (texts "fx_<col>"), the
// weapon word in 19.
inline Row SoldierRow(const std::string& name, const std::map<int, Cell>& values = {}, int cells = 19) {
    Row row;
    for (int col = 1; col <= cells; ++col) {
        const auto it = values.find(col);
        if (it != values.end())
            row.push_back(it->second);
        else if (col == 3)
            row.push_back(S(name));
        else if (col <= 2 || col == 8)
            row.push_back(E());
        else if (col == 6 || col == 7 || col == 12 || col == 13)
            row.push_back(S("fx_" + std::to_string(col)));
        else if (col == 19)
            row.push_back(S("rifle"));
        else
            row.push_back(N(col));
    }
    return row;
}

// A squad row: columns 4-35 numbered, members (from column 36) and the
// rest as given.
inline Row SquadRow(const std::string& name, const std::map<int, Cell>& values = {}, int cells = 55) {
    Row row;
    for (int col = 1; col <= cells; ++col) {
        const auto it = values.find(col);
        if (it != values.end())
            row.push_back(it->second);
        else if (col == 1)
            row.push_back(S("Infantry"));
        else if (col == 2)
            row.push_back(S("Rifles"));
        else if (col == 3)
            row.push_back(S(name));
        else if (col >= 29 && col <= 33)
            row.push_back(E());
        else if (col <= 35)
            row.push_back(N(col));
        else
            row.push_back(E());
    }
    return row;
}

}  // namespace modeltest

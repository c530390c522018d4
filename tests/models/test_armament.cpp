// The armament file: shells by element name, their attributes and defaults,
// and how the pool's creation answers when the file cannot be read.

#include <gtest/gtest.h>

#include "Engine/models/ModelsPool.h"
#include "ailib/aarmament.h"
#include "tests/models/ModelsTestUtil.h"

using namespace modeltest;

namespace {

// Each test writes its own armament.xml beside three small sheets, runs Create, and then looks
// into the pool, both at the mShells table and through GetShell and HoldsShell. The sheets have to
// be on disk before Create, which names all four files in one call. The pool is a member of the
// fixture, so every test starts with a fresh one, while repeated Create calls inside one test work
// on the same object.
class Armament : public AssetTest {
protected:
    HRESULT Create() {
        return pool.CreateModelsPool(String(u"armament.xml"), String(u"vehicle_info.xml"),
                                     String(u"soldier_info.xml"), String(u"squad_info.xml"));
    }
    // Each sheet has a row named "default", which ends up in the pool's default record. The
    // vehicle sheet also gets "tank", because a lookup by name does not find the default row.
    void WriteSheets() {
        Write("vehicle_info.xml", Workbook({VehicleRow("default"), VehicleRow("tank")}));
        Write("soldier_info.xml", Workbook({{E(), E(), S("default"), N(1), N(1), E(), E(), E(), N(1), N(1), N(1), E(),
                                             E(), N(0), N(1), N(1), N(1), N(1)}}));
        // All 35 cells start as the number 1, then cell 2 is replaced by the name, the same column
        // that holds "default" in the soldier row above.
        Row squad(35, N(1));
        squad[2] = S("default");
        Write("squad_info.xml", Workbook({squad}));
    }
    CModelsPool pool;
};

TEST_F(Armament, ShellsAndTheirAttributes) {
    WriteSheets();
    Write("armament.xml",
          "<ARMAMENT_SET><OTHER/><SHELLS>"
          "<bare/>"
          "<air_exp power=\"120.5\" maxdist=\"12\" ps_template=\"boom\" ps_watertemplate=\"splash\" crater=\"0\"/>"
          "<dead_exp power=\"80\" maxdist=\"9\" crater=\"true\"/>"
          "<Dead_Exp power=\"1\"/>"
          "<air_exp power=\"999\"/>"
          "<minefield_exp power=\"60\" crater=\"5\"/>"
          "</SHELLS></ARMAMENT_SET>");
    ASSERT_EQ(Create(), S_OK);
    // Six elements stand under SHELLS but the second air_exp adds no record, which leaves five.
    // The OTHER element ahead of SHELLS is passed over.
    ASSERT_EQ(pool.mShells.size(), 5u);

    const CShellInfo* bare = pool.GetShell(u"bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->mPower, 0.0);
    EXPECT_EQ(bare->mMaxDist, 0.0);
    EXPECT_EQ(bare->mTemplate, String(u""));
    EXPECT_EQ(bare->mWaterTemplate, String(u""));
    // A missing crater attribute counts as 1, unlike power and maxdist, which fall back to 0.
    EXPECT_EQ(bare->mCrater, 1);
    EXPECT_EQ(bare->mName, u"bare");

    const CShellInfo* air = pool.GetShell(u"air_exp");
    EXPECT_EQ(air->mPower, 120.5);  // the first of two stays
    EXPECT_EQ(air->mMaxDist, 12.0);
    EXPECT_EQ(air->mTemplate, String(u"boom"));
    EXPECT_EQ(air->mWaterTemplate, String(u"splash"));
    EXPECT_EQ(air->mCrater, 0);
    EXPECT_EQ(pool.GetShell(u"dead_exp")->mCrater, 0);  // "true" reads as 0
    EXPECT_EQ(pool.GetShell(u"dead_exp")->mPower, 80.0);
    EXPECT_EQ(pool.GetShell(u"Dead_Exp")->mPower, 1.0);  // letter case makes another shell
    // The file says crater="5", so the field holds a flag of 0 or 1 and not the number as written.
    EXPECT_EQ(pool.GetShell(u"minefield_exp")->mCrater, 1);
    EXPECT_EQ(pool.GetShell(u"missing"), nullptr);

    // Only the table's own records are its shells: not an equal copy, not null.
    for (const char16_t* name : {u"bare", u"air_exp", u"Dead_Exp", u"minefield_exp"})
        EXPECT_TRUE(pool.HoldsShell(pool.GetShell(name)));
    // The copy has the same field values but another address, so HoldsShell has to decide by
    // address and not by content.
    const CShellInfo copy = *air;
    EXPECT_FALSE(pool.HoldsShell(&copy));
    EXPECT_FALSE(pool.HoldsShell(nullptr));
    EXPECT_FALSE(pool.HoldsShell(&pool));

    const std::string main = MainLog();
    // The three lines are searched as one string, so they must follow each other in this order
    // with nothing logged between them.
    EXPECT_EQ(Count(main, "Modelspool create:\nArmament: armament.xml\nArmament loading : BEGIN\n"), 1u);
    EXPECT_EQ(CrashLog(), "");
}

TEST_F(Armament, FilesThatCannotBeRead) {
    WriteSheets();
    // A null xml means that no file is written. The last case has the right root without a SHELLS
    // element, which counts as an armament with no shells and not as a failure.
    const struct {
        const char* what;
        const char* xml;
        HRESULT result;
    } cases[] = {
        {"missing", nullptr, E_FAIL},
        {"another root", "<ARMAMENT><SHELLS><a/></SHELLS></ARMAMENT>", E_FAIL},
        {"not XML", "\x01\x02 nothing", E_FAIL},
        {"no SHELLS", "<ARMAMENT_SET><SHELL><a/></SHELL></ARMAMENT_SET>", S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one asset tree, so the file of the case before has to go first;
        // otherwise a "missing" case placed later would read it. Removing a file that is not there
        // only returns false.
        std::filesystem::remove(root / "Assets" / "armament.xml");
        if (c.xml)
            Write("armament.xml", c.xml);
        MarkLogs();
        EXPECT_EQ(Create(), c.result);
        EXPECT_TRUE(pool.mShells.empty());
        EXPECT_NE(pool.GetVehicleInfo(String(u"tank")), nullptr);  // the three tables were read
        EXPECT_NE(pool.mDefaultSldInfo, nullptr);
        EXPECT_NE(pool.mDefaultSqdInfo, nullptr);
        EXPECT_EQ(CrashLog(), "");
    }
}

}  // namespace

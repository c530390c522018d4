// The soldier and squad tables: their columns, fallbacks and words, squad
// members resolved against the soldier table, and repeated readings.

#include <gtest/gtest.h>

#include <cmath>

#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "tests/models/ModelsTestUtil.h"

using namespace modeltest;

namespace {

// Fixture for reading the two tables. A helper writes the rows as a workbook and reads them with
// the game's or the editor's loader into one pool. Records stay in that pool from one reading to
// the next within a test, and several tests depend on it; each test starts with a new pool.
class UnitTables : public AssetTest {
protected:
    // The result is returned and not asserted, because many tests expect E_FAIL.
    HRESULT ReadSoldiers(const std::vector<Row>& rows, bool editor = false) {
        Write("soldier_info.xml", Workbook(rows));
        return editor ? pool.loadSoldierInfoE(String(u"soldier_info.xml"))
                      : pool.loadSoldierInfo(String(u"soldier_info.xml"));
    }
    HRESULT ReadSquads(const std::vector<Row>& rows, bool editor = false) {
        Write("squad_info.xml", Workbook(rows));
        return editor ? pool.loadSquadInfoE(String(u"squad_info.xml")) : pool.loadSquadInfo(String(u"squad_info.xml"));
    }
    const CSoldierInfo* Soldier(const char16_t* name) const { return pool.GetSoldierInfo(String(name)); }
    CSquadInfo* Squad(const char16_t* name) const { return pool.GetSquadInfo(String(name)); }
    // The members of a squad as soldier type names.
    std::vector<std::u16string> Members(const char16_t* squad) const {
        // The squad must exist, since its pointer is used without a check; tests call this after a
        // reading that stored it.
        std::vector<std::u16string> out;
        for (const CSoldierInfo* s : Squad(squad)->mMembers)
            out.push_back(s->mName);
        return out;
    }
    void ThreeSoldiers() {
        // Member cells are resolved while the squad sheet is read, so these types have to be in
        // the pool before ReadSquads. Names that are not among them are dropped.
        ASSERT_EQ(ReadSoldiers({SoldierRow("default"), SoldierRow("rifle"), SoldierRow("mg"), SoldierRow("baz")}),
                  S_OK);
    }
    CModelsPool pool;
};

TEST_F(UnitTables, SoldierDefaultRowOnAFirstReading) {
    // On a first reading there is no earlier default to fall back on, so cells of the wrong kind
    // end as zero or empty: cell 4 is empty, cell 5 holds text where a number belongs, and cell 6
    // a number where text belongs.
    Row def = SoldierRow("default", {{4, E()}, {5, S("text")}, {6, N(3)}, {16, N(25)}, {19, S("machine_gun")}});
    ASSERT_EQ(ReadSoldiers({def}), S_OK);
    const CSoldierInfo* d = pool.mDefaultSldInfo.get();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mName, u"default");
    EXPECT_EQ(d->mGrenade.mFirst, 0.0f);
    EXPECT_EQ(d->mGrenade.mSecond, 0.0f);
    EXPECT_EQ(d->mGrenade.mTemplate, u"");
    EXPECT_EQ(d->mWeaponKind, kWeaponMachineGun);
    // The default row is kept in mDefaultSldInfo only and cannot be found by name.
    EXPECT_EQ(Soldier(u"default"), nullptr);
}

// The soldier sheet's edge cases, one row each after a default row.
TEST_F(UnitTables, SoldierColumns) {
    // These values differ from those of the tested rows, so a fallback is visible: an empty column
    // 16 gives the default's 25, but an empty weapon cell gives kWeaponNone and not the bazooka.
    const Row def = SoldierRow("default", {{16, N(25)}, {19, S("bazooka")}, {12, S("default_fx")}});
    struct Case {
        const char* what;
        Row row;
        HRESULT result;
        int weapon;        // expected mWeaponKind, -1 when the row is not stored
        bool armour;
        float grenadeRange;
    };
    // The weapon word must be a text cell that matches exactly; a capital, a trailing blank or a
    // number cell gives none. The armour cell needs at least a whole 1, so 2 counts as set and 0.5
    // does not. A row needs 18 cells: without the 19th the weapon is none, with 17 the reading
    // fails.
    const Case cases[] = {
        {"complete", SoldierRow("a"), S_OK, kWeaponRifle, true, 16},
        {"grenade range from the default", SoldierRow("a", {{16, E()}}), S_OK, kWeaponRifle, true, 25},
        {"no weapon word", SoldierRow("a", {{19, E()}}), S_OK, kWeaponNone, true, 16},
        {"Rifle", SoldierRow("a", {{19, S("Rifle")}}), S_OK, kWeaponNone, true, 16},
        {"rifle and a blank", SoldierRow("a", {{19, S("rifle ")}}), S_OK, kWeaponNone, true, 16},
        {"rifle as a number", SoldierRow("a", {{19, N("rifle")}}), S_OK, kWeaponNone, true, 16},
        {"tommy_gun", SoldierRow("a", {{19, S("tommy_gun")}}), S_OK, kWeaponTommyGun, true, 16},
        {"armour 2", SoldierRow("a", {{14, N(2)}}), S_OK, kWeaponRifle, true, 16},
        {"armour 0.5", SoldierRow("a", {{14, N(0.5)}}), S_OK, kWeaponRifle, false, 16},
        {"armour 0", SoldierRow("a", {{14, N(0)}}), S_OK, kWeaponRifle, false, 16},
        {"18 cells", SoldierRow("a", {}, 18), S_OK, kWeaponNone, true, 16},
        {"17 cells", SoldierRow("a", {}, 17), E_FAIL, -1, false, 0},
        {"column 8 holds text", SoldierRow("a", {{8, S("anything")}}), S_OK, kWeaponRifle, true, 16},
        {"column 8 holds a number", SoldierRow("a", {{8, N(8)}}), S_OK, kWeaponRifle, true, 16},
        {"7 cells", SoldierRow("a", {}, 7), E_FAIL, -1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the records and the default are dropped, so each case is a first reading. Otherwise
        // the "a" of an earlier case would still be found where a short row must leave nothing.
        pool.mSoldierInfos.clear();
        pool.mDefaultSldInfo.reset();
        EXPECT_EQ(ReadSoldiers({def, c.row}), c.result);
        const CSoldierInfo* a = Soldier(u"a");
        // For a row that is not stored, the armour and range in the table are mere fillers, so the
        // case ends here.
        if (c.weapon < 0) {
            EXPECT_EQ(a, nullptr);
            continue;
        }
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->mName, u"a");
        EXPECT_EQ(a->mWeaponKind, c.weapon);
        EXPECT_EQ(a->mShotAgainstArmour, c.armour);
        EXPECT_EQ(a->mGrenadeRange, c.grenadeRange);
    }
}

TEST_F(UnitTables, SoldierFieldsAndRepeatedNames) {
    ASSERT_EQ(ReadSoldiers({SoldierRow("default"), SoldierRow("a", {{15, N(1)}}), SoldierRow("a", {{15, N(2)}})}),
              S_OK);
    const CSoldierInfo* a = Soldier(u"a");
    // Two rows of one name share a record, and the later row's numbers win: 2, not 1.
    EXPECT_EQ(a->mAttackRange, 2.0f);
    // SoldierRow fills a cell with its own column number, so 4 must come from column 4 and fx_6
    // from column 6. A reader that is off by one column shows up as a wrong number.
    EXPECT_EQ(a->mGrenade.mFirst, 4.0f);
    EXPECT_EQ(a->mGrenade.mSecond, 5.0f);
    EXPECT_EQ(a->mGrenade.mTemplate, u"fx_6");
    EXPECT_EQ(a->mGrenade.mWaterTemplate, u"fx_7");
    EXPECT_EQ(a->mShotInterval, 9.0f);
    EXPECT_EQ(a->mShot.mFirst, 10.0f);
    EXPECT_EQ(a->mShot.mSecond, 11.0f);
    EXPECT_EQ(a->mShot.mTemplate, u"fx_12");
    EXPECT_EQ(a->mShot.mWaterTemplate, u"fx_13");
    EXPECT_EQ(a->mFoodUse, 17.0f);
    EXPECT_EQ(a->mAmmoPerShot, 18.0f);

    // The editor reader reads alike and keeps the record.
    ASSERT_EQ(ReadSoldiers({SoldierRow("default"), SoldierRow("a", {{15, N(3)}})}, true), S_OK);
    // A new reading fills the existing record and does not replace it, so pointers taken earlier
    // keep working and see the new values.
    EXPECT_EQ(Soldier(u"a"), a);
    EXPECT_EQ(a->mAttackRange, 3.0f);

    CSoldierInfo fresh;
    EXPECT_EQ(fresh.mShotInterval, 0.0f);
    EXPECT_EQ(fresh.mAttackRange, 0.0f);
    EXPECT_EQ(fresh.mWeaponKind, kWeaponNone);
}

TEST_F(UnitTables, SquadColumns) {
    ThreeSoldiers();
    // The map holds only the cells that differ from what SquadRow fills in, keyed by column number
    // counted from 1.
    std::map<int, Cell> v;
    v[9] = N(100);
    v[10] = N(50);
    v[19] = N(0.8);
    v[20] = N(3);
    v[36] = S("rifle");
    v[38] = S("mg");
    v[51] = S("voice_a");
    v[52] = S("voice_b");
    v[53] = S("squad_text");
    v[54] = S("RifleSquad");
    v[55] = S("driver");
    // Two bytes give two distinct addresses to serve as sound sets. They are only compared here,
    // never read through, and being static they can be used by the lambda without a capture.
    static char sets[2];
    ModelServices().findSoundSet = [](const String& name) -> CSoundSet* {
        return reinterpret_cast<CSoundSet*>(&sets[name == String(u"voice_a") ? 0 : 1]);
    };
    ASSERT_EQ(ReadSquads({SquadRow("default"), SquadRow("s", v)}), S_OK);
    // The service is global, so it is cleared once the sheet has been read.
    ModelServices().findSoundSet = nullptr;
    const CSquadInfo* s = Squad(u"s");
    EXPECT_EQ(s->mName, u"s");
    // The sheet keeps one kind of value in five neighbouring columns, one for each parameter set:
    // for k = 2 the reload time is column 6, the sight range column 16 and the third value column
    // 26. No column sets mSetSpeed, which stays 0.
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s->mParamSets[k].mReloadTime, float(4 + k));
        EXPECT_EQ(s->mParamSets[k].mSightRange, float(14 + k));
        EXPECT_EQ(s->mParamSets[k].mGroup6Value, float(24 + k));
        EXPECT_EQ(s->mParamSets[k].mSetSpeed, 0.0f);
    }
    // Columns 9 and 10 are converted, not copied: the cell 100 gives 0.4908 and the smaller 50
    // gives the larger 1.2428.
    EXPECT_NEAR(s->mParamSets[0].mCurveValue, 0.4908, 1e-4);
    EXPECT_NEAR(s->mParamSets[1].mCurveValue, 1.2428, 1e-4);
    // Columns 19 and 20 show two treatments: the fraction 0.8 is converted, here to 100, while 3
    // is taken as it stands.
    EXPECT_FLOAT_EQ(s->mParamSets[0].mFracOrValue, 100.0f);
    EXPECT_EQ(s->mParamSets[1].mFracOrValue, 3.0f);
    EXPECT_EQ(s->mFoodCapacity, 34.0f);
    EXPECT_EQ(s->mAmmoCapacity, 35.0f);
    // Column 37 is empty and is passed over, so the members close up in column order.
    EXPECT_EQ(Members(u"s"), (std::vector<std::u16string>{u"rifle", u"mg"}));
    EXPECT_EQ(s->mSoundSets[0], reinterpret_cast<CSoundSet*>(&sets[0]));
    EXPECT_EQ(s->mSoundSets[1], reinterpret_cast<CSoundSet*>(&sets[1]));
    EXPECT_EQ(s->mDisplayName, u"squad_text");
    EXPECT_EQ(s->mTypeName, u"RifleSquad");
    EXPECT_EQ(s->mRole, kRoleDriver);
    // Only the editor's loader fills the group texts; after the game's reading they are empty.
    EXPECT_EQ(s->mEditorGroup, u"");
    EXPECT_EQ(Squad(u"default"), nullptr);
    EXPECT_EQ(pool.getDefaultSqdInfo()->mName, u"default");
}

// Member cells, role words and short rows.
TEST_F(UnitTables, SquadMembersAndWords) {
    ThreeSoldiers();
    struct Case {
        const char* what;
        Row row;
        std::vector<std::u16string> members;
        int role;
    };
    // The member cells run from column 36 to 50. A repeated type adds a member each time, and an
    // unknown one is dropped without ending the reading. "default" finds nothing because the
    // default soldier is not in the table. Role words must match exactly, and a row may end after
    // column 35.
    const Case cases[] = {
        {"one type in three cells", SquadRow("s", {{36, S("mg")}, {40, S("mg")}, {50, S("mg")}}),
         {u"mg", u"mg", u"mg"}, kRoleNone},
        {"an unknown type", SquadRow("s", {{36, S("rifle")}, {37, S("sniper")}, {38, S("baz")}}),
         {u"rifle", u"baz"}, kRoleNone},
        {"default names no soldier", SquadRow("s", {{36, S("default")}}), {}, kRoleNone},
        {"a number cell", SquadRow("s", {{36, N("rifle")}}), {}, kRoleNone},
        {"driver", SquadRow("s", {{55, S("driver")}}), {}, kRoleDriver},
        {"deriver", SquadRow("s", {{55, S("deriver")}}), {}, kRoleNone},
        {"medic", SquadRow("s", {{55, S("medic")}}), {}, kRoleNone},
        {"spy", SquadRow("s", {{55, S("spy")}}), {}, kRoleSpy},
        {"ends after column 35", SquadRow("s", {}, 35), {}, kRoleNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the squads are cleared; the soldiers stay, as the next case resolves its members
        // against them.
        pool.mSquadInfos.clear();
        ASSERT_EQ(ReadSquads({SquadRow("default"), c.row}), S_OK);
        EXPECT_EQ(Members(u"s"), c.members);
        EXPECT_EQ(Squad(u"s")->mRole, c.role);
    }
    // This is the squad of the last case, whose row ended at column 35, so the voices and texts
    // behind it must be null or empty.
    const CSquadInfo* s = Squad(u"s");
    EXPECT_EQ(s->mSoundSets[0], nullptr);
    EXPECT_EQ(s->mSoundSets[1], nullptr);
    EXPECT_EQ(s->mDisplayName, u"");
    EXPECT_EQ(s->mTypeName, u"");

    pool.mSquadInfos.clear();
    EXPECT_EQ(ReadSquads({SquadRow("default"), SquadRow("s", {}, 34)}), E_FAIL);
    EXPECT_EQ(Squad(u"s"), nullptr);
    // The row number is that of the sheet: the first row handed to Workbook is row 5, so "s", the
    // second, is row 6.
    EXPECT_EQ(Count(CrashLog(), "squad_info.xml: reading stopped at row 6 (\"s\"): the row ends at cell 34, before "
                                "column 35"),
              1u);
}

// One squad name on two rows: the numbers of the second, the members of both.
TEST_F(UnitTables, SquadNameOnTwoRows) {
    ThreeSoldiers();
    ASSERT_EQ(ReadSquads({SquadRow("default"), SquadRow("s", {{34, N(1)}, {36, S("rifle")}, {37, S("mg")}}),
                          SquadRow("s", {{34, N(2)}, {36, S("baz")}})}),
              S_OK);
    EXPECT_EQ(Squad(u"s")->mFoodCapacity, 2.0f);
    EXPECT_EQ(Members(u"s"), (std::vector<std::u16string>{u"rifle", u"mg", u"baz"}));
}

// Each reading leaves a squad with its sheet's members once; the editor
// reading sets the group texts of every row's record and looks up no voice.
TEST_F(UnitTables, GameThenEditorReading) {
    ThreeSoldiers();
    int lookups = 0;
    ModelServices().findSoundSet = [&](const String&) -> CSoundSet* {
        ++lookups;
        return nullptr;
    };
    // Of the two voice columns only 51 is filled, and the empty one is not looked up, which gives
    // the single lookup expected after the game's reading.
    const std::vector<Row> rows = {SquadRow("default"),
                                   SquadRow("s", {{36, S("rifle")}, {37, S("mg")}, {51, S("v")}, {1, S("Old")}})};
    ASSERT_EQ(ReadSquads(rows), S_OK);
    EXPECT_EQ(lookups, 1);
    CSquadInfo* s = Squad(u"s");
    EXPECT_EQ(s->mEditorGroup, u"");
    ASSERT_EQ(ReadSquads(rows, true), S_OK);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(Squad(u"s"), s);
    // The second reading starts the member list afresh; adding to the old list would give four
    // members.
    EXPECT_EQ(Members(u"s"), (std::vector<std::u16string>{u"rifle", u"mg"}));
    EXPECT_EQ(s->mEditorGroup, u"Old");
    EXPECT_EQ(s->mEditorSubgroup, u"Rifles");

    ASSERT_EQ(ReadSquads({SquadRow("default"), SquadRow("s", {{36, S("baz")}, {1, S("New")}})}, true), S_OK);
    ModelServices().findSoundSet = nullptr;
    // A new sheet replaces the members of the last one, unlike two rows of one name within a
    // single sheet, whose members add up.
    EXPECT_EQ(Members(u"s"), (std::vector<std::u16string>{u"baz"}));
    EXPECT_EQ(s->mEditorGroup, u"New");
}

// A dispersion cell of 0 keeps the default's value, as in the vehicle sheet.
TEST_F(UnitTables, SquadZeroDispersion) {
    // Column 11 is the dispersion of set 2, since the five columns start at 9. A 0 there gives no
    // finite number, so the default's value is taken and the crash log names the column and the
    // squad.
    ASSERT_EQ(ReadSquads({SquadRow("default"), SquadRow("s", {{11, N(0)}})}), S_OK);
    EXPECT_FLOAT_EQ(Squad(u"s")->mParamSets[2].mCurveValue, pool.getDefaultSqdInfo()->mParamSets[2].mCurveValue);
    EXPECT_TRUE(std::isfinite(Squad(u"s")->mParamSets[2].mCurveValue));
    EXPECT_EQ(Count(CrashLog(), "squad_info.xml: column 11 of \"s\" gives no finite value"), 1u);
}

TEST_F(UnitTables, SheetFailures) {
    // No sheet has been written yet, so both loaders fail on a missing file.
    EXPECT_EQ(pool.loadSoldierInfo(String(u"soldier_info.xml")), E_FAIL);
    EXPECT_EQ(pool.loadSquadInfo(String(u"squad_info.xml")), E_FAIL);
    std::string crash = CrashLog();
    EXPECT_EQ(Count(crash, "Invalid XML file - 'BALANCE_SOLDIERS'\n"), 1u);
    EXPECT_EQ(Count(crash, "squad_info.xml"), 0u);  // the squad loader says nothing

    MarkLogs();
    EXPECT_EQ(ReadSoldiers({SoldierRow("a"), SoldierRow("default"), SoldierRow("b")}), E_FAIL);
    // A failed reading is not undone: rows before the failure stay in the table, and rows after it
    // are not reached.
    EXPECT_NE(Soldier(u"a"), nullptr);
    EXPECT_EQ(Soldier(u"b"), nullptr);
    EXPECT_EQ(Count(CrashLog(), "mDefaultSldInfo FAILED\n"), 1u);

    MarkLogs();
    // The name is the third cell and this row has two, so the message can only give an empty name.
    EXPECT_EQ(ReadSquads({SquadRow("default"), {S("a"), S("b")}}), E_FAIL);
    crash = CrashLog();
    EXPECT_EQ(Count(crash, "key.nextChild FAILED"), 0u);
    EXPECT_EQ(Count(crash, "squad_info.xml: reading stopped at row 6 (\"\"): the row ends before its name cell"), 1u);

    MarkLogs();
    // The reading above began with a default row, which the pool can still hold. It is dropped
    // here so that a sheet without one has nothing to fall back on.
    pool.mDefaultSqdInfo.reset();
    EXPECT_EQ(ReadSquads({SquadRow("a")}), E_FAIL);
    EXPECT_EQ(Count(CrashLog(), "mDefaultSqdInfo FAILED\n"), 1u);
}

}  // namespace

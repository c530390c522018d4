// The spreadsheet walk and the vehicle table: the walk's edge cases on small
// sheets, every column of a full row, the game and editor readers, and
// second readings.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <map>

#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/models/UnitSheetWalk.h"
#include "tests/models/ModelsTestUtil.h"
#include "tests/support/CommaLocale.h"

using namespace modeltest;

namespace {

class VehicleSheet : public AssetTest {
protected:
    HRESULT Read(const std::vector<Row>& rows, bool editor = false) {
        Write("vehicle_info.xml", Workbook(rows));
        return editor ? pool.loadVehicleInfoE(String(u"vehicle_info.xml"))
                      : pool.loadVehicleInfo(String(u"vehicle_info.xml"));
    }
    const CVehicleInfo* Get(const char16_t* name) const { return pool.GetVehicleInfo(String(name)); }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& [name, info] : pool.mVehicleInfos)
            out.push_back(name.ToUtf8());
        std::sort(out.begin(), out.end());
        return out;
    }
    CModelsPool pool;
};

// Column 52 (front armour) tells the rows apart.
Row Armoured(const std::string& name, double armour, int cells = 136) {
    return VehicleRow(name, {{52, N(armour)}}, cells);
}

TEST(UnitSheetConversions, NumbersAndWords) {
    EXPECT_NEAR(CurveConversion(100), 2.9450, 1e-4);
    EXPECT_NEAR(CurveConversion(200), -0.0941, 1e-4);
    EXPECT_NEAR(SquadCurveConversion(100), 0.4908, 1e-4);
    EXPECT_NEAR(SquadCurveConversion(50), 1.2428, 1e-4);
    EXPECT_FALSE(std::isfinite(CurveConversion(0)));
    EXPECT_FLOAT_EQ(FractionOrValue(0.8f), 100.0f);
    EXPECT_FLOAT_EQ(FractionOrValue(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(FractionOrValue(3.0f), 3.0f);
    EXPECT_FLOAT_EQ(KmhToMs(72.0f), 20.0f);
    EXPECT_FLOAT_EQ(DegToRad(180.0f), 3.14159265f);

    const struct {
        const char16_t* text;
        int32_t value;
    } ints[] = {{u"12", 12},          {u"  -7x", -7},       {u"0.5", 0}, {u"abc", 0}, {u"", 0},
                {u"99999999999", INT32_MAX}, {u"-99999999999", INT32_MIN}, {u"+3", 3}};
    for (const auto& c : ints)
        EXPECT_EQ(CellTextToInt(c.text), c.value) << WideToUtf8(c.text);

    EXPECT_EQ(VehicleRoleCode(u"deriver"), 5);
    EXPECT_EQ(VehicleRoleCode(u"medic"), 8);
    EXPECT_EQ(VehicleRoleCode(u"driver"), 9);
    EXPECT_EQ(VehicleRoleCode(u"Medic"), 9);
    EXPECT_EQ(VehicleRoleCode(u""), 9);
    EXPECT_EQ(SquadRoleCode(u"driver"), 5);
    EXPECT_EQ(SquadRoleCode(u"deriver"), 9);
    EXPECT_EQ(SquadRoleCode(u"medic"), 9);
    EXPECT_EQ(SquadRoleCode(u"ss"), 7);
    EXPECT_EQ(SoldierWeaponCode(u"machine_gun"), 3);
    EXPECT_EQ(SoldierWeaponCode(u"Rifle"), 4);
}

// The walk's edge cases: result, the records read and the lines logged.
TEST_F(VehicleSheet, WalkEdgeCases) {
    const Row def = Armoured("default", 9);
    struct Case {
        const char* what;
        std::string xml;
        HRESULT result;
        std::vector<std::string> names;
        bool hasDefault;
        std::vector<std::string> crashLines;
    };
    Row shortB = Armoured("B", 2);
    shortB.resize(134);  // ends one cell before the required column 135
    Row noName = Armoured("", 5);
    Row nameWithoutData = Armoured("X", 5);
    nameWithoutData[2] = E();
    const std::string names =
        "<Workbook><Worksheet><Names/><Table>" + RowXml(def) + "</Table></Worksheet></Workbook>";
    const Case cases[] = {
        {"default, A, short B, C", Workbook({def, Armoured("A", 1), shortB, Armoured("C", 3)}), E_FAIL, {"A"}, true,
         {"vehicle_info.xml: reading stopped at row 7 (\"B\"): the row ends at cell 134, before column 135"}},
        {"a 14-cell row ends the sheet", Workbook({def, Armoured("A", 1), Armoured("T", 4, 14), Armoured("C", 3)}),
         S_OK, {"A"}, true,
         {"row 7 (\"T\"): the row ends at cell 14, before column 16; later rows are not read"}},
        {"a 15-cell row fails at column 16", Workbook({def, Armoured("T", 4, 15)}), E_FAIL, {}, true,
         {"row 6 (\"T\"): the row ends at cell 15, before column 16"}},
        {"an empty name is passed over", Workbook({def, noName, Armoured("A", 1)}), S_OK, {"A"}, true, {}},
        {"a name cell without data is passed over", Workbook({def, nameWithoutData, Armoured("A", 1)}), S_OK,
         {"A"}, true, {}},
        {"one name twice", Workbook({def, Armoured("A", 1), Armoured("A", 2)}), S_OK, {"A"}, true, {}},
        {"headers only", Workbook({}), S_OK, {}, false, {}},
        {"first data row is not default", Workbook({Armoured("A", 1), def}), E_FAIL, {"A"}, false,
         {"mDefaultVehInfo FAILED\n", "row 5 (\"A\"): the first data row is not \"default\""}},
        {"a row without cells", Workbook({def, {}}), E_FAIL, {}, true,
         {"key.nextChild FAILED\n", "row 6 (\"\"): the row has no cells"}},
        {"a row without a name cell", Workbook({def, {S("g"), S("s")}}), E_FAIL, {}, true,
         {"key.nextChild FAILED\n", "row 6 (\"\"): the row ends before its name cell"}},
        {"a worksheet whose first child is not its table", names, S_OK, {}, false, {}},
        {"a workbook without worksheet", "<Workbook><Styles/></Workbook>", E_FAIL, {}, false,
         {"vehicle_info.xml: no Worksheet with a table"}},
        {"another root", "<VEHICLE_SET/>", E_FAIL, {}, false, {"Invalid XML file - 'VEHICLE_SET'\n"}},
        {"no file", "", E_FAIL, {}, false, {"Invalid XML file - 'VEHICLE_SET'\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pool.mVehicleInfos.clear();
        pool.mDefaultVehInfo.reset();
        MarkLogs();
        if (c.xml.empty())
            std::filesystem::remove(root / "Assets" / "vehicle_info.xml");
        else
            Write("vehicle_info.xml", c.xml);
        EXPECT_EQ(pool.loadVehicleInfo(String(u"vehicle_info.xml")), c.result);
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(pool.mDefaultVehInfo != nullptr, c.hasDefault);
        const std::string crash = CrashLog();
        for (const std::string& line : c.crashLines)
            EXPECT_EQ(Count(crash, line), 1u) << line << "\n" << crash;
        if (c.crashLines.empty()) {
            EXPECT_EQ(crash, "");
        }
    }
    EXPECT_EQ(Get(u"default"), nullptr);
}

TEST_F(VehicleSheet, RepeatedNameKeepsTheLaterValues) {
    ASSERT_EQ(Read({Armoured("default", 9), Armoured("A", 1), Armoured("A", 2)}), S_OK);
    EXPECT_EQ(Get(u"A")->mArmorFront, 2.0f);
}

// "ss:Index" after a skipped cell shifts the rest of the row to the left.
TEST_F(VehicleSheet, IndexAttributeIsNotRead) {
    Row a = VehicleRow("A", {{52, N(52)}, {53, N(53)}, {54, N(54)}, {136, S("txt")}});
    a.erase(a.begin() + 51);  // column 52 left out ...
    a[51].index = 53;         // ... and the next cell says it is column 53
    ASSERT_EQ(Read({Armoured("default", 9), a}), S_OK);
    const CVehicleInfo* info = Get(u"A");
    EXPECT_EQ(info->mArmorFront, 53.0f);
    EXPECT_EQ(info->mArmorSide, 54.0f);
    EXPECT_EQ(info->mDisplayName, u"");  // column 136 fell off the end
}

// A number cell typed as String takes the default row's value; in the
// default row it gives 0 on a first reading and the previous default's
// value on a later one.
TEST_F(VehicleSheet, StringTypedNumbers) {
    ASSERT_EQ(Read({VehicleRow("default", {{52, S("5")}}), VehicleRow("A", {{52, S("6")}})}), S_OK);
    EXPECT_EQ(pool.mDefaultVehInfo->mArmorFront, 0.0f);
    EXPECT_EQ(Get(u"A")->mArmorFront, 0.0f);

    ASSERT_EQ(Read({Armoured("default", 9)}), S_OK);
    ASSERT_EQ(Read({VehicleRow("default", {{52, S("5")}}), VehicleRow("A", {{52, S("6")}})}), S_OK);
    EXPECT_EQ(pool.mDefaultVehInfo->mArmorFront, 9.0f);
    EXPECT_EQ(Get(u"A")->mArmorFront, 9.0f);
}

// A second "default" row replaces the values of the default record (at the
// same address); rows between took the first one's values.
TEST_F(VehicleSheet, SecondDefaultRow) {
    ASSERT_EQ(Read({Armoured("default", 1), EmptyVehicleRow("A"), Armoured("default", 3), EmptyVehicleRow("B")}),
              S_OK);
    EXPECT_EQ(Get(u"A")->mArmorFront, 1.0f);
    EXPECT_EQ(Get(u"B")->mArmorFront, 3.0f);
    const CVehicleInfo* def = pool.mDefaultVehInfo.get();
    EXPECT_EQ(def->mArmorFront, 3.0f);
    EXPECT_EQ(def->mName, u"");

    ASSERT_EQ(Read({Armoured("default", 7)}), S_OK);
    EXPECT_EQ(pool.mDefaultVehInfo.get(), def);
    EXPECT_EQ(def->mArmorFront, 7.0f);
}

// The default row of a first reading: empty and mistyped cells give 0 and
// the empty text.
TEST_F(VehicleSheet, DefaultRowOnAFirstReading) {
    Row def = EmptyVehicleRow("default");
    def[60] = S("text in a number column");
    def[64] = N("12");  // a number in a text column
    ASSERT_EQ(Read({def}), S_OK);
    const CVehicleInfo* d = pool.mDefaultVehInfo.get();
    EXPECT_EQ(d->mName, u"");
    EXPECT_EQ(d->mArmorFront, 0.0f);
    EXPECT_EQ(d->mPiercing.mFirst, 0.0f);
    EXPECT_EQ(d->mExplosive.mTemplate, u"");
    EXPECT_EQ(d->mRole, kRoleNone);
    EXPECT_FALSE(d->mHasTransport);
}

// Every column of a full row lands in its member with its conversion.
TEST_F(VehicleSheet, FullRow) {
    std::map<int, Cell> v;
    for (int col = 16; col <= 136; ++col)
        v[col] = N(col);
    v[16] = S("truck_tow");
    for (int k = 0; k < 5; ++k)
        v[22 + k] = N(k == 0 ? 100 : 200);
    v[37] = N(0.8);
    v[38] = N(1);
    v[39] = N(3);
    v[55] = N(72);
    v[58] = N(1);
    v[61] = S("pierce");
    v[62] = S("pierce_w");
    v[65] = S("boom");
    v[66] = S("boom_w");
    v[67] = N(0);
    v[68] = N(2);
    v[69] = N(3);
    v[70] = N(0.5);
    v[74] = N(36);
    v[88] = N(0.5);
    v[128] = S("voice_a");
    v[129] = S("unknown");
    v[130] = E();
    v[131] = S("deriver");
    v[134] = S("death");
    v[135] = S("death_w");
    v[136] = S("name_id");

    static char sets[2];
    ModelServices().findSoundSet = [](const String& name) -> CSoundSet* {
        return name == String(u"voice_a") ? reinterpret_cast<CSoundSet*>(&sets[0]) : nullptr;
    };
    ASSERT_EQ(Read({Armoured("default", 9), VehicleRow("T", v)}), S_OK);
    ModelServices().findSoundSet = nullptr;

    const CVehicleInfo& r = *Get(u"T");
    EXPECT_EQ(r.mName, u"T");
    EXPECT_EQ(r.mTransportModel, u"truck_tow");
    EXPECT_TRUE(r.mHasTransport);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(r.mParamSets[k].mReloadTime, float(17 + k));
        EXPECT_NEAR(r.mParamSets[k].mCurveValue, k == 0 ? 2.9450 : -0.0941, 1e-4);
        EXPECT_FLOAT_EQ(r.mParamSets[k].mSetSpeed, float((27 + k) * 0.2777777777777778));
        EXPECT_EQ(r.mParamSets[k].mSightRange, float(32 + k));
        EXPECT_EQ(r.mParamSets[k].mGroup6Value, float(42 + k));
    }
    EXPECT_FLOAT_EQ(r.mParamSets[0].mFracOrValue, 100.0f);
    EXPECT_EQ(r.mParamSets[1].mFracOrValue, 1.0f);
    EXPECT_EQ(r.mParamSets[2].mFracOrValue, 3.0f);
    EXPECT_EQ(r.mParamSets[3].mFracOrValue, 40.0f);
    EXPECT_EQ(r.mArmorFront, 52.0f);
    EXPECT_EQ(r.mArmorSide, 53.0f);
    EXPECT_EQ(r.mArmorRear, 54.0f);
    EXPECT_FLOAT_EQ(r.mSpeed, 20.0f);
    EXPECT_EQ(r.mAttackRange, 56.0f);
    EXPECT_EQ(r.mMinRange, 57.0f);
    EXPECT_TRUE(r.mIndirectFire);
    EXPECT_EQ(r.mPiercing.mFirst, 59.0f);
    EXPECT_EQ(r.mPiercing.mSecond, 60.0f);
    EXPECT_EQ(r.mPiercing.mTemplate, u"pierce");
    EXPECT_EQ(r.mPiercing.mWaterTemplate, u"pierce_w");
    EXPECT_EQ(r.mExplosive.mFirst, 63.0f);
    EXPECT_EQ(r.mExplosive.mSecond, 64.0f);
    EXPECT_EQ(r.mExplosive.mTemplate, u"boom");
    EXPECT_EQ(r.mExplosive.mWaterTemplate, u"boom_w");
    EXPECT_FALSE(r.mExplosiveCrater);
    EXPECT_TRUE(r.mAntiAircraft);
    EXPECT_EQ(r.mRocketsPerSalvo, 3);
    EXPECT_EQ(r.mSalvoInterval, 0.5);
    EXPECT_EQ(r.mMgInterval, 71.0);
    EXPECT_EQ(r.mMgDamage, 72.0);
    EXPECT_EQ(r.mMgSecondValue, 73.0);
    EXPECT_FLOAT_EQ(r.mParam74, 10.0f);
    EXPECT_EQ(r.mFuelUse, 75.0f);
    EXPECT_EQ(r.mAmmoPerShot, 76.0f);
    EXPECT_EQ(r.mParam77, 77.0f);
    EXPECT_EQ(r.mFuelCapacity, 78.0f);
    EXPECT_EQ(r.mAmmoCapacity, 79.0f);
    EXPECT_FLOAT_EQ(r.mTurretTurnRate, DegToRad(80));
    EXPECT_FLOAT_EQ(r.mTurretArc, DegToRad(81));
    EXPECT_EQ(r.mAcceleration, 82.0f);
    EXPECT_EQ(r.mTurnRadius, 83.0f);
    EXPECT_FLOAT_EQ(r.mTurnRate, DegToRad(84));
    EXPECT_EQ(r.mLength, 85.0f);
    EXPECT_EQ(r.mWidth, 86.0f);
    EXPECT_EQ(r.mParam87, 87.0f);
    EXPECT_FALSE(r.mTurnsOnSpot);  // 0.5 reads as the integer 0
    EXPECT_TRUE(r.mFlag89);
    EXPECT_TRUE(r.mStopToFire);
    EXPECT_TRUE(r.mFlag91 && r.mFlag92 && r.mFlag93);
    EXPECT_EQ(r.mSoundSets[0], reinterpret_cast<CSoundSet*>(&sets[0]));
    EXPECT_EQ(r.mSoundSets[1], nullptr);
    EXPECT_EQ(r.mSoundSets[2], nullptr);
    EXPECT_EQ(r.mRole, kRoleDriver);
    EXPECT_EQ(r.mDeathExplosion.mFirst, 132.0f);
    EXPECT_EQ(r.mDeathExplosion.mSecond, 133.0f);
    EXPECT_EQ(r.mDeathExplosion.mTemplate, u"death");
    EXPECT_EQ(r.mDeathExplosion.mWaterTemplate, u"death_w");
    EXPECT_EQ(r.mDisplayName, u"name_id");  // no text set: the id itself
    EXPECT_EQ(r.mEditorGroup, u"");         // the game reader keeps no groups
}

// Empty cells take the default row's values; column 74's is already in m/s.
TEST_F(VehicleSheet, EmptyCellsTakeTheDefault) {
    ASSERT_EQ(Read({VehicleRow("default", {{74, N(36)}, {16, S("tow")}, {131, S("medic")}, {136, S("id")}}),
                    EmptyVehicleRow("A"), VehicleRow("B", {{131, S("driver")}})}),
              S_OK);
    const CVehicleInfo* a = Get(u"A");
    EXPECT_FLOAT_EQ(pool.mDefaultVehInfo->mParam74, 10.0f);
    EXPECT_FLOAT_EQ(a->mParam74, 10.0f);
    EXPECT_EQ(a->mTransportModel, u"tow");
    EXPECT_TRUE(a->mHasTransport);
    EXPECT_EQ(a->mRole, kRoleNone);  // the role and the display name never come from the default
    EXPECT_EQ(a->mDisplayName, u"");
    EXPECT_EQ(a->mExplosive.mTemplate, u"fx_65");
    EXPECT_EQ(Get(u"B")->mRole, kRoleNone);
    EXPECT_EQ(pool.mDefaultVehInfo->mRole, kRoleMedic);
}

// A dispersion cell of 0 has no finite value: the default's is taken, and
// the type and column are logged.
TEST_F(VehicleSheet, ZeroDispersionTakesTheDefault) {
    ASSERT_EQ(Read({VehicleRow("default", {{23, N(0)}}), VehicleRow("A", {{22, N(0)}})}), S_OK);
    EXPECT_EQ(pool.mDefaultVehInfo->mParamSets[1].mCurveValue, 0.0f);
    EXPECT_FLOAT_EQ(Get(u"A")->mParamSets[0].mCurveValue, pool.mDefaultVehInfo->mParamSets[0].mCurveValue);
    for (const CVehicleInfo* r : {static_cast<const CVehicleInfo*>(pool.mDefaultVehInfo.get()), Get(u"A")})
        for (const VehicleParamSet& s : r->mParamSets)
            EXPECT_TRUE(std::isfinite(s.mCurveValue));
    const std::string crash = CrashLog();
    EXPECT_EQ(Count(crash, "vehicle_info.xml: column 22 of \"A\" gives no finite value"), 1u) << crash;
    EXPECT_EQ(Count(crash, "column 23 of \"default\""), 1u) << crash;
}

// Cells past what a float holds, in the float columns and in the double
// columns 70 to 73 alike: the default row's value, and the column logged.
TEST_F(VehicleSheet, NumbersPastAFloatTakeTheDefault) {
    const struct {
        int column;
        const char* text;
        double CVehicleInfo::*real;
        float CVehicleInfo::*number;
    } cases[] = {
        {70, "1e39", &CVehicleInfo::mSalvoInterval, nullptr},
        {71, "-1e300", &CVehicleInfo::mMgInterval, nullptr},
        {72, "3.5e38", &CVehicleInfo::mMgDamage, nullptr},
        {73, "-4e38", &CVehicleInfo::mMgSecondValue, nullptr},
        {52, "1e39", nullptr, &CVehicleInfo::mArmorFront},
        {75, "-1e300", nullptr, &CVehicleInfo::mFuelUse},
    };
    std::map<int, Cell> defaults, values;
    for (const auto& c : cases) {
        defaults[c.column] = N(c.column / 10.0);
        values[c.column] = N(c.text);
    }
    ASSERT_EQ(Read({VehicleRow("default", defaults), VehicleRow("A", values)}), S_OK);
    const CVehicleInfo* a = Get(u"A");
    ASSERT_NE(a, nullptr);
    const std::string crash = CrashLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        if (c.real)
            EXPECT_DOUBLE_EQ(a->*c.real, double(float(c.column / 10.0)));
        else
            EXPECT_FLOAT_EQ(a->*c.number, float(c.column / 10.0));
        EXPECT_EQ(Count(crash, "column " + std::to_string(c.column) + " of \"A\" gives no finite value"), 1u)
            << crash;
    }
    EXPECT_TRUE(SheetNumbersAreFinite(*a));
    EXPECT_TRUE(SheetNumbersAreFinite(*pool.mDefaultVehInfo));
}

// A sheet saved in a legacy code page and saying so keeps its names apart
// (read as UTF-8 they would all become one name of U+FFFD); one in an
// encoding nobody knows is refused, not misread.
TEST_F(VehicleSheet, TheDeclaredEncodingOfASheetIsHonoured) {
    std::string sheet = Workbook({Armoured("default", 1), Armoured("Tank \xC4", 2), Armoured("Tank \xD6", 3)});
    const std::string plain = "<?xml version=\"1.0\"?>";
    ASSERT_EQ(sheet.rfind(plain, 0), 0u);
    Write("vehicle_info.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + sheet.substr(plain.size()));
    ASSERT_EQ(pool.loadVehicleInfo(String(u"vehicle_info.xml")), S_OK);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Tank \xC3\x84", "Tank \xC3\x96"}));
    ASSERT_NE(Get(u"Tank \u00C4"), nullptr);
    ASSERT_NE(Get(u"Tank \u00D6"), nullptr);
    EXPECT_EQ(Get(u"Tank \u00C4")->mArmorFront, 2.0f);
    EXPECT_EQ(Get(u"Tank \u00D6")->mArmorFront, 3.0f);

    CModelsPool other;
    Write("vehicle_info.xml", "<?xml version=\"1.0\" encoding=\"x-unheard-of\"?>" + sheet.substr(plain.size()));
    EXPECT_EQ(other.loadVehicleInfo(String(u"vehicle_info.xml")), E_FAIL);
    EXPECT_TRUE(other.mVehicleInfos.empty());
    EXPECT_NE(MainLog().find("declares the encoding \"x-unheard-of\""), std::string::npos) << MainLog();
}

// Numbers read with '.' whatever the process locale says.
TEST_F(VehicleSheet, DecimalPointUnderAnyLocale) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const bool comma = testsupport::UseCommaLocale();
    const HRESULT hr = Read({VehicleRow("default", {{52, N("2.5")}, {69, N("1e12")}})});
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(pool.mDefaultVehInfo->mArmorFront, 2.5f);
    EXPECT_EQ(pool.mDefaultVehInfo->mRocketsPerSalvo, 1);  // "1e12" as an integer: the digits before 'e'
    EXPECT_TRUE(comma) << "no locale with a decimal comma (package locales)";
}

// The editor reader keeps the group texts (new records only) and looks up no voice sets.
TEST_F(VehicleSheet, GameAgainstEditorReader) {
    int lookups = 0;
    ModelServices().findSoundSet = [&](const String&) -> CSoundSet* {
        ++lookups;
        return nullptr;
    };
    Row a = VehicleRow("A", {{1, S("Tanks")}, {2, N(7)}, {128, S("v")}});
    ASSERT_EQ(Read({Armoured("default", 9), a}), S_OK);
    EXPECT_EQ(lookups, 1);  // empty names never reach the registry
    EXPECT_EQ(Get(u"A")->mEditorGroup, u"");

    pool.mVehicleInfos.clear();
    lookups = 0;
    ASSERT_EQ(Read({Armoured("default", 9), a, VehicleRow("B", {{1, E()}, {2, E()}})}, true), S_OK);
    ModelServices().findSoundSet = nullptr;
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(Get(u"A")->mEditorGroup, u"Tanks");
    EXPECT_EQ(Get(u"A")->mEditorSubgroup, u"7");  // whatever the cell's type
    EXPECT_EQ(Get(u"B")->mEditorGroup, u"");
    EXPECT_EQ(Get(u"B")->mEditorSubgroup, u"");
}

// A second reading updates known records in place, adds new ones, keeps the
// ones that left the sheet, and leaves the editor groups of known records.
TEST_F(VehicleSheet, SecondReadingKeepsRecords) {
    ASSERT_EQ(Read({Armoured("default", 9), VehicleRow("A", {{52, N(1)}, {1, S("Old")}}), Armoured("B", 2)}, true),
              S_OK);
    const CVehicleInfo* a = Get(u"A");
    const CVehicleInfo* b = Get(u"B");
    const CVehicleInfo* def = pool.mDefaultVehInfo.get();
    ASSERT_EQ(Read({Armoured("default", 8), VehicleRow("A", {{52, N(5)}, {1, S("New")}}), Armoured("C", 3)}, true),
              S_OK);
    EXPECT_EQ(Get(u"A"), a);
    EXPECT_EQ(Get(u"B"), b);
    EXPECT_EQ(pool.mDefaultVehInfo.get(), def);
    EXPECT_EQ(a->mArmorFront, 5.0f);
    EXPECT_EQ(a->mEditorGroup, u"Old");
    EXPECT_EQ(Get(u"C")->mEditorGroup, u"Tanks");
    EXPECT_EQ(def->mArmorFront, 8.0f);
}

}  // namespace

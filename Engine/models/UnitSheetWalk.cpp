/*
 * Reads a unit spreadsheet saved as XML, row by row, into the pool's records. Each sheet has a
 * list of rules that binds column numbers to fields; Walk finds the rows, picks or makes the
 * record named in cell 3 and runs the rules on it through ApplyRule. Empty cells mostly take the
 * default record's value, so while the pool has no default record the first data row must be
 * "default". Soldiers have to be read before squads, whose member cells are looked up in the
 * soldier table. SheetNumbersAreFinite checks a finished record through the same rules.
 */
#include "Engine/models/UnitSheetWalk.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "Engine/core/CmdManager.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/TxtSet.h"
#include "Engine/models/ModelServices.h"
#include "Engine/models/ModelsPool.h"

namespace {

constexpr double kPi = 3.141592653589793;

// ---- cells ---------------------------------------------------------------------------------------

// The data element of a cell: its first child.
const ConfigNode* Data(const ConfigNode* cell) {
    // Accepts a null cell, so the readers below can be given a column past the end of a short row.
    return cell && !cell->children.empty() ? &cell->children.front() : nullptr;
}

bool HasType(const ConfigNode* data, const char16_t* type) {
    if (!data)
        return false;
    static const String kType(u"ss:Type");
    // A data element without a type attribute compares as the empty text and so matches no type.
    return data->getAttributeOr(kType, String()) == String(type);
}

// The text of a cell of type String; null for anything else.
const WString* StringCell(const ConfigNode* cell) {
    const ConfigNode* data = Data(cell);
    // The type decides, not the content: a name stored as a Number cell, such as 88, counts as
    // absent in a text column and the fallback is used.
    return HasType(data, u"String") ? &data->data.str() : nullptr;
}

const WString* NumberCell(const ConfigNode* cell) {
    const ConfigNode* data = Data(cell);
    return HasType(data, u"Number") ? &data->data.str() : nullptr;
}

// A String cell's text, else the fallback (null: the empty text).
WString TextOr(const ConfigNode* cell, const WString* fallback) {
    // A String cell with empty text still wins over the fallback; only a missing cell, or one of
    // another type, takes it.
    if (const WString* t = StringCell(cell))
        return *t;
    return fallback ? *fallback : WString();
}

// The text of a cell's data element whatever its type (the editor's group cells).
WString AnyText(const ConfigNode* cell) {
    const ConfigNode* data = Data(cell);
    return data ? data->data.str() : WString();
}

WString DisplayName(const WString& id) {
    const CTxtSet* texts = CTxtSet::Instance();
    // Without a text set the id itself becomes the display name, so the texts must be loaded
    // before the sheets for translated names.
    return texts ? texts->GetText(id) : id;
}

// The index in the list is the code, so each list has to keep the order of its enum. Words must
// match exactly.
int32_t WordCode(const WString& word, const char16_t* const* words, int count, int32_t none) {
    for (int i = 0; i < count; ++i)
        if (word == words[i])
            return i;
    return none;
}

// ---- column rules --------------------------------------------------------------------------------

enum class Kind { Number, Double, Integer, Flag, Text, Skip, Custom };
// KmhToMs goes through the float helper, while KmhToMsExact stays in double until the value is
// stored, so the two may differ in the last digits.
enum class Conv { AsIs, DegToRad, KmhToMs, FractionOrValue, Curve, SquadCurve, KmhToMsExact };
// Used by Text rules: Default copies the default record's text into an empty cell, Empty ignores
// the default record.
enum class Fallback { Default, Empty };

template <class R>
struct RowContext {
    CModelsPool& pool;
    bool editor;
    R& record;
    // Null until the pool has a default record, which is the case while the very first default row
    // is read.
    const R* def;
    std::set<const void*>& touched;  // records whose lists this reading has reset
};

// One rule covers count neighbouring cells from column first, counted from 1, and hands the
// accessor k from 0 to count - 1. Just the accessor that fits kind is set; the others stay null,
// so kind must be checked before one is called.
template <class R>
struct Rule {
    int first = 0;
    int count = 1;
    Kind kind = Kind::Skip;
    // A row that ends before a required column stops the whole reading; for an optional column the
    // rule runs with a null cell.
    bool required = true;
    Conv conv = Conv::AsIs;
    Fallback fallback = Fallback::Default;
    // Accessors return a reference, so one function serves to write the record, to read the
    // default record and to check the finished numbers.
    float& (*number)(R&, int) = nullptr;
    double& (*real)(R&, int) = nullptr;
    int32_t& (*integer)(R&, int) = nullptr;
    bool& (*flag)(R&, int) = nullptr;
    WString& (*text)(R&, int) = nullptr;
    void (*custom)(RowContext<R>&, int k, const ConfigNode* cell) = nullptr;
};

// Num, Dbl, Int and Flag leave required at true, so a numeric column always has to be present in
// the row, though its cell may be empty.
template <class R>
Rule<R> Num(int first, int count, Conv conv, float& (*field)(R&, int)) {
    Rule<R> r;
    r.first = first;
    r.count = count;
    r.kind = Kind::Number;
    r.conv = conv;
    r.number = field;
    return r;
}

template <class R>
Rule<R> Dbl(int first, double& (*field)(R&, int)) {
    Rule<R> r;
    r.first = first;
    r.kind = Kind::Double;
    r.real = field;
    return r;
}

template <class R>
Rule<R> Int(int first, int32_t& (*field)(R&, int)) {
    Rule<R> r;
    r.first = first;
    r.kind = Kind::Integer;
    r.integer = field;
    return r;
}

template <class R>
Rule<R> Flag(int first, bool& (*field)(R&, int)) {
    Rule<R> r;
    r.first = first;
    r.kind = Kind::Flag;
    r.flag = field;
    return r;
}

template <class R>
Rule<R> Text(int first, bool required, Fallback fallback, WString& (*field)(R&, int)) {
    Rule<R> r;
    r.first = first;
    r.kind = Kind::Text;
    r.required = required;
    r.fallback = fallback;
    r.text = field;
    return r;
}

// The cells are ignored, but with required set the row must still reach them: Skip(47, 5, true)
// demands cells 47 to 51.
template <class R>
Rule<R> Skip(int first, int count, bool required) {
    Rule<R> r;
    r.first = first;
    r.count = count;
    r.required = required;
    return r;
}

template <class R>
Rule<R> Custom(int first, int count, bool required, void (*fn)(RowContext<R>&, int, const ConfigNode*)) {
    Rule<R> r;
    r.first = first;
    r.count = count;
    r.kind = Kind::Custom;
    r.required = required;
    r.custom = fn;
    return r;
}

// The field of record r for the k-th cell of a rule.
#define FIELD(expr) [](R & r, [[maybe_unused]] int k) -> auto& { return r.expr; }

// Returns a double so that ApplyRule can test the range before the value is narrowed to float.
double Convert(Conv conv, float v) {
    switch (conv) {
    case Conv::AsIs: return v;
    case Conv::DegToRad: return DegToRad(v);
    case Conv::KmhToMs: return KmhToMs(v);
    // Below 1 the cell is a fraction: 0.8 gives (1 - 0.8) * 500 = 100. From 1 upwards it is the
    // value itself, so 30 stays 30.
    case Conv::FractionOrValue: return v < 1.0f ? (1.0 - double(v)) * 500.0 : double(v);
    case Conv::Curve: return CurveConversion(v);
    case Conv::SquadCurve: return SquadCurveConversion(v);
    case Conv::KmhToMsExact: return double(v) * 1000.0 / 3600.0;
    }
    return v;
}

// ---- the vehicle sheet ---------------------------------------------------------------------------

const std::vector<Rule<CVehicleInfo>>& VehicleRules() {
    using R = CVehicleInfo;
    // Built once, on the first call. A vehicle row has to reach column 135: columns 94 to 131 may
    // be absent by their own rules, but 132 to 135 are required. Columns ascend through the list,
    // so a stop names the first required column the row lacks.
    static const std::vector<Rule<R>> rules = {
        Custom<R>(16, 1, true,
                  [](RowContext<R>& c, int, const ConfigNode* cell) {
                      // The flag follows the resulting text, so a transport taken from the default
                      // record sets it too, and a String cell with empty text means no transport.
                      c.record.mTransportModel = TextOr(cell, c.def ? &c.def->mTransportModel : nullptr);
                      c.record.mHasTransport = !c.record.mTransportModel.empty();
                  }),
        Num<R>(17, 5, Conv::AsIs, FIELD(mParamSets[k].mReloadTime)),
        Num<R>(22, 5, Conv::Curve, FIELD(mParamSets[k].mCurveValue)),
        Num<R>(27, 5, Conv::KmhToMs, FIELD(mParamSets[k].mSetSpeed)),
        Num<R>(32, 5, Conv::AsIs, FIELD(mParamSets[k].mSightRange)),
        Num<R>(37, 5, Conv::FractionOrValue, FIELD(mParamSets[k].mFracOrValue)),
        Num<R>(42, 5, Conv::AsIs, FIELD(mParamSets[k].mGroup6Value)),
        Skip<R>(47, 5, true),
        Num<R>(52, 1, Conv::AsIs, FIELD(mArmorFront)),
        Num<R>(53, 1, Conv::AsIs, FIELD(mArmorSide)),
        Num<R>(54, 1, Conv::AsIs, FIELD(mArmorRear)),
        Num<R>(55, 1, Conv::KmhToMs, FIELD(mSpeed)),
        Num<R>(56, 1, Conv::AsIs, FIELD(mAttackRange)),
        Num<R>(57, 1, Conv::AsIs, FIELD(mMinRange)),
        Flag<R>(58, FIELD(mIndirectFire)),
        Num<R>(59, 1, Conv::AsIs, FIELD(mPiercing.mFirst)),
        Num<R>(60, 1, Conv::AsIs, FIELD(mPiercing.mSecond)),
        Text<R>(61, true, Fallback::Default, FIELD(mPiercing.mTemplate)),
        Text<R>(62, true, Fallback::Default, FIELD(mPiercing.mWaterTemplate)),
        Num<R>(63, 1, Conv::AsIs, FIELD(mExplosive.mFirst)),
        Num<R>(64, 1, Conv::AsIs, FIELD(mExplosive.mSecond)),
        Text<R>(65, true, Fallback::Default, FIELD(mExplosive.mTemplate)),
        Text<R>(66, true, Fallback::Default, FIELD(mExplosive.mWaterTemplate)),
        Flag<R>(67, FIELD(mExplosiveCrater)),
        Flag<R>(68, FIELD(mAntiAircraft)),
        Int<R>(69, FIELD(mRocketsPerSalvo)),
        Dbl<R>(70, FIELD(mSalvoInterval)),
        Dbl<R>(71, FIELD(mMgInterval)),
        Dbl<R>(72, FIELD(mMgDamage)),
        Dbl<R>(73, FIELD(mMgSecondValue)),
        Num<R>(74, 1, Conv::KmhToMsExact, FIELD(mParam74)),
        Num<R>(75, 1, Conv::AsIs, FIELD(mFuelUse)),
        Num<R>(76, 1, Conv::AsIs, FIELD(mAmmoPerShot)),
        Num<R>(77, 1, Conv::AsIs, FIELD(mParam77)),
        Num<R>(78, 1, Conv::AsIs, FIELD(mFuelCapacity)),
        Num<R>(79, 1, Conv::AsIs, FIELD(mAmmoCapacity)),
        Num<R>(80, 1, Conv::DegToRad, FIELD(mTurretTurnRate)),
        Num<R>(81, 1, Conv::DegToRad, FIELD(mTurretArc)),
        Num<R>(82, 1, Conv::AsIs, FIELD(mAcceleration)),
        Num<R>(83, 1, Conv::AsIs, FIELD(mTurnRadius)),
        Num<R>(84, 1, Conv::DegToRad, FIELD(mTurnRate)),
        Num<R>(85, 1, Conv::AsIs, FIELD(mLength)),
        Num<R>(86, 1, Conv::AsIs, FIELD(mWidth)),
        Num<R>(87, 1, Conv::AsIs, FIELD(mParam87)),
        Flag<R>(88, FIELD(mTurnsOnSpot)),
        Flag<R>(89, FIELD(mFlag89)),
        Flag<R>(90, FIELD(mStopToFire)),
        Flag<R>(91, FIELD(mFlag91)),
        Flag<R>(92, FIELD(mFlag92)),
        Flag<R>(93, FIELD(mFlag93)),
        Skip<R>(94, 34, false),
        Custom<R>(128, 3, false,
                  [](RowContext<R>& c, int k, const ConfigNode* cell) {
                      // The editor leaves the voice sets null. Outside it the default record is
                      // not consulted, so an empty cell looks up the empty name.
                      if (!c.editor)
                          c.record.mSoundSets[k] = FindSoundSet(String(TextOr(cell, nullptr)));
                  }),
        Custom<R>(131, 1, false,
                  [](RowContext<R>& c, int, const ConfigNode* cell) {
                      // The role has no fallback to the default record: an empty cell gives
                      // kRoleNone.
                      c.record.mRole = VehicleRoleCode(TextOr(cell, nullptr));
                  }),
        Num<R>(132, 1, Conv::AsIs, FIELD(mDeathExplosion.mFirst)),
        Num<R>(133, 1, Conv::AsIs, FIELD(mDeathExplosion.mSecond)),
        Text<R>(134, true, Fallback::Default, FIELD(mDeathExplosion.mTemplate)),
        Text<R>(135, true, Fallback::Default, FIELD(mDeathExplosion.mWaterTemplate)),
        Custom<R>(136, 1, false,
                  [](RowContext<R>& c, int, const ConfigNode* cell) {
                      c.record.mDisplayName = DisplayName(TextOr(cell, nullptr));
                  }),
    };
    return rules;
}

// ---- the soldier sheet ---------------------------------------------------------------------------

const std::vector<Rule<CSoldierInfo>>& SoldierRules() {
    using R = CSoldierInfo;
    // A soldier row has to reach column 18; the weapon in column 19 may be absent.
    static const std::vector<Rule<R>> rules = {
        Num<R>(4, 1, Conv::AsIs, FIELD(mGrenade.mFirst)),
        Num<R>(5, 1, Conv::AsIs, FIELD(mGrenade.mSecond)),
        Text<R>(6, true, Fallback::Default, FIELD(mGrenade.mTemplate)),
        Text<R>(7, true, Fallback::Default, FIELD(mGrenade.mWaterTemplate)),
        Skip<R>(8, 1, true),
        Num<R>(9, 1, Conv::AsIs, FIELD(mShotInterval)),
        Num<R>(10, 1, Conv::AsIs, FIELD(mShot.mFirst)),
        Num<R>(11, 1, Conv::AsIs, FIELD(mShot.mSecond)),
        Text<R>(12, true, Fallback::Default, FIELD(mShot.mTemplate)),
        Text<R>(13, true, Fallback::Default, FIELD(mShot.mWaterTemplate)),
        Flag<R>(14, FIELD(mShotAgainstArmour)),
        Num<R>(15, 1, Conv::AsIs, FIELD(mAttackRange)),
        Num<R>(16, 1, Conv::AsIs, FIELD(mGrenadeRange)),
        Num<R>(17, 1, Conv::AsIs, FIELD(mFoodUse)),
        Num<R>(18, 1, Conv::AsIs, FIELD(mAmmoPerShot)),
        // The weapon never comes from the default row.
        Custom<R>(19, 1, false,
                  [](RowContext<R>& c, int, const ConfigNode* cell) {
                      c.record.mWeaponKind = SoldierWeaponCode(TextOr(cell, nullptr));
                  }),
    };
    return rules;
}

// ---- the squad sheet -----------------------------------------------------------------------------

const std::vector<Rule<CSquadInfo>>& SquadRules() {
    using R = CSquadInfo;
    // For the five-cell groups k is the skill level: column 11 belongs to the rule starting at 9,
    // so k is 2 and the value goes to mParamSets[2]. A squad row has to reach column 35;
    // everything from 36 on may be absent.
    static const std::vector<Rule<R>> rules = {
        Num<R>(4, 5, Conv::AsIs, FIELD(mParamSets[k].mReloadTime)),
        Num<R>(9, 5, Conv::SquadCurve, FIELD(mParamSets[k].mCurveValue)),
        Num<R>(14, 5, Conv::AsIs, FIELD(mParamSets[k].mSightRange)),
        Num<R>(19, 5, Conv::FractionOrValue, FIELD(mParamSets[k].mFracOrValue)),
        Num<R>(24, 5, Conv::AsIs, FIELD(mParamSets[k].mGroup6Value)),
        Skip<R>(29, 5, true),
        Num<R>(34, 1, Conv::AsIs, FIELD(mFoodCapacity)),
        Num<R>(35, 1, Conv::AsIs, FIELD(mAmmoCapacity)),
        Custom<R>(36, 15, false,
                  [](RowContext<R>& c, int k, const ConfigNode* cell) {
                      // A new reading replaces what earlier readings listed; rows
                      // of one name within a reading add up.
                      if (k == 0 && c.touched.insert(&c.record).second)
                          c.record.mMembers.clear();
                      // Each filled cell adds one member, so a type named in three cells gives
                      // three soldiers. Empty cells between names are passed over.
                      const WString word = TextOr(cell, nullptr);
                      if (word.empty())
                          return;
                      // The list keeps bare pointers, which works because the pool's soldier
                      // records stay at one address. The name "default" finds nothing here, as
                      // that record is not in the table.
                      if (CSoldierInfo* soldier = c.pool.GetSoldierInfo(String(word)))
                          c.record.mMembers.push_back(soldier);
                      else
                          LOG_ERROR(kLogMain, String(Format(u"Squad \"%s\": no soldier type \"%s\", the member "
                                                            u"is left out\n",
                                                            c.record.mName.c_str(), word.c_str())));
                  }),
        Custom<R>(51, 2, false,
                  [](RowContext<R>& c, int k, const ConfigNode* cell) {
                      if (!c.editor)
                          c.record.mSoundSets[k] = FindSoundSet(String(TextOr(cell, nullptr)));
                  }),
        Custom<R>(53, 1, false,
                  [](RowContext<R>& c, int, const ConfigNode* cell) {
                      c.record.mDisplayName = DisplayName(TextOr(cell, nullptr));
                  }),
        Text<R>(54, false, Fallback::Empty, FIELD(mTypeName)),
        Custom<R>(55, 1, false,
                  [](RowContext<R>& c, int, const ConfigNode* cell) {
                      c.record.mRole = SquadRoleCode(TextOr(cell, nullptr));
                  }),
    };
    return rules;
}

// ---- the walk ------------------------------------------------------------------------------------

enum class Groups { None, NewRecords, Always };

// The table and the default record are references into the pool, so Walk changes the pool directly
// and row by row: what was read before a stop stays.
template <class R>
struct SheetSpec {
    const std::vector<Rule<R>>& rules;
    CModelsPool::Table<R>& table;
    std::unique_ptr<R>& def;
    const char16_t* loadFailed;     // logged when the file cannot be loaded; null: nothing
    bool logShortHead;              // "key.nextChild FAILED" for a row without cell 2 or 3
    const char16_t* defaultFailed;  // logged when the first data row is not "default"
    bool vehicle;                   // empty names passed over, cells 4-15 stepped over
    Groups groups;                  // when the editor reader sets the group texts
};

// The row number counts Row elements from 1, headers included.
void LogStop(const String& path, int row, const WString& name, const WString& reason) {
    LOG_ERROR(kLogCrash, String(Format(u"%s: reading stopped at row %d (\"%s\"): %s\n", path.c_str(), row,
                                       name.c_str(), reason.c_str())));
}

template <class R>
float NumberFallback(const Rule<R>& rule, const R* def, int k) {
    // The cast is needed because accessors take a non-const record; nothing is written through it.
    // Without a default record the fallback is 0.
    return def ? rule.number(const_cast<R&>(*def), k) : 0.0f;
}

// One rule for the k-th of its cells; cell is null when the row ended before it.
template <class R>
void ApplyRule(const Rule<R>& rule, int k, const ConfigNode* cell, RowContext<R>& c, const String& path,
               const WString& name) {
    R& rec = c.record;
    R* def = const_cast<R*>(c.def);  // fallbacks only read it
    switch (rule.kind) {
    case Kind::Skip:
        return;
    case Kind::Custom:
        // Custom rules see a null cell when an optional column lies past the end of the row, and
        // they run all the same: the squad rule relies on this to clear an old member list.
        rule.custom(c, k, cell);
        return;
    case Kind::Text:
        rule.text(rec, k) = TextOr(cell, rule.fallback == Fallback::Default && def ? &rule.text(*def, k) : nullptr);
        return;
    default:
        break;
    }
    // Null for an empty cell, for one past the end and for one of another type; all of these take
    // the fallback below.
    const WString* number = NumberCell(cell);
    // A number cell whose value is no finite float takes the default row's
    // value, as an empty cell does, and says so.
    auto finite = [&](double v) {
        // The range is tested as a double because a conversion can leave the range of float: a
        // parsed -3e38 in a FractionOrValue column becomes about 1.5e41, finite as a double but
        // not as a float.
        if (std::isfinite(v) && std::fabs(v) <= double(FLT_MAX))
            return true;
        LOG_ERROR(kLogCrash, String(Format(u"CRASH possible!!! %s: column %d of \"%s\" gives no finite value, "
                                           u"the default row's value is taken\n",
                                           path.c_str(), rule.first + k, name.c_str())));
        return false;
    };
    switch (rule.kind) {
    case Kind::Number: {
        const double v = number ? Convert(rule.conv, ConsoleParseFloat(*number)) : 0.0;
        // The default record already holds converted values, so the fallback is copied as it is. A
        // default speed of 36 km/h is stored as 10 m/s, and converting it again would shrink it.
        // The test of number comes first, so an empty cell logs nothing.
        rule.number(rec, k) = number && finite(v) ? float(v) : NumberFallback(rule, c.def, k);
        return;
    }
    case Kind::Double: {
        const double v = number ? double(ConsoleParseFloat(*number)) : 0.0;
        rule.real(rec, k) = number && finite(v) ? v : def ? rule.real(*def, k) : 0.0;
        return;
    }
    case Kind::Integer:
        // Integers skip the finite test, since the text is parsed straight to an int.
        rule.integer(rec, k) = number ? CellTextToInt(*number) : def ? rule.integer(*def, k) : 0;
        return;
    case Kind::Flag:
        // Any number but 0 is true. A cell whose type is not Number takes the default record's
        // flag.
        rule.flag(rec, k) = number ? CellTextToInt(*number) != 0 : def ? rule.flag(*def, k) : false;
        return;
    default:
        return;
    }
}

template <class R>
HRESULT Walk(CModelsPool& pool, ConfigKey& key, bool loaded, const String& path, bool editor, SheetSpec<R> spec) {
    // The squad sheet passes no message, so its failed load is silent here and shows only in the
    // result.
    if (!loaded) {
        if (spec.loadFailed)
            LOG_ERROR(kLogCrash, String(spec.loadFailed));
        return E_FAIL;
    }
    if (!key.select(String(u"Workbook")))
        return S_OK;

    static const String kWorksheet(u"Worksheet"), kRow(u"Row"), kDefault(u"default");
    const ConfigNode* worksheet = nullptr;
    // Worksheets without children are passed over; the first one with content is read and later
    // ones are ignored.
    for (const ConfigNode& child : key.root.children) {
        if (child.name == kWorksheet && !child.children.empty()) {
            worksheet = &child;
            break;
        }
    }
    if (!worksheet) {
        // An empty workbook is not a unit sheet: say so rather than read nothing.
        LOG_ERROR(kLogCrash, String(Format(u"%s: no Worksheet with a table\n", path.c_str())));
        return E_FAIL;
    }
    // The sheet's first child is taken as the table whatever its name; the search above made sure
    // it exists.
    const ConfigNodeList& children = worksheet->children.front().children;

    size_t at = 0;
    // Counts Row elements only, so after four header rows the first data row is reported as row 5.
    int rowNumber = 0;
    // Elements ahead of the first Row are stepped over, so they do not use up the four header
    // places.
    while (at < children.size() && !(children[at].name == kRow))
        ++at;
    // The first Row and the three children after it are headers.
    for (size_t end = std::min(children.size(), at + 4); at < end; ++at)
        rowNumber += children[at].name == kRow ? 1 : 0;

    // Lives for one reading: the first row of a squad clears its old members, and further rows of
    // that name add to the list.
    std::set<const void*> touched;
    for (; at < children.size(); ++at) {
        const ConfigNode& row = children[at];
        if (!(row.name == kRow))
            continue;
        ++rowNumber;
        const ConfigNodeList& cells = row.children;
        // Columns count from 1 by position among the row's children. Past the end it gives null,
        // which the cell readers accept.
        auto cellAt = [&](int column) { return size_t(column) <= cells.size() ? &cells[size_t(column) - 1] : nullptr; };

        if (cells.empty()) {
            LOG_ERROR(kLogCrash, String(u"key.nextChild FAILED\n"));
            LogStop(path, rowNumber, WString(), u"the row has no cells");
            return E_FAIL;
        }
        if (cells.size() < 3) {
            if (spec.logShortHead)
                LOG_ERROR(kLogCrash, String(u"key.nextChild FAILED\n"));
            LogStop(path, rowNumber, WString(), u"the row ends before its name cell");
            return E_FAIL;
        }
        const ConfigNode* nameData = Data(cellAt(3));
        // A row without data in its name cell is a spacer, not an error.
        if (!nameData)
            continue;
        const WString& name = nameData->data.str();
        if (spec.vehicle) {
            if (name.empty())
                continue;
            // So short a vehicle row ends the sheet but counts as success: the rows read before it
            // stay and later ones are not looked at.
            if (cells.size() < 15) {
                LogStop(path, rowNumber, name,
                        Format(u"the row ends at cell %d, before column 16; later rows are not read",
                               int(cells.size())));
                return S_OK;
            }
        }

        const String nameKey(name);
        const bool isDefault = nameKey == kDefault;
        std::unique_ptr<R> fresh;
        R* record = nullptr;
        // A known name is written straight into its stored record, so pointers to it stay good,
        // but a stop halfway leaves the columns read so far new and the rest old. The default row
        // always takes the other branch, as it is never put in the table.
        if (const auto it = spec.table.find(nameKey); it != spec.table.end()) {
            record = it->second.get();
        } else {
            fresh = std::make_unique<R>();
            record = fresh.get();
        }
        // Soldier records have no group texts, so for them this block is dropped at compile time.
        if constexpr (requires { record->mEditorGroup; }) {
            // Vehicles take the group texts only when the row makes the record, squads at every
            // row, so for a squad the last row of a name decides.
            if (editor && (spec.groups == Groups::Always || (spec.groups == Groups::NewRecords && fresh))) {
                record->mEditorGroup = AnyText(cellAt(1));
                record->mEditorSubgroup = AnyText(cellAt(2));
            }
        }
        // Set before the rules run because the squad rule names the record in its log line. A
        // vehicle gets its name after the rules, and not in the default row, which keeps the
        // default vehicle's name empty.
        if (!spec.vehicle)
            record->mName = name;

        // When a default row is read again, def is still the earlier default record, so empty
        // cells in the new row keep the earlier values.
        RowContext<R> context{pool, editor, *record, spec.def.get(), touched};
        for (const Rule<R>& rule : spec.rules) {
            for (int k = 0; k < rule.count; ++k) {
                const int column = rule.first + k;
                const ConfigNode* cell = cellAt(column);
                // Only required columns stop the reading; an optional one goes on to ApplyRule
                // with a null cell.
                if (!cell && rule.required) {
                    LogStop(path, rowNumber, name,
                            Format(u"the row ends at cell %d, before column %d", int(cells.size()), column));
                    return E_FAIL;  // a record this row made goes with it
                }
                ApplyRule(rule, k, cell, context, path, name);
            }
        }

        // fresh is always set for this row, since "default" is never found in the table, so both
        // moves below have a record to take.
        if (isDefault) {
            // The default record keeps its address: models and units may hold it.
            if (spec.def)
                *spec.def = std::move(*fresh);
            else
                spec.def = std::move(fresh);
        } else {
            if (spec.vehicle)
                record->mName = name;
            if (fresh)
                spec.table.emplace(nameKey, std::move(fresh));
        }
        // Can fail only at the first row read into a pool without a default record. On a later
        // reading the earlier default is already there, so the default row may stand anywhere, and
        // rows above it fall back on the old values.
        if (!spec.def) {
            LOG_ERROR(kLogCrash, String(spec.defaultFailed));
            LogStop(path, rowNumber, name, u"the first data row is not \"default\"");
            return E_FAIL;
        }
    }
    return S_OK;
}

}  // namespace

// 180 gives about 3.14159. The product is taken in double and rounded once, on return.
float DegToRad(float v) { return float(double(v) * 0.017453292519943295); }

// 36 km/h gives 10 m/s.
float KmhToMs(float v) { return float(double(v) * 0.2777777777777778); }

float FractionOrValue(float v) { return v < 1.0f ? float((1.0 - double(v)) * 500.0) : v; }

// For v = 100, d is 1 and the result is about 2.945; for v = 50 it is about 7.457, so a higher
// cell value gives a smaller result. It turns negative above roughly 195, and v = 0 divides by
// zero, which ApplyRule catches as not finite and replaces with the default record's value.
double CurveConversion(double v) {
    const double d = v / 100.0;
    return ((kPi * d) * d - 12.0) * -0.3324519002 / d;
}

// One sixth of the vehicle result: 100 gives about 0.491.
double SquadCurveConversion(double v) { return CurveConversion(v) / 6.0; }

int32_t CellTextToInt(const WString& text) { return ConsoleParseInt(text); }

// The words stand in the order of UnitRole and are matched letter for letter, so "medic" at index
// 8 gives kRoleMedic and an unknown word kRoleNone.
int32_t VehicleRoleCode(const WString& word) {
    static const char16_t* const kWords[] = {u"shot", u"engineer", u"baz",     u"scout", u"spy",
                                             u"deriver", u"descent", u"ss", u"medic"};
    return WordCode(word, kWords, 9, kRoleNone);
}

// The list stops before "medic", so that word in a squad sheet gives kRoleNone.
int32_t SquadRoleCode(const WString& word) {
    static const char16_t* const kWords[] = {u"shot", u"engineer", u"baz", u"scout",
                                             u"spy",  u"driver",   u"descent", u"ss"};
    return WordCode(word, kWords, 8, kRoleNone);
}

// Follows SoldierWeaponKind: "tommy_gun" is index 2, kWeaponTommyGun.
int32_t SoldierWeaponCode(const WString& word) {
    static const char16_t* const kWords[] = {u"bazooka", u"rifle", u"tommy_gun", u"machine_gun"};
    return WordCode(word, kWords, 4, kWeaponNone);
}

HRESULT UnitSheetWalk(CModelsPool& pool, UnitSheet sheet, const String& path, bool editor) {
    ConfigKey key(String(u"Workbook"));
    // A failed load is passed on rather than handled here, so that Walk logs the message that
    // belongs to the sheet.
    const bool loaded = key.load(path);
    return UnitSheetWalk(pool, sheet, key, loaded, path, editor);
}

HRESULT UnitSheetWalk(CModelsPool& pool, UnitSheet sheet, ConfigKey& key, bool loaded, const String& path,
                      bool editor) {
    // Each case ties a record type to its rules, its table and its default record; the walk itself
    // is the same for all three.
    switch (sheet) {
    case UnitSheet::Vehicle:
        return Walk<CVehicleInfo>(pool, key, loaded, path, editor,
                                  {VehicleRules(), pool.mVehicleInfos, pool.mDefaultVehInfo,
                                   u"Invalid XML file - 'VEHICLE_SET'\n", true, u"mDefaultVehInfo FAILED\n", true,
                                   Groups::NewRecords});
    case UnitSheet::Soldier:
        return Walk<CSoldierInfo>(pool, key, loaded, path, editor,
                                  {SoldierRules(), pool.mSoldierInfos, pool.mDefaultSldInfo,
                                   u"Invalid XML file - 'BALANCE_SOLDIERS'\n", true, u"mDefaultSldInfo FAILED\n",
                                   false, Groups::None});
    case UnitSheet::Squad:
        return Walk<CSquadInfo>(pool, key, loaded, path, editor,
                                {SquadRules(), pool.mSquadInfos, pool.mDefaultSqdInfo, nullptr, false,
                                 u"mDefaultSqdInfo FAILED\n", false, Groups::Always});
    }
    return E_FAIL;
}

namespace {

// Goes by the rule list, so a new Num or Dbl rule is covered without a change here. Integers and
// flags cannot be non-finite, and fields set by Custom rules are not looked at.
template <class R>
bool NumbersFinite(const std::vector<Rule<R>>& rules, const R& record) {
    R& r = const_cast<R&>(record);  // the accessors only read here
    for (const Rule<R>& rule : rules)
        for (int k = 0; k < rule.count; ++k) {
            if (rule.kind == Kind::Number && !std::isfinite(rule.number(r, k)))
                return false;
            if (rule.kind == Kind::Double && !std::isfinite(rule.real(r, k)))
                return false;
        }
    return true;
}

}  // namespace

bool SheetNumbersAreFinite(const CVehicleInfo& record) { return NumbersFinite(VehicleRules(), record); }
bool SheetNumbersAreFinite(const CSoldierInfo& record) { return NumbersFinite(SoldierRules(), record); }
bool SheetNumbersAreFinite(const CSquadInfo& record) { return NumbersFinite(SquadRules(), record); }

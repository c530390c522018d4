// The level's soldier set ("soldierset.xml") and main mission script
// ("Scripts\main.lua"), generated from the placed units and squads.
//
// Names from the unit tables reach both files as escaped text: XML
// attributes in the soldier set, Lua string literals in the script, so a
// hostile name can neither break the XML nor run as code.

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <set>

#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/core/LuaText.h"
#include "Engine/core/PathResolver.h"
#include "Engine/core/Store.h"
#include "Engine/interface/EditorManager.h"
#include "Engine/interface/LevelDescriptionFile.h"
#include "Engine/interface/LevelFiles.h"
#include "Engine/interface/LevelHooks.h"
#include "Engine/math/Vector.h"
#include "Engine/scene/LevelFileNames.h"

namespace {

struct KindEntry {
    const char* section;
    const char* element;
    const char* prefix;
    const char* type;
};

// Unit kinds 0 to 7; kind 0 enters no section.
constexpr KindEntry kKinds[8] = {
    {nullptr, nullptr, "Soldier", "_TypeSoldier"}, {"TANKS", "TANK", "Tank", "_TypeTank"},
    {"TRACKS", "TRACK", "Truck", "_TypeTruck"},    {"ARMORED_CARS", "ARMORED_CAR", "ArmoredCar", "_TypeArmoredCar"},
    {"AIRPLANES", "AIRPLANE", "Plane", "_TypePlane"}, {"BOATS", "BOAT", "Boat", "_TypeBoat"},
    {"GUNS", "GUN", "Gun", "_TypeGun"},            {"VEHICLES", "VEHICLE", "Vehicle", "_TypeVehicle"},
};

// Sections in the order the file lists them: squads, then kinds.
constexpr int kSectionOrder[] = {1, 2, 5, 6, 3, 7, 4};

void AddOnce(std::vector<WString>& list, const WString& name) {
    for (const WString& n : list)
        if (n == name)
            return;
    list.push_back(name);
}

// The turn of an object about the vertical axis, whole degrees in [0, 360).
int TurnDegrees(const CWorldObject* object) {
    const Quaternion& q = object->GetRotation();
    const double yaw = std::atan2(2.0 * (double(q.w) * q.z + double(q.x) * q.y),
                                  1.0 - 2.0 * (double(q.y) * q.y + double(q.z) * q.z));
    double degrees = yaw * 180.0 / 3.14159265358979323846;
    if (degrees < 0.0)
        degrees += 360.0;
    return int(degrees + 1e-6) % 360;
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buf, size_t(std::min(n, int(sizeof(buf) - 1))));
}

// A childless element as one line: its attributes in the key's order.
std::string ElementText(const ConfigNode& element) {
    std::string text = "<" + WideToUtf8(element.name.str());
    for (size_t i = 0; i < element.attributes.size(); ++i)
        text += " " + WideToUtf8(WString(element.attributes.nameAt(i))) + "=\"" +
                AttributeText(WString(element.attributes.valueAt(i))) + "\"";
    return text + "/>";
}

}  // namespace

bool ScriptNameIsPlain(const WString& name) { return IsPlainFileName(name); }

bool IsSoldierSetTypeListEntry(const ConfigNode& element) {
    static const String kSide(u"side"), kPlayer(u"player");
    return element.attributes.count(kSide) != 0 && element.attributes.count(kPlayer) == 0;
}

bool SoldierSetHoldsPlacedUnits(const uint8_t* data, size_t size) {
    ConfigKey key(String(u"SOLDIER_SET"));
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(LevelFileText(LevelFile::kSoldierSet))))
        return false;
    for (const ConfigNode& section : key.root.children)
        for (const ConfigNode& element : section.children)
            if (!IsSoldierSetTypeListEntry(element))
                return true;
    return false;
}

bool ParseSoldierSet(const uint8_t* data, size_t size, SoldierSetHead& out) {
    out = SoldierSetHead{};
    ConfigKey key(String(u"SOLDIER_SET"));
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(LevelFileText(LevelFile::kSoldierSet))) || key.root.name != String(u"SOLDIER_SET"))
        return false;
    const ConfigNode& root = key.root;
    // The record holds eight sides; a file may state anything.
    out.players = std::clamp(root.getAttributeInt(String(u"players"), 2), 1, LevelInfo::kMaxPlayers);
    out.script = root.getAttributeOr(String(u"script"), String()).str();
    out.includes = root.getAttributeOr(String(u"includes"), String()).str();
    for (int32_t i = 1; i <= out.players; ++i) {
        const String side = root.getAttributeOr(String(Format(u"player%iside", i)), String());
        if (side == String(u"axis"))
            out.sides[i - 1] = 1;
    }
    return true;
}

bool SoldierSetNumbersAreSound(const uint8_t* data, size_t size, WString& why) {
    ConfigKey key(String(u"SOLDIER_SET"));
    key.strict = true;
    if (!key.loadFromBytes(data, size, String(LevelFileText(LevelFile::kSoldierSet))) || key.root.name != String(u"SOLDIER_SET")) {
        why = u"is not a soldier set";
        return false;
    }
    const ConfigNode& root = key.root;
    int32_t players = 2;
    if (root.readNumber(String(u"players"), players) == ConfigNumber::kMalformed || players < 1 ||
        players > LevelInfo::kMaxPlayers) {
        why = u"has players \"" + root.getAttributeOr(String(u"players"), String()).str() + u"\", not 1 to 8";
        return false;
    }
    // The root as the readers take it: a player's side named by a word they
    // know (another would be read, and saved, as the allies; a missing one
    // is read and saved as the allies).
    using K = ConfigField;
    std::vector<WString> sideNames;
    std::vector<ConfigFieldRule> rootRules = {
        {u"players", K::kInt}, {u"script", K::kText}, {u"includes", K::kText}};
    for (int32_t i = 1; i <= LevelInfo::kMaxPlayers; ++i)
        sideNames.push_back(Format(u"player%iside", i));
    for (int32_t i = 0; i < LevelInfo::kMaxPlayers; ++i)
        rootRules.push_back({sideNames[size_t(i)].c_str(), K::kText});
    if (!AttributesRead(root, rootRules, why))
        return false;
    for (int32_t i = 0; i < LevelInfo::kMaxPlayers; ++i)
        if (const String side = root.getAttributeOr(String(sideNames[size_t(i)]), String(u"allies"));
            !(side == String(u"allies") || side == String(u"axis"))) {
            why = Format(u"has %s=\"%s\", which is neither allies nor axis", sideNames[size_t(i)].c_str(), side.c_str());
            return false;
        }
    // What the unit readers take of a unit; a name they do not know would
    // leave its value to a default.
    static constexpr ConfigFieldRule kUnit[] = {
        {u"type", K::kText},       {u"side", K::kText},    {u"x", K::kDouble, true},  {u"y", K::kDouble, true},
        {u"rot", K::kDouble, true}, {u"player", K::kInt},  {u"id", K::kText},         {u"form", K::kText},
        {u"charge", K::kInt},      {u"maxH", K::kFloat},   {u"planetype", K::kText},  {u"reserved", K::kText}};
    static constexpr const char16_t* kSections[] = {u"SQUADS", u"TANKS",     u"TRUCKS", u"ARMOREDCARS",
                                                    u"GUNS",   u"AIRPLANES", u"BOATS"};
    // Sections the level save writes for the type list alone; the AI world
    // does not read them.
    static constexpr const char16_t* kTypeListSections[] = {u"TRACKS", u"ARMORED_CARS", u"VEHICLES"};
    const auto named = [](const ConfigNode& section, const auto& names) {
        return std::any_of(std::begin(names), std::end(names),
                           [&section](const char16_t* name) { return section.name == String(name); });
    };
    for (const ConfigNode& section : root.children) {
        const bool read = named(section, kSections);
        if (!read && !named(section, kTypeListSections)) {
            why = Format(u"has a section %s, which no reader takes", section.name.c_str());
            return false;
        }
        // The readers take a section of a name once and a save writes one:
        // which copy was meant is not known.
        if (&section != &*std::find_if(root.children.begin(), root.children.end(),
                                       [&section](const ConfigNode& s) { return s.name == section.name; })) {
            why = Format(u"has the section %s twice", section.name.c_str());
            return false;
        }
        if (!AttributesRead(section, {}, why))
            return false;
        for (const ConfigNode& unit : section.children) {
            if (!AttributesRead(unit, kUnit, why)) {
                why = section.name.str() + u"/" + unit.name.str() + u": " + why;
                return false;
            }
            // A unit placed there would reach no reader, and no save.
            if (!read && !IsSoldierSetTypeListEntry(unit)) {
                why = Format(u"has a unit placed in %s, which no reader takes", section.name.c_str());
                return false;
            }
            if (!unit.children.empty()) {
                why = Format(u"has elements inside %s/%s", section.name.c_str(), unit.name.c_str());
                return false;
            }
            if (!read)
                continue;
            const auto bad = [&](const char16_t* attribute) {
                why = Format(u"has %s/%s with %s=\"%s\", which is no number it can take", section.name.c_str(),
                             unit.name.c_str(), attribute, unit.getAttributeOr(String(attribute), String()).c_str());
                return false;
            };
            // As the unit readers take them: the place and heading narrowed
            // from a double, the altitude read as a float.
            for (const char16_t* real : {u"x", u"y", u"rot"}) {
                double value = 0.0;
                if (unit.readNumber(String(real), value) == ConfigNumber::kMalformed || !std::isfinite(float(value)))
                    return bad(real);
            }
            float altitude = 0.0f;
            if (unit.readNumber(String(u"maxH"), altitude) == ConfigNumber::kMalformed)
                return bad(u"maxH");
            int32_t player = 0, charge = 0;
            if (unit.readNumber(String(u"player"), player) == ConfigNumber::kMalformed || player < 0 ||
                player > players)
                return bad(u"player");
            if (unit.readNumber(String(u"charge"), charge) == ConfigNumber::kMalformed)
                return bad(u"charge");
        }
    }
    return true;
}

std::vector<PlacedUnitElement> PlacedUnitsOf(const ConfigNode& root) {
    std::vector<PlacedUnitElement> placed;
    for (const ConfigNode& section : root.children)
        for (const ConfigNode& element : section.children)
            if (!IsSoldierSetTypeListEntry(element))
                placed.push_back(PlacedUnitElement{section.name, element});
    return placed;
}

std::string SoldierSetText(const SoldierSetHead& head, const std::vector<CEditorUnit*>& units,
                           const std::vector<CEditorSquad*>& squads, const std::vector<PlacedUnitElement>& placed) {
    // Names by section, each once, in first-seen order.
    std::vector<WString> names[8];
    std::vector<WString> squadNames;
    for (const CEditorUnit* unit : units) {
        const CWorldObject* model = unit ? unit->GetObject() : nullptr;
        if (model && unit->mInfo.kind >= 1 && unit->mInfo.kind <= 7)
            AddOnce(names[unit->mInfo.kind], model->GetName().str());
    }
    for (const CEditorSquad* squad : squads)
        AddOnce(squadNames, UnitText(squad->mInfo.typeString1));

    // The units placed in the AI world share the sections of the type list:
    // the file is the level's one unit set.
    std::vector<bool> written(placed.size(), false);
    auto placedLines = [&](const char* section) {
        std::string lines;
        const String name(Utf8ToWide(section));
        for (size_t i = 0; i < placed.size(); ++i)
            if (!written[i] && placed[i].section == name) {
                lines += "\t\t" + ElementText(placed[i].element) + "\n";
                written[i] = true;
            }
        return lines;
    };

    const int32_t players = std::clamp(head.players, 0, LevelInfo::kMaxPlayers);
    std::string set = Printf("<SOLDIER_SET players=\"%i\" ", players);
    set += "script=\"" + AttributeText(head.script) + "\" ";
    for (int32_t k = 1; k <= players; ++k)
        set += Printf("player%iside=\"%s\" ", k, head.sides[k - 1] ? "axis" : "allies");
    set += "includes=\"" + AttributeText(head.includes) + "\">\n\n";
    auto section = [&set](const char* name, const std::string& lines) {
        if (!lines.empty())
            set += std::string("\n\t<") + name + ">\n" + lines + "\t</" + name + ">\n\n";
    };
    std::string squadLines;
    for (const WString& n : squadNames)
        squadLines += "\t\t<SQUAD type=\"" + AttributeText(n) + "\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\"/>\n";
    section("SQUADS", squadLines + placedLines("SQUADS"));
    for (int kind : kSectionOrder) {
        const KindEntry& k = kKinds[kind];
        std::string lines;
        int index = 0;
        for (const WString& n : names[kind]) {
            if (kind == 4)
                lines += std::string("\t\t<") + k.element + Printf(" reserved=\"1\" id=\"az1pl%i\" type=\"", index) +
                         AttributeText(n) +
                         "\" planetype=\"divebomber\" maxH=\"110\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\" charge=\"10\" />\n";
            else
                lines += std::string("\t\t<") + k.element + " type=\"" + AttributeText(n) +
                         "\" side=\"0\" x=\"0\" y=\"0\" rot=\"0\" charge=\"1000\"/>\n";
            ++index;
        }
        section(k.section, lines + placedLines(k.section));
    }
    // The sections of placed units the type list has no name for.
    for (size_t i = 0; i < placed.size(); ++i)
        if (!written[i]) {
            const std::string name = WideToUtf8(placed[i].section.str());
            section(name.c_str(), placedLines(name.c_str()));
        }
    set += "\r\n</SOLDIER_SET>\r\n";
    return set;
}

void CEditorManager::MakeScriptNames() {
    // Every unit's own name and every name made before are taken.
    std::set<WString> taken;
    for (const CEditorUnit* unit : mUnits)
        taken.insert({UnitText(unit->mInfo.name), unit->mMadeName});
    for (const CEditorSquad* squad : mSquads)
        taken.insert({UnitText(squad->mInfo.name), squad->mMadeName});
    const auto make = [&taken](WString& made, const WString& own, const WString& base) {
        if (!own.empty() || !made.empty())
            return;
        made = base;
        for (int n = 2; taken.count(made); ++n)
            made = base + Format(u"_%i", n);
        taken.insert(made);
    };
    // The number is the unit's place among the units of its kind (the
    // squads with members), as the script has always counted them.
    int counters[8] = {};
    for (CEditorUnit* unit : mUnits) {
        const int32_t kind = unit->mInfo.kind;
        if (!unit->GetObject() || kind < 0 || kind > 7)
            continue;
        make(unit->mMadeName, UnitText(unit->mInfo.name),
             Utf8ToWide(Printf("%s%i", kKinds[kind].prefix, counters[kind]++)));
    }
    int squadCount = 0;
    for (CEditorSquad* squad : mSquads) {
        if (squad->GetMembers().empty())
            continue;
        make(squad->mMadeName, UnitText(squad->mInfo.name), Utf8ToWide(Printf("Squad_%i", squadCount++)));
    }
}

bool CEditorManager::GenerateSoldierSet(const LevelInfo& info, const WString& scriptPath, const WString& soldierSetPath,
                                        ALevelFileSink* sink) {
    // The script and includes the open level read; without a level read
    // (a unit set made apart), the file this save already holds, else the
    // one on disk.
    SoldierSetHead head = mSoldierSetHead;
    if (!mHaveSoldierSetHead) {
        MemFile bytes;
        if ((sink && sink->ReadPending(String(soldierSetPath), bytes)) || ReadAssetFile(String(soldierSetPath), bytes))
            ParseSoldierSet(bytes.GetData(), size_t(bytes.GetSize()), head);
    }
    head.players = std::clamp(info.players, 0, LevelInfo::kMaxPlayers);
    std::copy(std::begin(info.sides), std::end(info.sides), std::begin(head.sides));

    std::vector<PlacedUnitElement> placed;
    if (const LevelHookSet& hooks = LevelHooks(); hooks.placedUnits)
        placed = hooks.placedUnits();
    else
        LevelHookMissing(u"the units placed in the AI world");
    const std::string set = SoldierSetText(head, mUnits, mSquads, placed);

    std::string lua = "\r\nfunction init ()\r\n";
    // The script reaches its units by name: the name given to a unit, as the
    // units file keeps it (the editor gives each its own), else the name
    // made for it once (MakeScriptNames); each taken once.
    MakeScriptNames();
    std::set<WString> spawned;
    auto spawnName = [&spawned](const WString& typed, const WString& made) {
        const WString base = typed.empty() ? made : typed;
        WString name = base;
        for (int n = 2; spawned.count(name); ++n)
            name = base + Format(u"_%i", n);
        spawned.insert(name);
        return name;
    };
    for (const CEditorUnit* unit : mUnits) {
        const CWorldObject* model = unit ? unit->GetObject() : nullptr;
        const int32_t kind = unit ? unit->mInfo.kind : -1;
        if (!model || kind < 0 || kind > 7)
            continue;
        const Vector3& p = model->GetPosition();
        lua += "\tunit.spawnVehicle(" + LuaStringLiteral(spawnName(UnitText(unit->mInfo.name), unit->mMadeName)) + ", " +
               LuaStringLiteral(model->GetName().str()) +
               Printf(", %i, %i, %i, %i, %s)\r\n", int(p.x), int(p.y), TurnDegrees(model), unit->mInfo.side,
                      kKinds[kind].type);
    }
    for (const CEditorSquad* squad : mSquads) {
        if (squad->GetMembers().empty())
            continue;
        const CWorldObject* first = squad->GetMembers().front();
        const Vector3& p = first->GetPosition();
        lua += "\tunit.spawnSquad(" + LuaStringLiteral(spawnName(UnitText(squad->mInfo.name), squad->mMadeName)) + ", " +
               LuaStringLiteral(UnitText(squad->mInfo.typeString1)) +
               Printf(", %i, %i, %0.1f, %i)\r\n", int(p.x), int(p.y), double(TurnDegrees(first)), squad->mInfo.side);
    }
    lua += "end\r\n\r\nfunction main ()\r\n\r\nend\r\n";
    lua += "\r\nfunction win ()\r\nend\r\n\r\nfunction defeat ()\r\n\r\nend\r\n";

    bool ok = WriteLevelFile(sink, soldierSetPath, set.data(), set.size());
    if (!ok)
        CLogger::Instance().Write(String(Format(u"[Editor::GenerateSoldierSet] Can't write \"%s\"\n",
                                                soldierSetPath.c_str())),
                                  kLogMain);
    if (!WriteLevelFile(sink, scriptPath, lua.data(), lua.size())) {
        CLogger::Instance().Write(
            String(Format(u"[Editor::GenerateSoldierSet] Can't write \"%s\"\n", scriptPath.c_str())), kLogMain);
        ok = false;
    }
    return ok;
}

// The unit set file's seven unit readers (docs/formats/soldierset.md): one
// element of a section in, a named unit of the section's class with its
// player out, not yet registered.
#include <cmath>
#include <string>
#include <string_view>

#include "Engine/ai/UnitSet.h"
#include "Engine/core/Config.h"
#include "Engine/core/Logger.h"
#include "Engine/models/ModelsPool.h"
#include "Engine/units/Soldier.h"
#include "Engine/units/Squad.h"
#include "Engine/units/UnitFactory.h"
#include "Engine/units/Vehicle.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// What every unit element carries.
struct Placement {
    Point2d position;
    float rotation = 0.0f;
    int32_t player = 0;
};

void LogSkipped(const WString& file, const ConfigNode& element, const WString& why) {
    CLogger::Instance().Writef(kLogAI, u"[soldierset] \"%s\": %s %s: skipped\n", file.c_str(), element.name.c_str(),
                               why.c_str());
}

// x, y and rot (missing ones logged by the key, 0), the heading in radians,
// and the player (0 when missing). False, logged, for a player the level
// does not have or that is no whole number, or a place or heading that is
// not a number (the lenient reading took "300,5" for 300 and "abc" for 0).
bool ReadPlacement(const ConfigNode& element, int32_t playerCount, const WString& file, Placement& out) {
    // Made once: every unit of the file asks for the same four names.
    static const String kX(u"x"), kY(u"y"), kRot(u"rot"), kPlayer(u"player");
    out.player = 0;
    if (element.readNumber(kPlayer, out.player) == ConfigNumber::kMalformed) {
        LogSkipped(file, element,
                   u"player \"" + element.getAttributeOr(kPlayer, String()).str() + u"\" is not a whole number");
        return false;
    }
    // Unsigned, so a negative player is refused too.
    if (uint32_t(out.player) >= uint32_t(playerCount)) {
        CLogger::Instance().Writef(kLogAI, u" possible [0..%d] player ID\n", playerCount - 1);
        return false;
    }
    float x = 0.0f, y = 0.0f, rot = 0.0f;
    if (!CUnitSet::readCoordinate(element, kX, x) || !CUnitSet::readCoordinate(element, kY, y) ||
        !CUnitSet::readCoordinate(element, kRot, rot)) {
        LogSkipped(file, element, u"at no place (x, y or rot is not a number)");
        return false;
    }
    out.position = Point2d{x, y};
    out.rotation = float(double(rot) * kDegreesToRadians);
    return true;
}

// The `id`, else the prefix and a number no live unit's default name has,
// written out directly: a format pass per unit cost more than the rest of
// its naming.
void NameUnit(CUnit& unit, const ConfigNode& element, std::u16string_view prefix, int32_t& counter) {
    static const String kId(u"id");
    String name = element.getAttributeOr(kId, String());
    if (name.IsEmpty()) {
        WString text(prefix);
        for (const char digit : std::to_string(++counter)) text += char16_t(digit);
        name = String(std::move(text));
    }
    unit.mName = std::move(name);
}

// A vehicle of a class the factory builds; a type without model is refused
// (a unit without model cannot be drawn, moved or hit).
std::unique_ptr<CUnit> LoadVehicle(CUnitSet& world, const ConfigNode& element, int32_t kind, const char16_t* section,
                                   std::u16string_view prefix, bool typeOptional) {
    const String type = typeOptional ? element.getAttributeOr(String(u"type"), String())
                                     : element.getAttribute(String(u"type"));
    Placement at;
    if (!ReadPlacement(element, world.mPlayerCount, world.mUnitSetFile, at)) return nullptr;
    std::unique_ptr<CVehicle> vehicle = CreateVehicle(kind, nullptr, at.position, at.rotation, type.str());
    if (!vehicle) {
        CLogger::Instance().Writef(kLogAI, u"[soldierset] %s of type \"%s\" has no model: skipped\n", section,
                                   type.c_str());
        return nullptr;
    }
    NameUnit(*vehicle, element, prefix, world.mDefaultNameCounter);
    vehicle->SetPlayer(at.player);
    return vehicle;
}

}  // namespace

namespace {
constexpr const char16_t* kPlaneRoles[] = {u"reconnaissance", u"bomber", u"divebomber", u"fighter", u"battleplane"};
}

bool CUnitSet::readCoordinate(const ConfigNode& element, const String& name, float& out) {
    double value = 0.0;
    switch (element.readNumber(name, value)) {
    case ConfigNumber::kRead: out = float(value); return std::isfinite(out);
    case ConfigNumber::kMissing: out = float(element.getAttributeAsFloat(name)); return true;
    case ConfigNumber::kMalformed: break;
    }
    return false;
}

int32_t CUnitSet::planeRoleFromName(const String& name) {
    for (int32_t i = 0; i < 5; ++i)
        if (name.str() == kPlaneRoles[i]) return i;
    return 0;
}

const char16_t* CUnitSet::planeRoleName(int32_t role) { return kPlaneRoles[uint32_t(role) < 5u ? role : 0]; }

int32_t CUnitSet::formationFromName(const String& name) {
    static constexpr const char16_t* kFormations[] = {u"sqfrmRand1", u"sqfrmRand2", u"sqfrmRand3"};
    for (int32_t i = 0; i < 3; ++i)
        if (name.str() == kFormations[i]) return i;
    return -1;
}

std::unique_ptr<CUnit> CUnitSet::loadSquad(const ConfigNode& element) {
    Placement at;
    if (!ReadPlacement(element, mPlayerCount, mUnitSetFile, at)) return nullptr;
    const String type = element.getAttribute(String(u"type"));
    CModelsPool* pool = UnitModelsPool();
    if (!pool || !pool->GetSquadInfo(type)) {
        LOG_ERROR(kLogCrash, String(Format(u"Squad info not found for %s. CRASH possible\n", type.c_str())));
        return nullptr;
    }
    // Read for its code; a loaded squad keeps the formation it is made with.
    (void)formationFromName(element.getAttributeOr(String(u"form"), String(u"sqfrmRand1")));
    auto squad = std::make_unique<CSquad>(nullptr, at.position, at.rotation, type);
    NameUnit(*squad, element, u"squad_", mDefaultNameCounter);
    squad->SetPlayer(at.player);
    return squad;
}

std::unique_ptr<CUnit> CUnitSet::loadTank(const ConfigNode& element) {
    return LoadVehicle(*this, element, kUnitTank, u"tank", u"tank_", false);
}

std::unique_ptr<CUnit> CUnitSet::loadTruck(const ConfigNode& element) {
    return LoadVehicle(*this, element, kUnitTruck, u"truck", u"truck_", true);
}

std::unique_ptr<CUnit> CUnitSet::loadArmoredCar(const ConfigNode& element) {
    return LoadVehicle(*this, element, kUnitArmoredCar, u"armoured car", u"arm_car_", false);
}

std::unique_ptr<CUnit> CUnitSet::loadGun(const ConfigNode& element) {
    return LoadVehicle(*this, element, kUnitGun, u"gun", u"gun_", false);
}

std::unique_ptr<CUnit> CUnitSet::loadPlane(const ConfigNode& element) {
    PlaneSpec plane;
    plane.type = element.getAttribute(String(u"type")).str();
    Placement at;
    if (!ReadPlacement(element, mPlayerCount, mUnitSetFile, at)) return nullptr;
    const String kCharge(u"charge"), kMaxH(u"maxH");
    switch (element.readNumber(kCharge, plane.charge)) {
    case ConfigNumber::kRead: break;
    case ConfigNumber::kMissing: plane.charge = element.getAttributeAsInt(kCharge); break;  // logged, 0
    case ConfigNumber::kMalformed:
        LogSkipped(mUnitSetFile, element,
                   u"charge \"" + element.getAttributeOr(kCharge, String()).str() + u"\" is not a whole number");
        return nullptr;
    }
    float maxHeight = 150.0f;
    if (element.readNumber(kMaxH, maxHeight) == ConfigNumber::kMalformed) {
        LogSkipped(mUnitSetFile, element,
                   u"maxH \"" + element.getAttributeOr(kMaxH, String()).str() + u"\" is not a number");
        return nullptr;
    }
    plane.maxHeight = maxHeight;
    plane.role = planeRoleFromName(element.getAttributeOr(String(u"planetype"), String(u"reconnaissance")));
    plane.position = at.position;
    plane.rotation = at.rotation;
    const auto& maker = PlaneMaker();
    std::unique_ptr<CUnit> unit = maker ? maker(plane) : nullptr;
    if (!unit) {
        CLogger::Instance().Writef(kLogAI, u"[soldierset] plane of type \"%s\": %s: skipped\n", plane.type.c_str(),
                                   maker ? u"no model" : u"planes are not built");
        return nullptr;
    }
    NameUnit(*unit, element, u"plane_", mDefaultNameCounter);
    unit->SetPlayer(at.player);
    return unit;
}

std::unique_ptr<CUnit> CUnitSet::loadBoat(const ConfigNode& element) {
    const String type = element.getAttribute(String(u"type"));
    Placement at;
    if (!ReadPlacement(element, mPlayerCount, mUnitSetFile, at)) return nullptr;
    const auto& maker = BoatMaker();
    std::unique_ptr<CUnit> unit = maker ? maker(at.position, at.rotation, type.str()) : nullptr;
    if (!unit) {
        CLogger::Instance().Writef(kLogAI, u"[soldierset] boat of type \"%s\": %s: skipped\n", type.c_str(),
                                   maker ? u"no model" : u"boats are not built");
        return nullptr;
    }
    NameUnit(*unit, element, u"boat_", mDefaultNameCounter);
    unit->SetPlayer(at.player);
    return unit;
}

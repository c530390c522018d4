/*
 * Turns one order for a group into separate orders for its members and tracks when the group's own
 * order is finished. A movement handler works out a point for each member, posts the orders, then
 * starts the members through RunMembers. Wave, wedge and cover orders stay current afterwards;
 * FinishOrderAtRest watches for the members to fall idle and then repeats a staged order or ends
 * it. The position these steps measure from is shared state, set from the middle member or from
 * the mean of the mobile ones. Much of the rest hands a call on to the members.
 */
#include "Engine/units/ComplexElement.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "Engine/core/SaveBuffer.h"
#include "Engine/interface/GameManager.h"
#include "Engine/math/Random.h"
#include "Engine/units/UnitWorld.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The posture a squad walks to its piece of a line in (WalkAlert).
constexpr int32_t kLinePosture = 3;
// A member's speed on a line without the stage flag.
constexpr double kUnstagedSpeed = 4.0;

// The point k times v away from p; k is a distance only when v has length 1, as the directions
// passed here have.
Point2d Along(const Point2d& p, const Point2d& v, double k) { return {p.x + v.x * k, p.y + v.y * k}; }

}  // namespace

CComplexElement::CComplexElement() : CUnit(nullptr, Point2d{}, 0.0f) { mKind = kUnitGroup; }

CComplexElement::~CComplexElement() = default;

// ---- the record

int CComplexElement::Save(CSaveBuffer* b) {
    const uint8_t flags = uint8_t((mOrders.GetCurrent() ? kUnderWay : 0) | (mStaged ? kStagedFlag : 0));
    return CUnit::Save(b) && b->Write1(uint8_t(kVersion)) && b->Write1(flags);
}

int CComplexElement::Load(CSaveBuffer* b) {
    int8_t version = 0;
    uint8_t flags = 0;
    // The reads run left to right and stop at the first failure, so the base record must come
    // first. The two known bits add up to 3, hence a flags value of 4 or more is refused.
    if (!CUnit::Load(b) || mKind != kUnitGroup || !b->Read1(version) || version > kVersion || !b->Read1(flags) ||
        flags > (kUnderWay | kStagedFlag))
        return 0;
    mStaged = (flags & kStagedFlag) != 0;
    // A current order is the front one; without orders nothing is under way.
    if (flags & kUnderWay) mOrders.First();
    return 1;
}

// ---- members

void CComplexElement::AddMember(CUnit* unit, bool adopt) {
    if (!unit) return;
    // The list is still empty here, so SetPlayer sets the group's player and touches no member.
    if (mMembers.empty()) SetPlayer(unit->mPlayer);
    mMembers.push_back(unit);
    StandOnMiddleMember();
    if (adopt && !unit->mParent) unit->mParent = this;
}

void CComplexElement::RemoveAllMembers() {
    for (CUnit* m : mMembers)
        if (m->mParent == this) m->mParent = nullptr;
    // Emptied before ClearOrders, which passes the call on to listed members; the released units
    // therefore keep their orders.
    mMembers.clear();
    ClearOrders();
}

int32_t CComplexElement::PurgeDeadMembers() {
    return int32_t(std::erase_if(mMembers, [](const CUnit* m) { return m->mDead; }));
}

void CComplexElement::SyncFormation() {
    mFormationKind = mMembers.empty() ? 0 : mMembers.front()->mFormationKind;
    for (CUnit* m : mMembers) m->SetFormationKind(mFormationKind);
}

// Members at (0, 0) and (10, 0) with a blocked one at (50, 0) put the group at (5, 0); the blocked
// one counts neither in the sum nor in n.
void CComplexElement::FollowMembers() {
    Point2d sum;
    int32_t n = 0;
    for (CUnit* m : mMembers) {
        if (m->IsMovementBlocked()) continue;
        sum = sum.Add(m->mPosition);
        ++n;
    }
    if (n > 0) mPosition = {sum.x / n, sum.y / n};
}

bool CComplexElement::AnyMemberBusy() const {
    return std::any_of(mMembers.begin(), mMembers.end(), [](CUnit* m) { return m->IsBusy(); });
}

void CComplexElement::FinishOrderAtRest(double t) {
    const CTarget* current = mOrders.GetCurrent();
    if (!current || AnyMemberBusy()) return;
    // The type is tested as well because mStaged keeps its value from the last wave or wedge, and
    // a cover order does not reset it.
    if ((current->mType == kTgtWave || current->mType == kTgtWedge) && mStaged) {
        // The same order again, from where the line now stands; a stage none
        // of the members takes up (they refuse the walk) ends the order.
        mOrders.ClearCurrent();
        if (!Run(t) || AnyMemberBusy()) return;
    }
    OrderDone(t);
}

// Needs at least one member. The index rounds down: of four members it is the third, of three the
// second.
void CComplexElement::StandOnMiddleMember() { mPosition = mMembers[mMembers.size() / 2]->mPosition; }

void CComplexElement::RunMembers(double t) {
    // Every order is posted before the first member starts.
    for (size_t i = 0; i < mMembers.size(); ++i) mMembers[i]->Run(t);
}

Point2d CComplexElement::WayTo(const Point2d& point) const {
    const Point2d v = point.Sub(mPosition);
    const double length = v.Length();
    // Too short a way has no usable direction and would divide by almost zero, so the heading
    // stands in.
    if (length < 1e-7) return {std::cos(double(mRotation)), std::sin(double(mRotation))};
    return {v.x / length, v.y / length};
}

// ---- update

void CComplexElement::Update(double t) {
    if (mDead) return;
    for (size_t i = 0; i < mMembers.size(); ++i)
        if (!mMembers[i]->mDead) mMembers[i]->Update(t);
    // Purged before FollowMembers, so that a member that died in this step no longer pulls on the
    // group's position.
    PurgeDeadMembers();
    if (mMembers.empty()) {
        mDead = true;
        // A group slot owns its group until the AI world's pass deletes it;
        // a group registered as a unit leaves now.
        if (mID >= AUnitWorld::kFirstUnitId) LeaveWorld();
        return;
    }
    FollowMembers();
    FinishOrderAtRest(t);
}

// ---- formations

void CComplexElement::Scatter(const Point2d& point, double speed, bool turn, float heading) {
    // Needs at least one member, since size() - 1 is unsigned and would wrap on an empty list.
    // Five members give a radius of 20; a single one gives 0 and goes straight to the point.
    const double radius = std::sqrt(double(mMembers.size() - 1)) * kScatterStep;
    TracedRandom().SetSeed(kScatterSeed);
    for (CUnit* m : mMembers) {
        // Two statements fix the order of the draws; as arguments of one call their order would be
        // unspecified and the repeatable scatter could change.
        const double r1 = TracedRand();
        const double r2 = TracedRand();
        // Squaring pushes members outward: r1 = 0.5 with a radius of 20 gives a distance of 15,
        // not 10.
        const double distance = (1.0 - r1 * r1) * radius;
        const double angle = 2.0 * kPi * r2 - kPi / 2.0;
        m->AddPath({point.x + distance * std::cos(angle), point.y + distance * std::sin(angle)}, 1, speed);
        if (turn) m->AddRotate(heading);
    }
}

void CComplexElement::PlaceOnLine(Line kind, const Point2d& centre, const Point2d& way, double heading, bool flag,
                                  double speed) {
    const size_t n = mMembers.size();
    // The first frontage is left out, so for equal members this is the distance between the
    // centres of the two end ones. Three members of frontage 10 give 2 * 10 + 2 * 10 = 40, and
    // steps of 20 then fill it exactly.
    const double width = GetFrontage();
    // The heading less a quarter turn: heading 0 gives (0, -1). With width 40 around (0, 0), a is
    // then (0, 20) and b is (0, -20).
    const Point2d e{std::cos(heading - kPi / 2.0), std::sin(heading - kPi / 2.0)};
    const Point2d a = Along(centre, e, -width / 2.0);
    const Point2d b = Along(centre, e, width / 2.0);
    // Start from the end that keeps the members from crossing.
    const Point2d& first = mMembers.front()->mPosition;
    const Point2d& last = mMembers.back()->mPosition;
    // Compares the summed distances of the two end members for both ways round; a tie starts from
    // b.
    const bool fromB = Distance(first, b) + Distance(last, a) <= Distance(first, a) + Distance(last, b);
    Point2d p = fromB ? b : a;
    const Point2d step = fromB ? Point2d{-e.x, -e.y} : e;
    // A wedge moves members back against the way by their index distance from n / 2. Four members
    // with a width of 60 drop back 80, 40, 0 and 40. Squads are not moved back.
    const bool wedge = kind == Line::Wedge || kind == Line::DeployWedge;
    const bool deploy = kind == Line::DeployLine || kind == Line::DeployWedge;
    const float facing = float(heading);
    // The float's bits are carried unchanged in an integer; a numeric cast would cut a heading of
    // 1.57 to 1.
    const int32_t headingBits = std::bit_cast<int32_t>(facing);
    for (size_t i = 0; i < n; ++i) {
        CUnit* m = mMembers[i];
        const double frontage = m->GetFrontage();
        if (m->mKind == kUnitSquad) {
            // A squad spreads its soldiers along its piece of the straight line.
            m->AddPathToLine(Along(p, e, -frontage / 2.0), Along(p, e, frontage / 2.0), headingBits, kLinePosture);
        } else {
            // A wedge's point is at member n / 2; the others trail behind it.
            const Point2d target =
                wedge ? Along(p, way, -std::fabs(double(i) - double(n) / 2.0) * width / 1.5) : p;
            // A deployment uses the pace it was given. Otherwise soldiers, and any member under
            // the flag, get 0, and the rest get the fixed speed.
            const double pace = deploy ? speed : (m->mKind == kUnitSoldier || flag) ? 0.0 : kUnstagedSpeed;
            m->AddPath(target, 1, pace);
            if (kind == Line::DeployLine && m->mKind != kUnitSoldier) m->AddRotate(facing);
        }
        // Advances by this member's own frontage plus the gap, so wide members push the following
        // ones further along.
        p = Along(p, step, frontage + kGap);
    }
}

bool CComplexElement::OnPath(double t, const Point2d& point, double speed) {
    if (mMembers.empty()) return false;
    StandOnMiddleMember();
    Scatter(point, speed, false, 0.0f);
    RunMembers(t);
    // False although the members were started: the group does not keep a path order current,
    // unlike a wave or wedge.
    return false;
}

bool CComplexElement::OnApproachPnt(double t, const Point2d& point) {
    // The same point goes to each member, with no spreading.
    for (CUnit* m : mMembers) m->AddApproachPnt(point);
    RunMembers(t);
    return false;
}

bool CComplexElement::OnWave(double t, const Point2d& point, bool flag, double) {
    if (mMembers.empty()) return false;
    // Must come before WayTo and the stage distance, which both measure from mPosition. Without
    // the flag the position is left as it was.
    if (flag) StandOnMiddleMember();
    const Point2d way = WayTo(point);
    // With the flag the line forms at most one stage ahead; the order stays
    // current and is given again for the next stage.
    const bool staged = flag && Distance(mPosition, point) >= kWaveStage;
    // Kept beyond this call because FinishOrderAtRest reads it to decide on another stage, and
    // Save records it.
    mStaged = staged;
    // For a point 250 away the first centre lies 100 ahead. If the group then stands there, the
    // next stage is 100 again and the last one covers the remaining 50.
    const Point2d centre = staged ? Along(mPosition, way, kWaveStage) : point;
    PlaceOnLine(Line::Wave, centre, way, std::atan2(way.y, way.x), flag, 0.0);
    RunMembers(t);
    return true;
}

bool CComplexElement::OnWedge(double t, const Point2d& point, bool flag, double) {
    if (mMembers.empty()) return false;
    if (flag) StandOnMiddleMember();
    const Point2d way = WayTo(point);
    // Staged as the wave is: the order stays current until the wedge has
    // gone its whole way, stage by stage.
    const bool staged = flag && Distance(mPosition, point) >= kWedgeStage;
    mStaged = staged;
    const Point2d centre = staged ? Along(mPosition, way, kWedgeStage) : point;
    PlaceOnLine(Line::Wedge, centre, way, std::atan2(way.y, way.x), flag, 0.0);
    RunMembers(t);
    return true;
}

bool CComplexElement::OnDeploy(double t, const Point2d& point, float heading, double speed) {
    if (mMembers.empty()) return false;
    // The slowest member sets the pace; a slower speed given is kept.
    double pace = GetMaxSpeed();
    // With a slowest member of speed 8, a given 5 is kept, while 12 or 0 leaves 8.
    if (speed > 0.0 && speed < pace) pace = speed;
    // The way comes from the heading asked for, not from where the group stands, so the line faces
    // the same way whichever side it arrives from.
    const Point2d way{std::cos(double(heading)), std::sin(double(heading))};
    if (mFormationKind == kFormationWedge) {
        PlaceOnLine(Line::DeployWedge, point, way, double(heading), false, pace);
    } else if (mFormationKind == kFormationLine) {
        PlaceOnLine(Line::DeployLine, point, way, double(heading), false, pace);
    } else {
        StandOnMiddleMember();
        Scatter(point, pace, true, heading);
    }
    RunMembers(t);
    return false;
}

bool CComplexElement::OnCover(double t, const Point2d&) {
    if (mMembers.empty()) return false;
    StandOnMiddleMember();
    for (CUnit* m : mMembers) {
        if (m->mKind == kUnitGroup || m->mKind == kUnitSquad)
            m->AddCover(m->mPosition);
        else if (m->mTypeFlag & kTypeVehicle)
            m->AddDyking();
        else
            break;  // a lone soldier: the rest get nothing
    }
    RunMembers(t);
    // True keeps the order current until FinishOrderAtRest finds the members idle.
    return true;
}

// ---- moves the scripts and editors give

void CComplexElement::MoveToAndTurn(double t, const Point2d& point, float heading) {
    SetPursuit(nullptr, kPursuitDistance);
    // Has to precede Run, because OnDeploy chooses line, wedge or scatter by the formation kind
    // set here.
    SyncFormation();
    AddDeploy(point, heading, 0.0);
    Run(t);
}

void CComplexElement::MoveTo(double t, const Point2d& point, int32_t kind) {
    SetPursuit(nullptr, kPursuitDistance);
    SyncFormation();
    switch (kind) {
    case 0: AddPath(point, 1, 0.0); break;
    case 2: AddWave(point, true, 0.0); break;
    case 3: AddWedge(point, true, 0.0); break;
    // An unknown kind posts no order, yet the pursuit has been cleared and the formation kind
    // shared out by now.
    default: return;
    }
    Run(t);
}

void CComplexElement::WaveTo(double t, const Point2d& point) {
    AddWave(point, true, 0.0);
    Run(t);
}

// ---- answers from the members

double CComplexElement::GetMaxSpeed() {
    // The starting value is larger than or equal to any finite speed, so the first member's speed
    // replaces it.
    double speed = DBL_MAX;
    for (CUnit* m : mMembers) speed = std::min(speed, m->GetMaxSpeed());
    return speed;
}

double CComplexElement::GetDepth() {
    double depth = 0.0;
    for (CUnit* m : mMembers) depth += m->GetDepth();
    return depth;
}

double CComplexElement::GetFrontage() {
    // Also keeps size() - 1 below from wrapping around on an empty list.
    if (mMembers.empty()) return 0.0;
    double frontage = 0.0;
    for (size_t i = 1; i < mMembers.size(); ++i) frontage += mMembers[i]->GetFrontage();
    return frontage + kGap * double(mMembers.size() - 1);
}

WString CComplexElement::GetTypeName() {
    // Once found, the name is not worked out again, even if the membership changes later.
    if (!mTypeName.empty()) return mTypeName;
    if (mMembers.empty()) {
        mTypeName = u"default";
        return mTypeName;
    }
    std::vector<WString> names;
    names.reserve(mMembers.size());
    for (CUnit* m : mMembers) names.push_back(m->GetTypeName());
    size_t best = 0, bestCount = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // Counting from i onward gives a name its full count at its first appearance and less at
        // later ones. For A, B, B, A the A scores 2 first, and B's 2 does not beat it, so A wins.
        const size_t count = size_t(std::count(names.begin() + std::ptrdiff_t(i), names.end(), names[i]));
        if (count > bestCount) {
            best = i;
            bestCount = count;
        }
    }
    mTypeName = names[best];
    return mTypeName;
}

// ---- registration

void CComplexElement::AddToWorld(AUnitWorld* world) {
    if (!world) return;
    if (!mName.IsEmpty()) world->registerUnit(mName, this);
    for (size_t i = 0; i < mMembers.size(); ++i) {
        CUnit* m = mMembers[i];
        // Named before AddToWorld, so the member joins the world under its new name. The number is
        // the place in the list, named members included: the third member of "g" becomes "g.2".
        if (m->mName.IsEmpty() && !mName.IsEmpty()) m->mName = String(Format(u"%s.%d", mName.c_str(), int32_t(i)));
        m->AddToWorld(world);
    }
}

// ---- passed on to the members

void CComplexElement::Stop(double t) {
    SetPursuit(nullptr, kPursuitDistance);
    for (CUnit* m : mMembers) m->Stop(t);
    ClearOrders();
}

void CComplexElement::Halt() {
    for (CUnit* m : mMembers) m->Halt();
    ClearOrders();
}

void CComplexElement::Defer(double t) {
    for (CUnit* m : mMembers) m->Defer(t);
    // Moved rather than cleared, so Resume can hand the same orders back.
    mDeferredOrders.MoveFrom(mOrders);
}

bool CComplexElement::Resume(double t) {
    // The members take up their parked orders before the group's Run can post new ones to them.
    for (CUnit* m : mMembers) m->Resume(t);
    if (!mDeferredOrders.IsEmpty()) {
        mOrders.MoveFrom(mDeferredOrders);
        Run(t);
    }
    return IsBusy() || AnyMemberBusy();
}

// Does not set the group's own mDead; Update does that once its purge leaves no member.
void CComplexElement::Delete() {
    for (CUnit* m : mMembers) m->Delete();
    ClearOrders();
}

void CComplexElement::SetFireState(bool on) {
    mFireState = on;
    for (CUnit* m : mMembers) m->SetFireState(on);
}

void CComplexElement::CollectForDraw(std::vector<CUnit*>& list) {
    for (CUnit* m : mMembers)
        if (!m->mDead) m->CollectForDraw(list);
}

void CComplexElement::SetVictimBonus(int32_t bonus) {
    for (CUnit* m : mMembers) m->SetVictimBonus(bonus);
}

void CComplexElement::SetPlayer(int32_t player) {
    CUnit::SetPlayer(player);
    for (CUnit* m : mMembers) m->SetPlayer(player);
}

void CComplexElement::SetSide(int32_t side) {
    mSide = side;
    for (CUnit* m : mMembers) m->SetSide(side);
}

void CComplexElement::SetFormationKind(int32_t kind) {
    mFormationKind = kind;
    for (CUnit* m : mMembers) m->SetFormationKind(kind);
}

void CComplexElement::SetAggressive(int32_t aggressive) {
    mAggressive = aggressive;
    for (CUnit* m : mMembers) m->SetAggressive(aggressive);
}

void CComplexElement::SetRoadMove(bool on) {
    for (CUnit* m : mMembers) m->SetRoadMove(on);
}

// The group keeps no pursuit of its own; a member added later does not receive it from here.
void CComplexElement::SetPursuit(CUnit* unit, double distance) {
    for (CUnit* m : mMembers) m->SetPursuit(unit, distance);
}

void CComplexElement::ClearTasks() {
    for (CUnit* m : mMembers) m->ClearTasks();
}

void CComplexElement::ClearOrders() {
    for (CUnit* m : mMembers) m->ClearOrders();
    // The qualified call clears the group's own orders; an unqualified one would call this method
    // again without end.
    CUnit::ClearOrders();
}

void CComplexElement::StopAttack() {
    CUnit::StopAttack();
    for (CUnit* m : mMembers) m->StopAttack();
}

void CComplexElement::AttackPoint(const Point2d& point, bool flag) {
    for (CUnit* m : mMembers) m->AttackPoint(point, flag);
}

void CComplexElement::AttackUnit(CUnit* victim, bool flag) {
    for (CUnit* m : mMembers) m->AttackUnit(victim, flag);
}

void CComplexElement::OrderAttackPoint(const Point2d& point) {
    // Drops any pursuit before the new attack order is given, which the plain AttackPoint does not
    // do.
    SetPursuit(nullptr, kPursuitDistance);
    for (CUnit* m : mMembers) m->OrderAttackPoint(point);
}

void CComplexElement::OrderAttackUnit(CUnit* victim, bool flag) {
    SetPursuit(nullptr, kPursuitDistance);
    for (CUnit* m : mMembers) m->OrderAttackUnit(victim, flag);
}

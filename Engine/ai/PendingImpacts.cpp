/*
 * Turns shots into timed impacts and hands them back once due. The gun and rocket forms of
 * AddFlight pass their shell to the first form, which sets the landing time, scatters the aim and
 * lists the impact; TakeDue later moves out what has landed.
 */
#include "Engine/ai/PendingImpacts.h"

#include "Engine/core/Options.h"
#include "Engine/interface/GameManager.h"

namespace {

// The source the two dispersion draws are traced under.
constexpr int32_t kDispersionTraceLine = 32;
constexpr const char* kDispersionTraceSource = "aarmament";

}  // namespace

void ApplyDispersion(Point2d& aim, double dispersion, double distance) {
    // Dispersion 6 at distance 150 gives k = 3.
    const double k = dispersion / 300.0 * distance;
    // y draws before x; swapped, each axis would get the other's number and the same generator
    // state would scatter a shot differently.
    const double dy = TracedNormRandImpl(kDispersionTraceLine, kDispersionTraceSource);
    aim.y += dy * k;
    const double dx = TracedNormRandImpl(kDispersionTraceLine, kDispersionTraceSource);
    aim.x += dx * k;
}

double ShellSpeed() {
    const AIOptions* options = AIOptions::Instance();
    return options ? double(options->ArmamentShellSpeed.Value()) : 400.0;
}

void CPendingImpacts::AddImpact(const Point2d& point, CShellInfo* shell, double time) {
    mImpacts.push_back(CPendingImpact{time, point, shell});
}

void CPendingImpacts::AddFlight(Point2d& aim, CShellInfo* shell, double now, double distance, double dispersion) {
    const double time = now + distance / ShellSpeed();
    ApplyDispersion(aim, dispersion, distance);
    AddImpact(aim, shell, time);
}

void CPendingImpacts::AddFlight(Point2d& aim, const CGunArmament& gun, double now, double distance,
                                double dispersion) {
    AddFlight(aim, gun.mExplosive.get(), now, distance, dispersion);
}

void CPendingImpacts::AddFlight(Point2d& aim, const CRocketSalvo& salvo, double now, double distance,
                                double dispersion) {
    AddFlight(aim, salvo.mShell.get(), now, distance, dispersion);
}

void CPendingImpacts::TakeDue(double time, std::vector<CPendingImpact>& out) {
    // The list is in order of adding, not of time, so the walk can't stop at the first impact that
    // isn't due yet.
    for (auto it = mImpacts.begin(); it != mImpacts.end();) {
        if (it->mTime <= time) {
            out.push_back(*it);
            it = mImpacts.erase(it);
        } else {
            ++it;
        }
    }
}

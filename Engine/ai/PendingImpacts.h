#pragma once
// Shots in flight and scheduled blasts of the AI world, and the scatter of
// an aimed shot. The AI world's step takes each impact off the list when
// its time has come and hands it to the units within its shell's reach.
// Impacts are not saved: a loaded game starts with none.

#include <list>
#include <vector>

#include "ailib/aarmament.h"
#include "Engine/math/Ground2d.h"

// Scatters aim in place: k = dispersion / 300 x distance; aim.y += k times
// a normal draw of the traced generator, then aim.x += k times another.
// Both draws are taken even when k is 0.
void ApplyDispersion(Point2d& aim, double dispersion, double distance);

// The shell speed a flight takes (option.ai.armament.shellspeed, 400 before
// the option groups exist).
double ShellSpeed();

class CPendingImpacts {
public:
    using List = std::list<CPendingImpact>;

    // Appends a blast of shell at point and time.
    void AddImpact(const Point2d& point, CShellInfo* shell, double time);
    // A shot fired at now over distance: it lands distance / ShellSpeed()
    // later at aim scattered by ApplyDispersion (the caller's aim changes).
    void AddFlight(Point2d& aim, CShellInfo* shell, double now, double distance, double dispersion);
    // The same with the shell of a gun's explosive ammunition or a rocket.
    void AddFlight(Point2d& aim, const CGunArmament& gun, double now, double distance, double dispersion);
    void AddFlight(Point2d& aim, const CRocketSalvo& salvo, double now, double distance, double dispersion);
    // Forgets every impact.
    void Clear() { mImpacts.clear(); }
    // Moves every impact due at time (its time not after it) to out, in the
    // order they were added; the rest stay.
    void TakeDue(double time, std::vector<CPendingImpact>& out);

    const List& Impacts() const { return mImpacts; }
    size_t Size() const { return mImpacts.size(); }

    // Kept as the record has it; nothing reads it.
    double mTime = -1.0;

private:
    List mImpacts;
};

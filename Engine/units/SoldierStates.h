#pragma once
// The tables every soldier task and planner reads by animation state
// (SoldierAnimState, Soldier.h): names and clip lengths, the idle clips of
// the three alert postures, walking speeds, the shooter's accuracy and the
// protection a posture gives against blasts; and the death poses with their
// lengths. Clips run at 30 frames per second.

#include <cstdint>

#include "Engine/core/String.h"

class ASoldierModel;
class CMesh;

constexpr double kAnimFps = 30.0;

// The state's name ("Stay" for 13; empty for 45..49 and outside the table).
// Built once: the pointers stay valid until exit.
const WString& SoldierAnimName(int32_t state);
// Clip length in frames; 0 outside the table.
int32_t SoldierAnimFrames(int32_t state);
// Clip length in seconds.
inline double SoldierAnimSeconds(int32_t state) { return SoldierAnimFrames(state) / kAnimFps; }

// Idle clips: six per alert posture (14, 20, 26); 0 for another state or a
// variant outside 0..5.
constexpr int kIdleVariants = 6;
int32_t SoldierIdleFrames(int32_t state, int32_t variant);

// Walking speed in metres per second (0 for a state that does not walk).
double SoldierWalkSpeed(int32_t state);
// How well a shooter in the state aims (divides the spread of its bullets).
double SoldierShooterAccuracy(int32_t state);
// How much a soldier in the state is shielded from a blast (divides damage).
double SoldierBlastProtection(int32_t state);

// A soldier in one of these may turn to its target and shoot: Stay and the
// alert, aiming, firing and throwing states of standing, kneeling, lying.
bool IsReadyState(int32_t state);
// WalkAlert, WalkNotShot, WalkShot, WalkGrenade.
bool IsWalkingAlertState(int32_t state);

// ---- death poses: 0..21 ordinary deaths, 22..33 deaths by a blast
constexpr int32_t kDeathPoses = 34;
constexpr int32_t kFirstBlastPose = 22;
// The default pose (after a posture change or a step) and the one a
// posture change starts with: they name pose meshes, not deaths.
constexpr int32_t kPoseLying = 34;
constexpr int32_t kPoseKneeling = 35;
// Length of a death pose in frames; 0 outside 0..33.
int32_t DeathPoseFrames(int32_t pose);

// The model's still meshes as one table of 40 poses: 0..33 the death
// meshes, 34..37 the second level's crawl, sor, stay and benddown, 38 and 39
// the third level's crawl and stay. Null outside the table or for a slot
// the model left empty.
constexpr int32_t kPoseMeshes = 40;
CMesh* SoldierPoseMesh(const ASoldierModel& model, int32_t pose);

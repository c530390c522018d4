/*
 * Raises timed flags and one-shot timers and turns both into fixed byte images for saving. SetFlag
 * stores an end time, and the inline Update calls compare the world time with it. Those updates
 * also write the shared gCurrentTime, from which TimeLeft measures, so its answer is as fresh as
 * the last update of a flag or armed timer.
 */
#include "Engine/units/DelayFlag.h"

#include <cstring>

#include "Engine/core/ByteOrder.h"
#include "Engine/core/SaveBuffer.h"
#include "Engine/core/String.h"
#include "Engine/units/RawImage.h"
#include "Engine/interface/GameManager.h"

double gCurrentTime = 0.0;

void TraceSetFlag(const char* member, int32_t number, int32_t unitId) {
    CGameManager* game = GetGameManager();
    if (!game) return;
    const std::string text = FormatStringA("%s.setFlag - %d\n", member, unitId);
    game->RandomCallTrace(number, text.c_str());
}

namespace {

// The first 24 bytes, shared by both records.
void PutFlagPart(uint8_t* out, bool set, double until, double duration) {
    out[0] = set ? 1 : 0;
    StoreLEDouble(out + 8, until);
    StoreLEDouble(out + 16, duration);
}

}  // namespace

// ---- CDelayFlag

void CDelayFlag::SetFlag(double t) {
    // The end is fixed here, so a later change of mDuration does not move it. With t = 10 and
    // mDuration = 2.5 the flag holds through 12.5 and drops at the first update after that.
    mUntil = t + mDuration;
    mSet = true;
}

void CDelayFlag::SetFlag(double t, const char* member, int32_t traceNumber, int32_t unitId) {
    SetFlag(t);
    TraceSetFlag(member, traceNumber, unitId);
}

void CDelayFlag::ToImage(uint8_t* out) const {
    std::memset(out, 0, kImageBytes);
    PutFlagPart(out, mSet, mUntil, mDuration);
}

void CDelayFlag::FromImage(const uint8_t* in) {
    mSet = in[0] != 0;
    mUntil = LoadLEDouble(in + 8);
    mDuration = LoadLEDouble(in + 16);
}

bool CDelayFlag::Save(CSaveBuffer& buffer) const { return SaveRawImage(buffer, *this); }

bool CDelayFlag::Load(CSaveBuffer& buffer) { return LoadRawImage(buffer, *this); }

// ---- CDelayTimer

void CDelayTimer::SetFlag(double t, double duration, const char* member, int32_t traceNumber, int32_t unitId) {
    mDuration = duration;
    mUntil = t + duration;
    mSet = true;
    // Update returns at once on an unarmed timer, so without this the delay would never run out.
    mArmed = true;
    TraceSetFlag(member, traceNumber, unitId);
}

// Reads and clears in one step. The update that raised mElapsed also disarmed the timer, so later
// updates leave the pulse standing until it is taken here.
bool CDelayTimer::TakeElapsed() {
    const bool elapsed = mElapsed;
    mElapsed = false;
    return elapsed;
}

void CDelayTimer::Clear() { *this = CDelayTimer(); }

void CDelayTimer::ToImage(uint8_t* out) const {
    std::memset(out, 0, kImageBytes);
    PutFlagPart(out, mSet, mUntil, mDuration);
    out[24] = mElapsed ? 1 : 0;
    out[25] = mArmed ? 1 : 0;
}

void CDelayTimer::FromImage(const uint8_t* in) {
    mSet = in[0] != 0;
    mUntil = LoadLEDouble(in + 8);
    mDuration = LoadLEDouble(in + 16);
    mElapsed = in[24] != 0;
    mArmed = in[25] != 0;
}

bool CDelayTimer::Save(CSaveBuffer& buffer) const { return SaveRawImage(buffer, *this); }

bool CDelayTimer::Load(CSaveBuffer& buffer) { return LoadRawImage(buffer, *this); }

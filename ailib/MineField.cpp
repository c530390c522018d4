/*
 * Turns a mine field's polygon area into a mine capacity and streams the field through a save
 * buffer. Load must read in the order Save writes, and both stop at the first failing call.
 */
#include "ailib/MineField.h"

#include <cmath>
#include <limits>

#include "Engine/core/Logger.h"
#include "Engine/core/Options.h"

CMineField::CMineField() : CAreaPolygon(-1, false) {}

CMineField::CMineField(const CShellInfo& shell, int32_t side, bool registerInTree)
    : CAreaPolygon(kAreaMineField, registerInTree), mShell(shell), mSide(side) {}

CMineField::~CMineField() = default;

bool CMineField::ComputeCapacity() {
    const AIOptions* options = AIOptions::Instance();
    return ComputeCapacity(options ? double(options->MinefieldDensity.Value()) : kDefaultDensity);
}

bool CMineField::ComputeCapacity(double density) {
    mArea = Area();
    // The negated comparison also catches NaN; mArea keeps the new area even on refusal.
    if (!(density > 0.0) || !std::isfinite(density)) {
        CLogger::Instance().Writef(kLogAI, u"Mine field %d: density %f refused; capacity 0\n", mID, density);
        mCapacity = 0;
        return false;
    }
    // With density 7.0 an area of 100 gives 14.28, hence 14 mines.
    const double capacity = std::trunc(mArea / density);
    // The limit is tested as a double because casting an out-of-range value to int32_t is
    // undefined.
    constexpr double kMax = double(std::numeric_limits<int32_t>::max());
    // Areas are finite and never negative; a field too large to count holds the most there is.
    mCapacity = capacity >= kMax ? std::numeric_limits<int32_t>::max() : capacity >= 0.0 ? int32_t(capacity) : 0;
    return true;
}

int CMineField::Save(CSaveBuffer* buffer) {
    // With mWorkCounter 5 and mWorkingSteps 2, the record stores 3.
    return CAreaPolygon::Save(buffer) && buffer->Write1(uint8_t(kVersion)) && mShell.Save(buffer) &&
           buffer->Write4(mCounter) && buffer->Write8(mArea) && buffer->Write4(mSide) && buffer->Write4(mID) &&
           buffer->Write4(mWorkCounter - mWorkingSteps) && buffer->Write1(mDiscovered) && buffer->Write4(mCapacity);
}

int CMineField::Load(CSaveBuffer* buffer) {
    int8_t version = 0;
    // The kind is checked after the base load, since an empty field starts at -1.
    if (!CAreaPolygon::Load(buffer) || GetKind() != kAreaMineField || !buffer->Read1(version) || version > kVersion)
        return 0;
    return mShell.Load(buffer) && buffer->Read4(mCounter) && buffer->Read8(mArea) && buffer->Read4(mSide) &&
           buffer->Read4(mID) && buffer->Read4(mWorkCounter) && buffer->Read1(mDiscovered) &&
           buffer->Read4(mCapacity);
}

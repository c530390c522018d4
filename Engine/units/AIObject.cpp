/*
 * Saves and restores an AI object's base state; Save and Load must keep the same field order,
 * since the record carries no field tags.
 */
#include "Engine/units/AIObject.h"

#include <cmath>

bool ReadVersionByte(CSaveBuffer* buffer) {
    int8_t version = 0;
    // Bytes 0x80 to 0xFF read as negative and pass; 1 to 127 fail.
    return buffer->Read1(version) && version <= 0;
}

CAIObject::CAIObject() = default;

CAIObject::CAIObject(const Point2d& position, float rotation) : mPosition(position), mRotation(rotation) {}

CAIObject::~CAIObject() = default;

int CAIObject::Save(CSaveBuffer* buffer) {
    return buffer->Write1(uint8_t(kVersion)) && buffer->WritePoint2d(mPosition) && buffer->Write4(mRotation) &&
           buffer->Write1(uint8_t(mDead ? 1 : 0)) && buffer->Write4(mKind);
}

int CAIObject::Load(CSaveBuffer* buffer) {
    uint8_t dead = 0;
    // A failure midway leaves the fields already read overwritten, with mDead unchanged.
    if (!ReadVersionByte(buffer) || !buffer->ReadPoint2d(mPosition) || !buffer->Read4(mRotation) ||
        !buffer->Read1(dead) || !buffer->Read4(mKind)) {
        return 0;
    }
    mDead = dead != 0;
    return 1;
}

void CAIObject::SetPosition(const Point2d& position) { mPosition = position; }

void CAIObject::SetRotation(float rotation) { mRotation = rotation; }

double CAIObject::DistanceTo(double x, double y) const {
    const double dy = mPosition.y - y;
    const double dx = mPosition.x - x;
    // Offsets of 3 and 4 give 5.
    return std::sqrt(dy * dy + dx * dx);
}

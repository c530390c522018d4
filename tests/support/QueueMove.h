#pragma once
// A test's own movement task queued the product's way: through the
// vehicle's checked entry (CVehicle::QueueChecked), as a chain of one.
// False when the check refuses it.

#include <memory>

#include "Engine/units/Vehicle.h"

namespace testsupport {

inline bool QueueMove(CVehicle& v, std::unique_ptr<CTask> task) {
    traffic::TaskChain chain;
    chain.end = task->mEndTime;
    chain.moves.push_back(std::move(task));
    return v.QueueChecked(chain);
}

}  // namespace testsupport

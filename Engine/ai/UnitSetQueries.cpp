// The AI world's region and sight queries.
#include "Engine/ai/UnitSet.h"

bool CUnitSet::isVisible(const Point2d&, const Point2d&) {
    // No opaque area is filed in the AI world yet: every line is clear.
    return true;
}

/*
 * Wires two arrow buttons to one clamped integer. A click, or the auto-repeat of a held arrow,
 * goes through Nudge, which takes the sign of the step from the order of the range limits, asks
 * the listeners and then stores the result through SetPosition. SetRange ends in SetPosition too,
 * so new limits pull an outlying position back inside.
 */
#include "Editor/UpDown.h"

#include <QBoxLayout>
#include <QToolButton>

#include <algorithm>

CUpDown::CUpDown(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    const bool horizontal = orientation == Qt::Horizontal;
    QBoxLayout* box = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(this))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(this));
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    mDown = new QToolButton(this);
    mUp = new QToolButton(this);
    mDown->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    mUp->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    mDown->setObjectName(QStringLiteral("down"));
    mUp->setObjectName(QStringLiteral("up"));
    for (QToolButton* b : {mDown, mUp}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    if (horizontal) {
        box->addWidget(mDown);
        box->addWidget(mUp);
    } else {
        box->addWidget(mUp);
        box->addWidget(mDown);
    }
    connect(mUp, &QToolButton::clicked, this, [this] { Nudge(true); });
    connect(mDown, &QToolButton::clicked, this, [this] { Nudge(false); });
}

void CUpDown::SetRange(int32_t lower, int32_t upper) {
    mLower = lower;
    mUpper = upper;
    SetPosition(mPosition);
}

// The limits are sorted first because std::clamp needs the low one first; the reversed range
// 100..0 would break that.
void CUpDown::SetPosition(int32_t position) {
    mPosition = std::clamp(position, std::min(mLower, mUpper), std::max(mLower, mUpper));
}

void CUpDown::Nudge(bool up) {
    // The arrow that moves toward the upper end of the range.
    const int32_t delta = (up ? 1 : -1) * (mUpper >= mLower ? 1 : -1);
    bool refuse = false;
    // The answer comes back through a pointer to a local, so handlers must run directly within the
    // emit, not queued.
    emit deltaPos(mPosition, delta, &refuse);
    if (refuse)
        return;
    SetPosition(mPosition + delta);
    emit scrolled(mPosition);
}

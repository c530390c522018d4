#pragma once
// An up-down control without a buddy: two arrow buttons over a 32-bit
// position. A click first asks (deltaPos, the nudge notification) and then,
// unless the handler refused the change, moves the position by the delta,
// clamped to the range, and reports the scroll (scrolled). Without a range
// set the range is 100..0, as the platform's default, so the up or right
// arrow gives a delta of -1 then.

#include <QWidget>

#include <cstdint>

class QToolButton;

class CUpDown : public QWidget {
    Q_OBJECT
public:
    CUpDown(Qt::Orientation orientation, QWidget* parent);

    void SetRange(int32_t lower, int32_t upper);
    int32_t Lower() const { return mLower; }
    int32_t Upper() const { return mUpper; }
    int32_t Position() const { return mPosition; }
    void SetPosition(int32_t position);
    // One press of the increasing (true) or decreasing arrow, as a click does.
    void Nudge(bool up);

signals:
    // Before the change: a handler sets *refuse to keep the position.
    void deltaPos(int32_t position, int32_t delta, bool* refuse);
    void scrolled(int32_t position);

private:
    int32_t mLower = 100;
    int32_t mUpper = 0;
    int32_t mPosition = 0;
    QToolButton* mUp;
    QToolButton* mDown;
};

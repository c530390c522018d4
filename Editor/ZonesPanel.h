#pragma once
// The units mask dialog ("Units mask", dialog 198) of the game zones panel:
// seven boxes for the unit kinds of a trigger (flags 1 soldiers, 2 tanks,
// 4 trucks, 8 armoured cars, 16 planes, 32 boats, 64 guns).

#include <QDialog>

#include <cstdint>

class UnitsMaskDlg : public QDialog {
    Q_OBJECT
public:
    UnitsMaskDlg(QWidget* owner, int32_t mask);
    // The mask of the checked boxes.
    int32_t Mask() const { return mMask; }
    int32_t OpeningMask() const { return mOpening; }
    // Runs the dialog: the boxes' mask on OK, the opening mask on Cancel.
    static int32_t Run(QWidget* owner, int32_t mask);

private:
    int32_t mOpening;
    int32_t mMask;
};

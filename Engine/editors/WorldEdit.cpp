/*
 * Turns mouse presses in the world into mine field points or a stored ground point, depending on
 * the presenter's interface mode. The presenter and the mine field editor are looked up through
 * the world on each event and may be missing.
 */
#include "Engine/editors/WorldEdit.h"

#include "Engine/ai/AIServices.h"
#include "Engine/ai/UnitSet.h"
#include "Engine/editors/InfaceHandlers.h"
#include "Engine/editors/MineFieldEdit.h"
#include "Engine/editors/SoldSetRender.h"
#include "Engine/units/Unit.h"
#include "Engine/world/World.h"

namespace {

constexpr int32_t kLeftButton = 0, kRightButton = 1;

}  // namespace

CSoldSetRender* CWorldEdit::Presenter() const {
    // A missing world, an unset pointer and a presenter of another class all give null, so callers
    // need a single test.
    return mWorld ? dynamic_cast<CSoldSetRender*>(mWorld->mSoldierSetPresenter) : nullptr;
}

CMineFieldEdit* CWorldEdit::MineFieldEditor() const {
    return mWorld ? dynamic_cast<CMineFieldEdit*>(mWorld->mMineFieldEditor) : nullptr;
}

int32_t CWorldEdit::OnMouseDown(const InputEvent& event) {
    CSoldSetRender* presenter = Presenter();
    if (!presenter)
        return 0;
    Vector3 p;
    if (event.code == kLeftButton) {
        CMineFieldEdit* mines = MineFieldEditor();
        // mWorld needs no test here, since a presenter is found only through a world.
        if (presenter->GetInterfaceMode() != CSoldSetRender::kModeMineField || !mines || !mines->IsActive() ||
            !mWorld->GetPickedPoint(&p))
            return 0;
        mines->AddPoint(Point2d{double(p.x), double(p.y)});
        return 1;
    }
    if (event.code != kRightButton)
        return 0;
    // In any other mode a right press is taken but has no effect.
    if (presenter->GetInterfaceMode() != 0)
        return 1;
    SELUNITS& selection = presenter->GetSelection();
    // Has to run before selection.unit is read for the owner test below.
    SELUNITS::checkDead(selection);
    // Another player's unit takes no orders from here.
    CUnitSet* ai = CUnitSet::Instance();
    if (!GetFullControl() && selection.unit && ai && selection.unit->mPlayer != ai->mCurrentPlayer)
        return 1;
    if (!mWorld->GetPickedPoint(&p))
        return 0;
    mGroundPoint = p;
    mGroundPointSet = 1;
    return 1;
}

int32_t CWorldEdit::OnMouseClick(const InputEvent& event) {
    return Presenter() && event.code == kLeftButton ? 1 : 0;
}

int32_t CWorldEdit::OnMouseDoubleClick(const InputEvent&) { return ReturnZero(); }

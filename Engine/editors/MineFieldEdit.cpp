/*
 * Ties the mine-field editing state to the console, the world and the AI world's mine fields.
 * Switching on through SetActive takes the current side and hands the world a pointer to this
 * editor's marker list; AddPoint then judges a click against that side. The field pointer belongs
 * to the AI world, so switching off or loading a level drops it. The destructor undoes the
 * registrations made in the constructor.
 */
#include "Engine/editors/MineFieldEdit.h"

#include "Engine/ai/UnitSet.h"
#include "Engine/core/CmdManager.h"
#include "Engine/core/Logger.h"
#include "Engine/graphics/Mesh.h"
#include "Engine/graphics/ResourceManager.h"
#include "Engine/models/ModelsPool.h"
#include "ailib/MineField.h"

namespace {

const char16_t* const kShellName = u"minefield_exp";

}  // namespace

CMineFieldEdit::CMineFieldEdit(CWorld* world) : mWorld(world) {
    if (CCmdManager* c = CCmdManager::Instance()) {
        c->AddVariableInt(String(u"minefield.edit"), this, [this](int32_t* out) { *out = mActive; },
                          [this](int32_t v) { SetActive(v); }, WString(u"Edit minefields"), 0, 0);
        c->AddCommandInt(String(u"minefield.create"), this, [](int32_t) {},
                         WString(u"Create minefield with specified type"), 0, 0);
    }
    // Looked up by each editor: the record lives as long as the resource
    // manager's models pool, which a later world may not share.
    CResourceManager* resources = CResourceManager::Instance();
    const CModelsPool* pool = resources ? resources->GetModelsPool() : nullptr;
    mShell = pool ? pool->GetShell(kShellName) : nullptr;
    if (!mShell)
        CLogger::Instance().Writef(kLogMain, u"[MineField] Unknown shell ID - \"%s\"\n", kShellName);
    if (world)
        mRegistered = SUCCEEDED(world->AddEditor(String(u"MineField"), this));
}

CMineFieldEdit::~CMineFieldEdit() {
    // The console entries call lambdas that capture this, so they must not outlive the editor.
    if (CCmdManager* c = CCmdManager::Instance())
        c->RemoveOwner(this);
    if (mWorld) {
        // The world must not keep drawing a list that goes with this editor.
        if (mWorld->mMarkers == &mMarkers)
            mWorld->SetMarkers(nullptr, nullptr, false, 0.0f);
        // Without this flag, an editor whose own AddEditor failed would take the name away from
        // whichever editor holds it.
        if (mRegistered)
            mWorld->RemoveEditor(String(u"MineField"));
    }
}

void CMineFieldEdit::SetActive(int32_t value) {
    mActive = value;
    if (value == 0) {
        mPlaced = mValid = 0;
        mMineField = nullptr;
        if (mWorld)
            mWorld->SetMarkers(nullptr, nullptr, false, 0.0f);
        return;
    }
    mOutline.Clear();
    // Before a level's AI data the side table is empty: neutral then.
    CUnitSet* ai = CUnitSet::Instance();
    const int32_t side = ai ? ai->getCurrentSide() : -1;
    // Sides 0 to 2 are kept; -1 (no AI world) and 3 both become 2.
    mSide = side >= 0 && side <= 2 ? side : 2;
    CMesh* flag = nullptr;
    if (CResourceManager* resources = CResourceManager::Instance())
        resources->GetMesh(String(u"flag_mines"), &flag);
    if (mWorld)
        mWorld->SetMarkers(&mMarkers, flag, false, 0.0f);
}

void CMineFieldEdit::OnLevelLoaded() {
    // mActive and mSide stay, so editing goes on with the side taken at the last SetActive.
    mOutline.Clear();
    mPlaced = mValid = 0;
    mMineField = nullptr;
}

void CMineFieldEdit::AddPoint(const Point2d& p) {
    CUnitSet* ai = CUnitSet::Instance();
    mMineField = ai ? ai->getMineFieldAt(p, kClickRadius) : nullptr;
    if (!mMineField) {
        mFirstX = float(p.x);
        mFirstY = float(p.y);
        for (int i = 0; i < 4; ++i)
            mOutline.AddPoint(p);
        mPlaced = 1;
        mValid = 0;
        return;
    }
    // A field of mSide with capacity 10 gives 1 at counter 9 and 0 at counter 10.
    mValid = mMineField->mSide == mSide && mMineField->mCounter < mMineField->mCapacity ? 1 : 0;
}

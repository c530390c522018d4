#include "ailib/MineField.h"

CMineField::CMineField(bool registerInTree) : CAreaPolygon(kAreaMineField, registerInTree) {}

CMineField::~CMineField() = default;

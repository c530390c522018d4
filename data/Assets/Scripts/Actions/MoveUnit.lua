unit.setRoadMove(unit.unitID("%name"), %MoveByRoads)
unit.addPath(unit.unitID("%name"), %x, %y, %maxV)

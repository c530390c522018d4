unit.spawnSquad("%name", "%template", %x, %y, %rot, %playerID)

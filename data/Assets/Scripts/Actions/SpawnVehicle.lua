unit.spawnVehicle("%name", "%template", %x, %y, %rot, %playerID, %type)

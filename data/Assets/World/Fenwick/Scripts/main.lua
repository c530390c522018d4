
function init ()
	unit.spawnVehicle("Tank0", "battle_tank", 285, 465, 0, 1, _TypeTank)
	unit.spawnSquad("Squad_0", "rifle_squad", 315, 448, 0.0, 1)
end

function main ()

end

function win ()
end

function defeat ()

end

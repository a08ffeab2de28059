$playerList::count = 3;
$playerList::lastSelection = -1;
$playerList::name0 = "Rook__";
$playerList::cratio0 = "0A1B2C";
$playerList::hiscore0 = "";
$playerList::name1 = "Bo";

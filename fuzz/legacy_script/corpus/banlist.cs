BanList::addAbsolute("2001", "IP:10.0.0.5:28000", 1700000000);
BanList::addAbsolute("7", "IP:[::1]:28000", -3);
BanList::addAbsolute("8", "lan-host:80", later);
banlist::addabsolute("9", "x", 1);

// prefs
$pref::Player::Name = "René";
$PREF::VIDEO::MAXFPS = 60;
$pref::Video::resolution = "800 600 32";
$pref::Input::LinkMouseSensitivity = 0.5;
$pref::Server::BotName3 = "a\"b";
$pref::Audio::channelVolume7 = 0.4;
$Pref::Server::Port = 99999999999;
$pref::Net::MasterServer = "unclosed
$pref::::x = 1;

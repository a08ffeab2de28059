$solohi::name0 = "00FF";
$solohi::score0 = 1E05;
$solohi::level0 = "";

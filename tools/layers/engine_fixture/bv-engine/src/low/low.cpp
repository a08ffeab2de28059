#include "bv_engine/low/low.hpp"

// The fault the check must find: low/ uses high/, which uses low/.
#include "bv_engine/high/high.hpp"

int low_value() { return 1; }

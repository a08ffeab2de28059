// Fixed endpoint keys for tests that need repeatable cookies and tokens.
#pragma once

#include "bv_net/rng.hpp"

namespace bv_net::testing {

inline const rng::EndpointKeys kTestKeys{{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull},
                                         {0x5EED5EED5EED5EEDull, 0x0DDBA11CAFEF00Dull}};

}  // namespace bv_net::testing

// The lower folder: it may be used by high/, never use it.
#pragma once

int low_value();

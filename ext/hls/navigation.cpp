#include "m3u8-private.h"

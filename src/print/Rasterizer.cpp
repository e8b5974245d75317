#include "Rasterizer.h"

#include "LayerSlicer.h"

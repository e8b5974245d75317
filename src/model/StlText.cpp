#include "ThreeD.h"

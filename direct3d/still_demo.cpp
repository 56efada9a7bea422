// still_demo: the triangle exactly where the effect puts its untransformed corners.
#include "demo.h"

extern const DemoVariant demoVariant = Still;

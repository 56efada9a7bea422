// spin_demo: the triangle turned about the viewing axis by 1.57 radians every frame.
#include "demo.h"

extern const DemoVariant demoVariant = Rotate;

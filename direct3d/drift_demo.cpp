// drift_demo: the triangle moving 0.001 units to the right every frame.
#include "demo.h"

extern const DemoVariant demoVariant = Translate;

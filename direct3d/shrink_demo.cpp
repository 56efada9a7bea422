// shrink_demo: the triangle at half size, the world matrix halving every frame.
#include "demo.h"

extern const DemoVariant demoVariant = Scale;

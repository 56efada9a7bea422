// The Direct3D 10 effect interfaces: effect, technique, pass and variables.
#pragma once

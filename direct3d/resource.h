// Resource numbers shared by the program and its resource script.
#pragma once

#define IDI_ICON1 101

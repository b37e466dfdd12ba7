// Resource numbers, shared with the resource script: the resource compiler
// reads only the preprocessor's definitions.
#pragma once

#define SCAN_WINDOW_ICON 1

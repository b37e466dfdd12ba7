// The demo engine's records and results are the installed, public ones.
#pragma once

#include "kormw32_reports.h"

#pragma once
#include "console/Screen.h"

#pragma once
#include "dialogs/Menu.h"

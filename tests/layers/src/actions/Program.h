#pragma once
#include "dialogs/Menu.h"
#include "settings/Settings.h"
#include "app/StartUp.h"

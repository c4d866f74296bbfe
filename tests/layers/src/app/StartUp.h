#pragma once
#include "actions/Program.h"
#include "platform/terminal/Device.h"
#include "Version.h"

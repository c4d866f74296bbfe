#pragma once
#include "console/Console.h"
#include "actions/Program.h"
#include <string>

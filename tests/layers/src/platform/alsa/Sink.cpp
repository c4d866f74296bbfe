#include "console/Console.h"
#include "platform/terminal/Device.h"

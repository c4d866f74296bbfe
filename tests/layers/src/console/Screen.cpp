#include "console/Console.h"
  #  include <settings/Settings.h>

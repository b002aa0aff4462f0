#include "TopLevelProcessor.h"

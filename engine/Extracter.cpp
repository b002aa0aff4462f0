#include "Extracter.h"

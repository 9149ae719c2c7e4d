#include "delivery/Export.h"

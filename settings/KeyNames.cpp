#include "settings/KeyNames.h"

#include "server/endpoints.h"

#include "records/settlement_query.h"

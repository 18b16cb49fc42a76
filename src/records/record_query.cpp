#include "records/record_query.h"

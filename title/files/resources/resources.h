// The resource tables above the file layer: the resource definitions and their groups with
// the lookups by item id, and the bank registry with its resource banks.
#pragma once

#include "title/files/resources/bank_registry.h"
#include "title/files/resources/keyed_records.h"
#include "title/files/resources/resource_bank.h"
#include "title/files/resources/resource_groups.h"
#include "title/files/resources/resource_tables.h"
#include "title/files/resources/resources_constants.h"

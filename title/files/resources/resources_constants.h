// The names of the data set that the resource tables open (DataFileNames) are the file layer's
// values, declared in its public header beside the rest of its constants.
#pragma once

#include "title/files/files_constants.h"

// The names of the data set that the resource tables open (files_constants.h holds them with
// the file layer's other values of the data set).
#pragma once

#include "title/files/files_constants.h"

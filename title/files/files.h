// The title's file layer: file requests and the file system with its per-frame pump, read
// slots, device paths, archives and the inflate stream.
#pragma once

#include "title/files/archive.h"
#include "title/files/device_path.h"
#include "title/files/file_heap.h"
#include "title/files/file_system.h"
#include "title/files/files_constants.h"
#include "title/files/inflate_stream.h"
#include "title/files/read_slots.h"

// Public header of the front end's values that come with the title (zqr_title.json, read by
// title/core/title_values): the menu screens', the widgets', the 2D screen layer's and the scene
// toolkit's records and the functions that install them. Each record is declared by the module
// that reads it.
#pragma once

#include "title/frontend/menus/screen_values.h"
#include "title/frontend/overlay/overlay_values.h"
#include "title/frontend/scene/scene_values.h"
#include "title/frontend/widgets/widget_values.h"

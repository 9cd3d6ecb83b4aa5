#include "media/media_state.h"

MediaState g_media;

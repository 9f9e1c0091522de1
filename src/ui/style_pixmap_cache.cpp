/*
 * Applies kStylePixmapCacheKiB to the global pixmap cache once the application exists.
 */
#include "ui/style_pixmap_cache.h"

#include <QPixmapCache>

void LimitStylePixmapCache() { QPixmapCache::setCacheLimit(kStylePixmapCacheKiB); }

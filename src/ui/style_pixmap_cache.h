#pragma once
// The bound on the widget style's pixmap cache.

// The style caches what it draws under keys that carry the palette's cache key, and a submenu
// item's arrow is drawn with a palette copied and changed at every highlight: each highlight adds
// an entry (about 1 KiB with its key) that is never looked up again. Under the toolkit's 10 MiB
// default a station whose menus are used for weeks grows by that much before the cache evicts
// anything. The program's own windows keep about 30 KiB there, so a cache of
// kStylePixmapCacheKiB holds all of them and bounds what the stale arrows can take.
inline constexpr int kStylePixmapCacheKiB = 128;

void LimitStylePixmapCache();

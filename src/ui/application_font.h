#pragma once
// The font of every window and popup.

// The windows name Arial 8. Popups (menus, tooltips, message boxes) are windows of their own and
// take the application's font, not their parent's; without this they fall back to whatever the
// system's font configuration offers, which with only the package's declared fonts is a
// monospace face. Liberation Sans, metric-compatible with Arial, stands in where Arial is missing.
void ApplyApplicationFont();

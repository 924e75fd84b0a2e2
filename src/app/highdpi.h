#pragma once

// Scaling on high-density screens. The form is laid out in pixels (a 292-pixel panel, 36-pixel
// rows) while fonts follow the screen's dots per inch; unscaled, a 192-dpi screen doubles the
// text inside an unchanged panel and clips its labels. With the toolkit's scaling the window is
// laid out at 96 dpi and drawn at two device pixels per pixel, images from their @2x variants.

/// Turns the scaling on; call before the application object is created.
void enableHighDpiScaling();
